#pragma once
// The home's tabs and their buttons: WremTab (chats, tools, support, me, in
// the bar's order), their labels and icons, NavTab (the pill, the hopping icon
// and the label fitted to one line, one selected button for screen readers)
// and WremNavBar, the bottom bar of the one-pane layout. The wide layout's
// rail shows the same buttons.
#include <functional>
#include <memory>
#include <string>

#include "controls/stroke_icon.h"
#include "ui/animation.h"
#include "ui/element.h"

namespace velmo::wide {

enum class WremTab { chats = 0, tools = 1, support = 2, me = 3 };
inline constexpr WremTab kAllTabs[] = {WremTab::chats, WremTab::tools, WremTab::support, WremTab::me};
inline int tabIndex(WremTab t) { return static_cast<int>(t); }

// The tab's label in the current catalogue (read at each call).
std::string tabLabel(WremTab tab);
const controls::StrokePaths& tabIcon(WremTab tab);

struct NavMetrics {
  static constexpr double minHeight = 46;
  static constexpr double pressScale = 0.95;
  static constexpr double pillWidth = 58;
  static constexpr double pillHeight = 29;
  static constexpr double pillAlpha = 0.16;
  static constexpr double icon = 21;
  static constexpr double iconStroke = 1.6;
  static constexpr double hop = 3;
  static constexpr double labelGap = 4;
  static constexpr double labelSize = 11;
  static constexpr double labelHeight = 1.2;
  static constexpr double labelSide = 3;
  static constexpr int selectMs = 280;
  static constexpr int unselectMs = 160;
  static constexpr double barLine = 0.5;
  static constexpr double barStart = 6, barTop = 5, barEnd = 6, barBottom = 7;
};

// How far the selected tab's icon is lifted at controller value v: up to 3
// units at 0.4, back to rest by 0.8.
double navIconHop(double v, bool selected);
// The pill's scale at controller value v.
double navPillScale(double v, bool selected);

class NavTab final : public ui::StatefulElement {
 public:
  struct Props {
    WremTab tab = WremTab::chats;
    bool selected = false;
    std::function<void()> onTap;
  };
  explicit NavTab(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class WremNavBar final : public ui::StatelessElement {
 public:
  struct Props {
    WremTab current = WremTab::chats;
    std::function<void(WremTab)> onPick;
  };
  explicit WremNavBar(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

}  // namespace velmo::wide

#pragma once
// The desktop home in two panes: a rail of tabs, the chat list at a width the
// user drags, a 1 px rule and the pane in which every page of the home opens;
// below 840 (until 900 again) the pane's pages cover the list and the bottom
// bar shows. The list and the pane sit under global keys, so switching moves
// them with their open pages, scroll positions and typed text. The home's
// shortcuts (Escape, Ctrl+F, Ctrl+N, Ctrl+comma) live here.
#include <functional>
#include <memory>

#include "runtime/notifier.h"
#include "ui/element.h"
#include "ui/focus.h"
#include "wide/nav_bar.h"

namespace velmo::wide {

class WidePane;

class WideHome final : public ui::StatefulElement {
 public:
  struct Props {
    WremTab tab = WremTab::chats;
    std::function<void(WremTab)> onTab;
    ui::El list;
    ui::El bar;
    std::function<void()> onFind, onAdd, onSettings;
  };
  explicit WideHome(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class WideHomeState final : public ui::State<WideHome> {
 public:
  WideHomeState();
  ~WideHomeState() override;
  void initState() override;
  void didChangeDependencies() override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;

  WidePane& pane() { return *pane_; }
  // The width the user asked for (the stored one until the divider moves; the layout bounds it).
  rt::ValueNotifier<double>& listWidth() { return listWidth_; }
  // Whether the last layout chose the wide arrangement.
  bool wide() const { return wide_; }

 private:
  ui::El wideLayout(double width, double height);
  ui::El narrowLayout();
  void setWide(bool wide);
  void saveWidth();
  void focusBackFromPane();
  std::unique_ptr<WidePane> pane_;
  ui::GlobalKey listKey_{"wide list"};
  ui::GlobalKey paneKey_{"wide pane"};
  ui::El paneView_;
  bool wide_ = false;
  double body_ = 0;
  rt::ValueNotifier<double> listWidth_;
  ui::FocusNode focus_{"wide home"};
  ui::FocusScopeNode listScope_{"wide list"};
  rt::ListenerHandle paneEmptied_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The rail of tabs of the wide arrangement.
class WideRail final : public ui::StatelessElement {
 public:
  struct Props {
    WremTab tab = WremTab::chats;
    std::function<void(WremTab)> onTab;
  };
  explicit WideRail(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// The draggable strip over the rule between the list and the pane.
class ListDivider final : public ui::StatefulElement {
 public:
  struct Props {
    double width = 0;                           // the list width shown now
    std::function<double(double)> clampWidth;   // what the layout makes of a width, changing nothing
    std::function<double(double)> setWidth;     // stores what the layout makes of a width, answers it
    std::function<void()> save;
  };
  explicit ListDivider(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};


}  // namespace velmo::wide

#pragma once
// The pair-code page: "Show a code" (the sharing panel over the process's
// registry, so a shown code keeps burning while the page is away) and "Enter
// one" (the joining view, whose run ends when it goes). The page closes
// itself once the peer was added, or by its back control.
#include <memory>

#include "controls/pair_code_panel.h"
#include "ui/element.h"

namespace velmo::screens {

class PairCodeScreen final : public ui::StatefulElement {
 public:
  struct Props {
    std::shared_ptr<controls::PairViews> views;
    bool joinFirst = false;  // opens on "Enter one"
  };
  explicit PairCodeScreen(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

struct PairScreenMetrics {
  static constexpr double side = 22, top = 8, bottom = 40, column = 480, gap = 18;
  static constexpr double tabPadX = 14, tabPadY = 8, tabText = 11, tabBorder = 0.8, tabGap = 8;
  static constexpr double tabFill = 0.14, tabEdge = 0.4, tabPress = 0.96;
  static constexpr int tabMs = 180;
};

}  // namespace velmo::screens

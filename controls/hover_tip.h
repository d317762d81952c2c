#pragma once
// The desktop's hover tip: after 500 ms of hovering over a small control (at
// most 96 × 96) a short text shows below it (above it near the bottom edge),
// in the page's colours inverted, on the nearest overlay; leaving the control,
// pressing it or its going away takes the tip down.
#include <memory>
#include <string>

#include "runtime/clock.h"
#include "ui/element.h"
#include "ui/geometry.h"
#include "ui/layout.h"
#include "ui/navigator.h"

namespace velmo::controls {

class HoverTip final : public ui::StatefulElement {
 public:
  struct Props {
    std::string tip;
    ui::El child;
  };
  explicit HoverTip(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class HoverTipState final : public ui::State<HoverTip> {
 public:
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  bool showing() const { return entry_ != nullptr; }

 private:
  void arm();
  void hide();
  void show();
  rt::Timer timer_;
  ui::OverlayEntryPtr entry_;
};

// The tip itself: the text in a box of the text colour, ignoring the pointer
// and hidden from screen readers (the control's own label serves them),
// fading in over 120 ms (at once under reduced motion).
ui::El tipBox(const std::string& text, bool still, ui::TextDirection direction);

// Where the tip goes over an overlay of W × H for a control at `control` (in
// the overlay's coordinates): 6 below it, or 6 above when it would come
// within 8 of the bottom; centred on the control and kept 8 inside the sides;
// never above 8 from the top.
class TipPlace final : public ui::SingleChildLayoutDelegate {
 public:
  explicit TipPlace(ui::Rect control) : control_(control) {}
  ui::BoxConstraints getConstraintsForChild(const ui::BoxConstraints& c) const override { return c.loosen(); }
  ui::Offset getPositionForChild(ui::Size size, ui::Size child) const override;
  bool shouldRelayout(const ui::SingleChildLayoutDelegate& old) const override;

 private:
  ui::Rect control_;
};

}  // namespace velmo::controls

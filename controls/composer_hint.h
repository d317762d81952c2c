#pragma once
// Small parts of the composers and bubbles that decide how text is placed:
// keyboardDown puts the on-screen keyboard away before a menu opens over a
// message, ComposerHint is the composer's one-line hint that shrinks to fit
// instead of wrapping or being cut, writtenStart aligns a message body at the
// start side of its own writing direction, and PhotoLedWidth lets a photo lead
// the width of its bubble.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/task.h"
#include "ui/element.h"
#include "ui/render.h"

namespace velmo::controls {

// Takes the focus away from the focused field; when an on-screen keyboard
// takes space at the bottom of the view, waits frame by frame (at most 40)
// until it has gone, then one frame more. Without a keyboard (the desktop)
// it ends at once. It also ends when alive (when given) answers false.
rt::Task<void> keyboardDown(ui::BuildContext& ctx, std::function<bool()> alive = {});

// The scale that fits a child of natural size `child` into a box of size
// `box`: 1 when the child has no width or height, else the smaller of the two
// ratios, never above 1.
double shrinkScale(ui::Size box, ui::Size child);
// The baseline of a box of height `boxHeight` that holds a child of height
// `childHeight` (whose own baseline is `childBaseline`) scaled by `scale` and
// centred across: the child's baseline where the scaled child lands.
std::optional<double> shrinkBaseline(double boxHeight, double childHeight, double scale,
                                     std::optional<double> childBaseline);

// Lays its child out without constraints and scales it down (never up) to
// fit, placed at the centre of the start side of the text direction.
class RenderShrinkToFit final : public ui::RenderProxyBox {
 public:
  explicit RenderShrinkToFit(ui::TextDirection dir) : dir_(dir) {}
  void setDirection(ui::TextDirection dir);
  std::string debugName() const override { return "RenderShrinkToFit"; }
  double scale() const { return scale_; }
  // The first baseline of the box (its child's, placed and scaled), none
  // without a child or without text in it.
  std::optional<double> baseline() const;
  // The baseline a box would have under constraints `c`, measured without laying it out.
  std::optional<double> dryBaseline(const ui::BoxConstraints& c);
  void paint(ui::PaintContext& ctx, ui::Offset offset) override;
  bool hitTestChildren(ui::HitTestResult& r, ui::Offset p) override;
  void applyPaintTransform(const ui::RenderObject& child, ui::Matrix& m) const override;

 protected:
  void performLayout() override;
  double computeMinIntrinsicWidth(double h) override;
  double computeMaxIntrinsicWidth(double h) override;

 private:
  ui::Size boxFor(const ui::BoxConstraints& c, ui::Size child) const;
  ui::TextDirection dir_;
  double scale_ = 1;
  ui::Matrix transform_;
};

// The composer's one-line hint (the sans face at 14 in the hint colour),
// scaled down to fit the field rather than wrapped or cut, its baseline level
// with the field's text.
class ComposerHint final : public ui::StatelessElement {
 public:
  struct Props {
    std::string text;
  };
  explicit ComposerHint(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// The body aligned at the centre of the start side of the text's writing
// direction (its first letter's); of the layout's start side when the text
// has no letter.
ui::El writtenStart(std::string_view text, ui::El body);

// A pass-through box that, while `led`, answers its child's smallest width
// when asked for its largest, so that the photo of a bubble rules its width
// over a long caption; otherwise it answers the child's own.
class RenderLed final : public ui::RenderProxyBox {
 public:
  explicit RenderLed(bool led) : led_(led) {}
  void setLed(bool led);
  bool led() const { return led_; }

 protected:
  double computeMaxIntrinsicWidth(double h) override;

 private:
  bool led_;
};

class PhotoLedWidth final : public ui::SingleChildRenderElement {
 public:
  struct Props {
    ui::El child;
    bool led = false;
  };
  explicit PhotoLedWidth(Props p) : props(std::move(p)) {}
  Props props;
  const ui::El& child() const override { return props.child; }
  std::unique_ptr<ui::RenderObject> createRenderObject(ui::BuildContext&) const override {
    return std::make_unique<RenderLed>(props.led);
  }
  void updateRenderObject(ui::BuildContext&, ui::RenderObject& ro) const override {
    static_cast<RenderLed&>(ro).setLed(props.led);
  }
};

}  // namespace velmo::controls

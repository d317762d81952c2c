#pragma once
// Small parts of the composers and bubbles that decide how text is placed:
// keyboardDown puts the on-screen keyboard away before a menu opens over a
// message, and writtenStart aligns a message body at the start side of its
// own writing direction; PhotoLedWidth lets a photo lead the width of its
// bubble.
#include <functional>
#include <memory>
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

#include "controls/composer_hint.h"

#include <memory>

#include "controls/text_helpers.h"
#include "ui/basic.h"
#include "ui/focus.h"
#include "ui/layout.h"
#include "ui/view.h"

namespace velmo::controls {

namespace {

constexpr int kKeyboardFrames = 40;

struct KeyboardWait : std::enable_shared_from_this<KeyboardWait> {
  ui::View* view = nullptr;
  std::function<bool()> alive;
  rt::Completer<void> done;
  int frames = 0;
  bool last = false;
  bool gone() const { return alive && !alive(); }
  void wait() {
    auto self = shared_from_this();
    view->addPostFrameCallback([self] { self->step(); });
    view->requestFrame();
  }
  void step() {
    if (last || gone()) {
      done.complete();
      return;
    }
    ++frames;
    if (view->screen().viewInsets.bottom == 0 || frames >= kKeyboardFrames) last = true;
    wait();
  }
};

}  // namespace

rt::Task<void> keyboardDown(ui::BuildContext& ctx, std::function<bool()> alive) {
  ui::View* v = ctx.view();
  if (!v) co_return;
  if (ui::FocusNode* f = v->focusManager().primaryFocus()) f->unfocus();
  if (v->screen().viewInsets.bottom == 0) co_return;
  auto w = std::make_shared<KeyboardWait>();
  w->view = v;
  w->alive = std::move(alive);
  w->wait();
  co_await w->done.task();
}

ui::El writtenStart(std::string_view text, ui::El body) {
  using namespace ui;
  const std::optional<TextDirection> d = writtenDirection(text);
  const Alignment a = !d ? Alignment::centerStart
                         : (*d == TextDirection::rtl ? Alignment::centerRight : Alignment::centerLeft);
  return align(a, std::move(body));
}

void RenderLed::setLed(bool led) {
  if (led == led_) return;
  led_ = led;
  markNeedsLayout();
}

double RenderLed::computeMaxIntrinsicWidth(double h) {
  if (!child_) return 0;
  return led_ ? child_->minIntrinsicWidth(h) : child_->maxIntrinsicWidth(h);
}

}  // namespace velmo::controls

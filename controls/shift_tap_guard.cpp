#include "controls/shift_tap_guard.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>

#include "controls/motion_theme.h"
#include "runtime/loop.h"
#include "ui/view.h"

namespace velmo::controls {

namespace {

using namespace ui;

// A pointer listener that stands in the hit path before its child, so that
// it sees a press before the field inside reacts to it.
class RenderGuardListener final : public RenderProxyBox {
 public:
  std::function<void(const PointerEvent&)> onDown, onUp, onCancel;
  std::string debugName() const override { return "RenderGuardListener"; }
  bool hitTest(HitTestResult& r, Offset p) override {
    if (!hasSize() || !size().contains(p)) return false;
    const std::size_t first = r.path.size();
    if (!hitTestChildren(r, p)) return false;
    r.add(this);
    std::rotate(r.path.begin() + std::ptrdiff_t(first), r.path.end() - 1, r.path.end());
    return true;
  }
  void handleEvent(const PointerEvent& e, const HitTestEntry&) override {
    switch (e.kind) {
      case PointerKind::down:
        if (onDown) onDown(e);
        break;
      case PointerKind::up:
        if (onUp) onUp(e);
        break;
      case PointerKind::cancel:
        if (onCancel) onCancel(e);
        break;
      default:
        break;
    }
  }
};

class GuardListener final : public SingleChildRenderElement {
 public:
  struct Props {
    ShiftTapGuardState* state = nullptr;
    El child;
  };
  explicit GuardListener(Props p) : props(std::move(p)) {}
  Props props;
  const El& child() const override { return props.child; }
  std::unique_ptr<RenderObject> createRenderObject(BuildContext& ctx) const override {
    auto r = std::make_unique<RenderGuardListener>();
    updateRenderObject(ctx, *r);
    return r;
  }
  void updateRenderObject(BuildContext&, RenderObject& ro) const override {
    auto& r = static_cast<RenderGuardListener&>(ro);
    ShiftTapGuardState* s = props.state;
    r.onDown = [s](const PointerEvent& e) { s->pointerDown(e); };
    r.onUp = [s](const PointerEvent& e) { s->pointerUp(e); };
    r.onCancel = [s](const PointerEvent&) { s->pointerCancel(); };
  }
};

}  // namespace

std::unique_ptr<ui::StateBase> ShiftTapGuard::createState() const { return std::make_unique<ShiftTapGuardState>(); }

void ShiftTapGuardState::initState() { listen(element().props.controller); }

void ShiftTapGuardState::didUpdateElement(const ShiftTapGuard& old) {
  if (old.props.controller == element().props.controller) return;
  listen(element().props.controller);
  guarded_.clear();
}

void ShiftTapGuardState::dispose() {
  listen(nullptr);
  upTimer_.cancel();
  alive_.reset();
}

void ShiftTapGuardState::listen(ui::TextEditingController* c) {
  if (listening_) listening_->removeListener(id_);
  listening_ = c;
  id_ = c ? c->addListener([this] { check(); }) : 0;
}

bool ShiftTapGuardState::shiftHeld() const {
  const View* view = mounted() ? context().view() : nullptr;
  if (!view) return false;
  // A Shift key's own press does not carry Shift in its modifiers; its key does count.
  auto& keys = const_cast<View*>(view)->gestures().keyboard;
  return keys.shift() || keys.isPressed(GDK_KEY_Shift_L) || keys.isPressed(GDK_KEY_Shift_R);
}

void ShiftTapGuardState::pointerDown(const ui::PointerEvent& e) {
  ++downs_;
  guarded_.clear();
  // The desktop's rule: a primary press with Shift held guards the selection
  // as it stands, so the stretch the field makes of it is taken back.
  const bool primary = (e.buttons & kPrimaryButton) != 0;
  const bool shift = (e.modifiers & kShift) != 0 || shiftHeld();
  if (primary && shift && listening_ && listening_->selection().base >= 0) {
    guarded_.insert(listening_->selection().base);
  }
}

void ShiftTapGuardState::pointerUp(const ui::PointerEvent& e) {
  lastUp_ = e.position;
  upTimer_ = rt::Timer::once(motion::guardUpKeptMs, [this] { lastUp_.reset(); });
  const int seen = downs_;
  std::weak_ptr<bool> alive = alive_;
  // Right after this event: nothing stays guarded unless another press came.
  rt::post([this, alive, seen] {
    if (alive.lock() && downs_ == seen) guarded_.clear();
  });
}

void ShiftTapGuardState::pointerCancel() { guarded_.clear(); }

void ShiftTapGuardState::check() {
  if (guarded_.empty() || !listening_ || !shiftHeld()) return;
  const TextSelection sel = listening_->selection();
  if (sel.isCollapsed() || !guarded_.count(sel.base)) return;
  if (sel.extent < 0) return;
  guarded_.insert(sel.extent);
  listening_->setSelection(TextSelection::collapsed(sel.extent));
}

ui::El ShiftTapGuardState::build(ui::BuildContext&) {
  return make<GuardListener>({.state = this, .child = element().props.child});
}

}  // namespace velmo::controls

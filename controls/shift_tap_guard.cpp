#include "controls/shift_tap_guard.h"

#include <gdk/gdkkeysyms.h>

#include "controls/motion_theme.h"
#include "runtime/loop.h"
#include "ui/basic.h"
#include "ui/view.h"

namespace velmo::controls {

using namespace ui;

std::unique_ptr<ui::StateBase> ShiftTapGuard::createState() const { return std::make_unique<ShiftTapGuardState>(); }

void ShiftTapGuardState::initState() { listen(element().props.controller, element().props.secret); }

void ShiftTapGuardState::didUpdateElement(const ShiftTapGuard& old) {
  if (old.props.controller == element().props.controller && old.props.secret == element().props.secret) return;
  listen(element().props.controller, element().props.secret);
  guarded_.clear();
}

void ShiftTapGuardState::dispose() {
  listen(nullptr, nullptr);
  upTimer_.cancel();
  alive_.reset();
}

void ShiftTapGuardState::listen(ui::TextEditingController* c, ui::SecretEditingController* secret) {
  if (listening_) listening_->removeListener(id_);
  if (listeningSecret_) listeningSecret_->removeListener(id_);
  listening_ = c;
  listeningSecret_ = c ? nullptr : secret;
  id_ = 0;
  if (listening_) id_ = listening_->addListener([this] { check(); });
  if (listeningSecret_) id_ = listeningSecret_->addListener([this] { check(); });
}

std::optional<ui::TextSelection> ShiftTapGuardState::selection() const {
  if (listening_) return listening_->selection();
  if (listeningSecret_) return listeningSecret_->selection();
  return std::nullopt;
}

void ShiftTapGuardState::collapseTo(int at) {
  if (listening_) listening_->setSelection(TextSelection::collapsed(at));
  if (listeningSecret_) listeningSecret_->setSelection(TextSelection::collapsed(at));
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
  const std::optional<TextSelection> sel = selection();
  if (primary && shift && sel && sel->base >= 0) guarded_.insert(sel->base);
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
  if (guarded_.empty() || !shiftHeld()) return;
  const std::optional<TextSelection> now = selection();
  if (!now) return;
  const TextSelection sel = *now;
  if (sel.isCollapsed() || !guarded_.count(sel.base)) return;
  if (sel.extent < 0) return;
  guarded_.insert(sel.extent);
  collapseTo(sel.extent);
}

ui::El ShiftTapGuardState::build(ui::BuildContext&) {
  // The guard stands before the field in the hit path: the field moves its
  // selection on the press, and the guard must see that press first.
  return make<Listener>({.onPointerDown = [this](const PointerEvent& e) { pointerDown(e); },
                         .onPointerUp = [this](const PointerEvent& e) { pointerUp(e); },
                         .onPointerCancel = [this](const PointerEvent&) { pointerCancel(); },
                         .child = element().props.child,
                         .aheadOfChild = true});
}

}  // namespace velmo::controls

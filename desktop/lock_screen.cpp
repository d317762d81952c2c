#include "desktop/lock_screen.h"

#include "ui/basic.h"
#include "ui/layout.h"

namespace velmo::desktop {

using namespace ui;

const char* lockViewName(LockView v) {
  switch (v) {
    case LockView::waiting: return "waiting";
    case LockView::choose: return "choose";
    case LockView::newPass: return "newPass";
    case LockView::pass: return "pass";
    case LockView::sealed: return "sealed";
  }
  return "waiting";
}

DesktopLockState::DesktopLockState(DesktopVault& vault, std::function<void()> onOpened, SystemSeal& seal)
    : vault_(vault), onOpened_(std::move(onOpened)), seal_(seal) {}
DesktopLockState::~DesktopLockState() = default;
void DesktopLockState::start() {}
void DesktopLockState::dispose() { shown_ = false; }
rt::Task<void> DesktopLockState::go() { co_return; }
rt::Task<void> DesktopLockState::keepWithAccount() { co_return; }
rt::Task<void> DesktopLockState::openSealed() { co_return; }
void DesktopLockState::toNewPass() {}
void DesktopLockState::back() {}
void DesktopLockState::toggleShown() {}

std::unique_ptr<StateBase> DesktopLockScreen::createState() const { return nullptr; }
El DesktopLockApp::build(BuildContext&) const { return shrink(); }

namespace lockui {
Colors colors() { return {}; }
El frame(El child) { return child; }
}  // namespace lockui

}  // namespace velmo::desktop

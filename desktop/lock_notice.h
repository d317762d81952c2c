#pragma once
// The app lock as the desktop's drop, paste and attach-tray pieces see it. The
// owner of the lock state fills `locked` (the lock is enabled or its stored
// state unreadable, and the application is locked now) and raises `moved` on
// every change of the lock state. Until it does, the application counts as
// unlocked and nothing is announced.
#include <functional>

#include "runtime/notifier.h"

namespace velmo::desktop {

struct DeskLockNotice {
  std::function<bool()> locked;
  rt::Notifier moved;
};

// The process's lock notice (interface thread only).
DeskLockNotice& deskLockNotice();

// Whether the application counts as locked now.
bool appLocked();

}  // namespace velmo::desktop

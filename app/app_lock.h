#pragma once
// The program's app lock: the lock state and the lock guard of the vault layer
// put on screen around the root navigator, and the lock's facts, listeners and
// held work for the rest of the application.
//
// The gate covers the navigator until the stored lock state has been read, and
// again whenever the lock is up. While the lock is up the cover shows the lock
// screen that `lockScreen` builds; until the settings' lock screen lands that
// is a plain cover, so a locked application stays covered.
#include <functional>
#include <memory>

#include "app/ports.h"
#include "ui/element.h"

namespace velmo::app {

// Builds the lock screen shown on the cover while the lock is up.
using LockScreenBuilder = std::function<ui::El()>;

// The port over the process-wide lock state and guard.
std::shared_ptr<AppLock> programAppLock(LockScreenBuilder lockScreen = {});

// The gate around the navigator (the port's lockGate), for tests.
ui::El lockGateAround(ui::El navigator, LockScreenBuilder lockScreen);

}  // namespace velmo::app

#pragma once
// What the design system reads of the application (controls::AppSignals):
// whether the app lock is up (the lock guard), whether the application is in
// front (the lifecycle), the application state's changes and the returns to
// the front. The entry installs it once the state is made.
#include <memory>

#include "controls/announce.h"

namespace velmo::app {

class AppState;
class Lifecycle;

// Over the process's lock guard and lifecycle, and the changes of the current
// application state (none while there is none).
std::shared_ptr<controls::AppSignals> liveAppSignals();
// Makes them the design system's.
void installAppSignals();

}  // namespace velmo::app

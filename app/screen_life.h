#pragma once
// The process lifecycle as the screens' clocks read it (SeenTimers).
#include "messaging/chat/clocks.h"

namespace velmo::app {

// In front exactly while the lifecycle is resumed; none before the platform said.
messaging::chat::ScreenLife& screenLife();

}  // namespace velmo::app

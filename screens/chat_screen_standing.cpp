#include "screens/chat_screen_standing.h"

namespace velmo::screens::chat {

std::string bottomBarOf(const ChatStanding& s) {
  if (!s.settled) return "bar_wait";
  if (s.blocked) return "bar_blocked";
  if (s.devStop) return "bar_dev_stop";
  if (s.incomingRequest()) return "bar_request";
  if (s.requestLocked()) return "bar_locked";
  if (s.phoneOnlyLine) return "bar_phone_only";
  if (s.keyHeld && !s.isDev) return "bar_held_" + s.healHoldShown.value_or("key");
  return "bar_composer";
}

}  // namespace velmo::screens::chat

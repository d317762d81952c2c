#pragma message("stand-ins: replaced whole by the owner")
#include "messaging/filing/early.h"

#include <stdexcept>

namespace velmo::messaging {

EarlyFrames::EarlyFrames(ArrivalState& state, ArrivalFiling& filing, std::function<DbPtr()> everyday,
                         std::function<Task<void>()> refreshContacts, std::function<void()> notify)
    : state_(state),
      filing_(filing),
      everyday_(std::move(everyday)),
      refreshContacts_(std::move(refreshContacts)),
      notify_(std::move(notify)) {}

Task<void> EarlyFrames::early(const Incoming&, DbPtr, std::int64_t, std::string) {
  throw std::logic_error("EarlyFrames::early: not built yet");
}
void EarlyFrames::parkEarly(ParkedEarly) { throw std::logic_error("EarlyFrames::parkEarly: not built yet"); }
void EarlyFrames::trimEarly(const std::function<bool(const ParkedEarly&)>&, std::size_t) {
  throw std::logic_error("EarlyFrames::trimEarly: not built yet");
}
void EarlyFrames::unparkWhere(const std::function<bool(const ParkedEarly&)>&) {
  throw std::logic_error("EarlyFrames::unparkWhere: not built yet");
}
Task<std::optional<std::string>> EarlyFrames::applyEarly(std::string, std::string, DbPtr, Marks*) {
  throw std::logic_error("EarlyFrames::applyEarly: not built yet");
}
Task<void> EarlyFrames::applyEarlyCopied() { throw std::logic_error("EarlyFrames::applyEarlyCopied: not built yet"); }
void EarlyFrames::dropEarly() {
  parked_.clear();
  earlyChars_ = 0;
}

}  // namespace velmo::messaging

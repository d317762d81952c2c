#pragma message("stand-ins: replaced whole by the owner")
#include "messaging/filing/taken_back.h"

#include <stdexcept>

namespace velmo::messaging {

void TakenBack::noteTakenBack(const std::string&, const std::string&) {
  throw std::logic_error("TakenBack::noteTakenBack: not built yet");
}
bool TakenBack::wasTakenBack(const std::string&, const std::string&) const {
  throw std::logic_error("TakenBack::wasTakenBack: not built yet");
}
Task<bool> inOrder(DbPtr, std::string, std::string, std::string, const UnwrappedMessage&) {
  throw std::logic_error("inOrder: not built yet");
}
Task<bool> takenBackWhileBlocked(std::string, std::string, DbPtr) {
  throw std::logic_error("takenBackWhileBlocked: not built yet");
}

}  // namespace velmo::messaging

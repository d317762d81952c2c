#include "messaging/chat/frames_out.h"

#include <stdexcept>

#include "messaging/outbox/outbox.h"

namespace velmo::messaging {

namespace {
[[noreturn]] void notBuilt(const char* what) { throw std::logic_error(std::string(what) + ": not built yet"); }
}  // namespace

std::string groupChatKey(const std::string& groupId) { return "group:" + groupId; }

FramesOut::FramesOut(Outbox& outbox) : outbox_(outbox) {}

Task<void> FramesOut::unsendInChat(std::string, std::string) { notBuilt("unsendInChat"); }
Task<void> FramesOut::reactInChat(std::string, std::string, std::string) { notBuilt("reactInChat"); }
Task<void> FramesOut::editInChat(std::string, std::string, std::string) { notBuilt("editInChat"); }
Task<void> FramesOut::pinInChat(std::string, std::string, bool) { notBuilt("pinInChat"); }
Task<bool> FramesOut::_frameNow(std::string, std::string, std::string, std::string) { notBuilt("_frameNow"); }
Task<bool> FramesOut::_sendFrame(std::string, std::string, std::string, std::string, DbPtr, std::optional<std::int64_t>) { notBuilt("_sendFrame"); }
Task<bool> FramesOut::_sendPin(std::string, std::string, bool, DbPtr, std::optional<std::int64_t>) { notBuilt("_sendPin"); }
Task<bool> FramesOut::sendEdit(std::string, std::string, std::string, DbPtr, std::optional<std::int64_t>) { notBuilt("sendEdit"); }
void FramesOut::_editGo(std::string, std::string, std::string, DbPtr, std::optional<std::int64_t>) { notBuilt("_editGo"); }
Task<void> FramesOut::_drainEdits() { notBuilt("_drainEdits"); }
Task<void> FramesOut::_drainPins() { notBuilt("_drainPins"); }
Task<void> FramesOut::_drainFrames() { notBuilt("_drainFrames"); }
FramesOut::BlockTest FramesOut::_blockedInPass() { notBuilt("_blockedInPass"); }
Task<bool> FramesOut::_heldRow(DbPtr, std::string) { notBuilt("_heldRow"); }
DbPtr FramesOut::_ownerOf(const std::string&) { notBuilt("_ownerOf"); }
void FramesOut::_bumpChatRev(const std::string& chatKey) { _chatRevs[chatKey]++; }
void FramesOut::chatChanged(const std::string& chatKey) {
  _bumpChatRev(chatKey);
  outbox_.ports().core->notifyListeners();
}
std::int64_t FramesOut::chatRevOf(const std::string& chatKey) const {
  auto it = _chatRevs.find(chatKey);
  return it == _chatRevs.end() ? 0 : it->second;
}

}  // namespace velmo::messaging

#include "screens/chat_screen_media_ports.h"

#include <memory>

namespace velmo::screens::chat {

namespace {
// The file limit of a peer that takes no large-file drops: 15 MiB.
constexpr std::int64_t kPortsPlainLimit = 15'728'640;
}  // namespace

Task<std::string> NotYetChatMediaNeighbours::sendMedia(MediaSendAsk) {
  asked("sendMedia");
  return rt::ready(std::string("error: no transport"));
}

Task<std::int64_t> NotYetChatMediaNeighbours::fileLimitFor(std::string) {
  asked("fileLimitFor");
  return rt::ready(kPortsPlainLimit);
}

// No picture leaves unstripped: without the stripper every one is refused.
Task<std::optional<std::vector<std::uint8_t>>> NotYetChatMediaNeighbours::photoToSend(std::vector<std::uint8_t>) {
  asked("photoToSend");
  return rt::ready(std::optional<std::vector<std::uint8_t>>());
}
Task<std::optional<std::vector<std::uint8_t>>> NotYetChatMediaNeighbours::stripPicture(std::vector<std::uint8_t>) {
  asked("stripPicture");
  return rt::ready(std::optional<std::vector<std::uint8_t>>());
}

Task<bool> NotYetChatMediaNeighbours::writeMadeCopy(std::string, std::vector<std::uint8_t>) {
  asked("writeMadeCopy");
  return rt::ready(false);
}

Task<bool> NotYetChatMediaNeighbours::rawPicture(std::string, std::string) {
  asked("rawPicture");
  return rt::ready(false);
}
Task<bool> NotYetChatMediaNeighbours::sendLaneCleans(std::string, std::string) {
  asked("sendLaneCleans");
  return rt::ready(false);
}
Task<SendCopyMade> NotYetChatMediaNeighbours::copyForSend(std::string, std::string, std::string name, bool) {
  asked("copyForSend");
  return rt::ready(SendCopyMade{.name = std::move(name)});
}
Task<void> NotYetChatMediaNeighbours::shred(std::string) {
  asked("shred");
  return rt::ready();
}
Task<void> NotYetChatMediaNeighbours::shredPicked(std::vector<std::string>) {
  asked("shredPicked");
  return rt::ready();
}

Task<bool> NotYetChatMediaNeighbours::placeVoice(std::string, std::string, bool, std::optional<std::string>) {
  asked("placeVoice");
  return rt::ready(false);
}
Task<bool> NotYetChatMediaNeighbours::roomForVoice(std::int64_t) {
  asked("roomForVoice");
  return rt::ready(true);
}
Task<void> NotYetChatMediaNeighbours::dropTake(std::string, std::optional<std::string>) {
  asked("dropTake");
  return rt::ready();
}
Task<bool> NotYetChatMediaNeighbours::opusFor(std::string) {
  asked("opusFor");
  return rt::ready(false);
}
Task<std::pair<std::string, std::string>> NotYetChatMediaNeighbours::voiceForWire(std::string wav, bool,
                                                                                   std::function<bool()>) {
  asked("voiceForWire");
  return rt::ready(std::pair<std::string, std::string>(std::move(wav), "voice.wav"));
}

// The lock cannot be asked: it counts as shut, so nothing is kept behind it.
bool NotYetChatMediaNeighbours::locked() {
  asked("locked");
  return true;
}
std::function<void()> NotYetChatMediaNeighbours::closeOnLock(std::function<void()>) {
  asked("closeOnLock");
  return [] {};
}
// Without the containers' move guard nothing is stored.
Task<bool> NotYetChatMediaNeighbours::keepOwn(std::string, std::function<Task<bool>()>) {
  asked("keepOwn");
  return rt::ready(false);
}
Task<bool> NotYetChatMediaNeighbours::lockHold(std::function<Task<void>()> work) {
  asked("lockHold");
  co_await work();
  co_return true;
}

Task<std::string> NotYetChatMediaNeighbours::torStrictGet(std::string) {
  asked("torStrictGet");
  return rt::ready(std::string("error: tor not ready"));
}

std::shared_ptr<ChatMediaNeighbours> notYetChatMedia() {
  static auto* port = new std::shared_ptr<ChatMediaNeighbours>(std::make_shared<NotYetChatMediaNeighbours>());
  return *port;
}

}  // namespace velmo::screens::chat

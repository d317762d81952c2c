#include "messaging/receive/receive_not_yet.h"

#include "messaging/not_yet_ports.h"

namespace velmo::messaging {

Task<std::optional<std::string>> NotYetOpener::open(std::string, std::string, bool,
                                                    std::function<bool(const std::string&)>) {
  throw refused("open");
  co_return std::nullopt;
}
Task<std::vector<std::string>> NotYetOpener::mayOpen(std::vector<std::string>, std::string) {
  throw refused("mayOpen");
  co_return std::vector<std::string>{};
}
Task<std::vector<std::string>> NotYetOpener::sessionAddresses() {
  throw refused("sessionAddresses");
  co_return std::vector<std::string>{};
}
Task<std::optional<std::string>> NotYetOpener::sessionXPub(std::string) {
  asked("sessionXPub");
  co_return std::nullopt;
}
bool NotYetOpener::takeOpenedBefore(const std::string&) {
  asked("takeOpenedBefore");
  return false;
}

bool NotYetDevLaneIn::isDevKey(const std::string&) {
  asked("isDevKey");
  return false;
}
Task<bool> NotYetDevLaneIn::receiveDev(std::string, std::string, std::string, std::int64_t, std::optional<Reached>) {
  throw refused("receiveDev");
  co_return false;
}
bool NotYetDevLaneIn::devCardClaim(const std::string&, const std::optional<std::string>&) {
  asked("devCardClaim");
  return true;
}

bool NotYetDeviceCopiesIn::isDeviceTag(const std::string&) {
  asked("isDeviceTag");
  return false;
}
Task<void> NotYetDeviceCopiesIn::receiveDeviceCopy(RelayEvent, std::string, std::int64_t, Arrived,
                                                   std::optional<Reached>, std::optional<std::int64_t>) {
  throw refused("receiveDeviceCopy");
  co_return;
}
bool NotYetDeviceCopiesIn::linkedComputer() {
  asked("linkedComputer");
  return false;
}

RoomPlace NotYetRoomsIn::placeOf(const std::string&) {
  asked("placeOf");
  return RoomPlace{};
}
bool NotYetRoomsIn::roomBusy(const std::string&) {
  asked("roomBusy");
  return false;
}
Task<void> NotYetRoomsIn::handleRoomFrame(std::string, std::string, std::optional<Reached>) {
  throw refused("handleRoomFrame");
  co_return;
}
void NotYetRoomsIn::knockLater(std::string, std::string, std::string, std::optional<Reached>) {
  asked("knockLater");
}

std::optional<HelloWire> NotYetFirstContactIn::helloOfWire(const std::string&) {
  // A hello that is not read is never taken for one that does not parse.
  throw refused("helloOfWire");
}
Task<void> NotYetFirstContactIn::receiveHello(int, std::string, HelloWire, std::string, Arrived) {
  throw refused("receiveHello");
  co_return;
}
Task<void> NotYetFirstContactIn::receiveAtInvite(int, std::string, std::string, std::string, Arrived,
                                                 std::optional<Reached>) {
  throw refused("receiveAtInvite");
  co_return;
}
Task<void> NotYetFirstContactIn::handleBundleCtl(std::string, std::string, std::string) {
  throw refused("handleBundleCtl");
  co_return;
}
Task<std::optional<BackPaired>> NotYetFirstContactIn::backPairFromCipher(std::string, std::optional<Reached>) {
  throw refused("backPairFromCipher");
  co_return std::nullopt;
}
Task<bool> NotYetFirstContactIn::keepFirst(std::string, std::string, std::optional<Reached>) {
  asked("keepFirst");
  co_return false;
}
void NotYetFirstContactIn::healSoon(std::string) { asked("healSoon"); }
bool NotYetFirstContactIn::removalUnderWay(const std::string&) {
  asked("removalUnderWay");
  return true;
}
Task<void> NotYetFirstContactIn::refreshContacts() {
  asked("refreshContacts");
  co_return;
}

void NotYetTypingIn::typingCame(const std::string&, const UnwrappedMessage&) { asked("typingCame"); }
void NotYetTypingIn::typingClear() { asked("typingClear"); }

Task<std::set<std::string>> NotYetKeptChats::keptIds() {
  // Without them a hidden chat's session could be taken for a deleted peer's.
  throw refused("keptIds");
  co_return std::set<std::string>{};
}
bool NotYetKeptChats::routerKeeps(const std::string&) {
  asked("routerKeeps");
  return true;
}
Task<void> NotYetKeptChats::afterClose() {
  asked("afterClose");
  co_return;
}

void fillNotYet(ReceivePorts& p) {
  rt::fillEmpty<NotYetAppCore>(p.core);
  rt::fillEmpty<NotYetOpener>(p.opener);
  rt::fillEmpty<NotYetDevLaneIn>(p.dev);
  rt::fillEmpty<NotYetDeviceCopiesIn>(p.devices);
  rt::fillEmpty<NotYetRoomsIn>(p.rooms);
  rt::fillEmpty<NotYetFirstContactIn>(p.first);
  rt::fillEmpty<NotYetTypingIn>(p.typing);
  rt::fillEmpty<NotYetKeptChats>(p.kept);
}

}  // namespace velmo::messaging

#include "messaging/not_yet_ports.h"

#include "messaging/inbound_ports.h"

namespace velmo::messaging {

std::string NotYetAppCore::myWremId() {
  asked("myWremId");
  return {};
}

std::string NotYetAppCore::myOnion() {
  asked("myOnion");
  return {};
}

std::string NotYetAppCore::myEdPub() {
  asked("myEdPub");
  return {};
}

std::string NotYetAppCore::myXPub() {
  asked("myXPub");
  return {};
}

Task<std::optional<std::string>> NotYetAppCore::sharedBadge() {
  asked("sharedBadge");
  co_return std::nullopt;
}

void NotYetAppCore::notifyListeners() {
  asked("notifyListeners");
}

bool NotYetAppCore::wipeBegun() {
  asked("wipeBegun");
  return true;
}

void NotYetAppCore::trace(const std::string&) {
  asked("trace");
}

bool NotYetRouteState::linkUp() {
  asked("linkUp");
  return false;
}

std::pair<std::int64_t, std::int64_t> NotYetRouteState::catchupState() {
  asked("catchupState");
  return {0, 0};
}

bool NotYetContainers::everydayQuiet() {
  asked("everydayQuiet");
  return true;
}

bool NotYetContainers::quietNow() {
  asked("quietNow");
  return true;
}

DbPtr NotYetContainers::openVault() {
  asked("openVault");
  return nullptr;
}

Task<std::optional<bool>> NotYetContainers::quietRead() {
  asked("quietRead");
  co_return std::nullopt;
}

Task<bool> NotYetContainers::pinTableKept() {
  asked("pinTableKept");
  co_return true;
}

Task<std::optional<RouterCard>> NotYetContainers::cardOf(std::string) {
  asked("cardOf");
  co_return std::nullopt;
}

Task<bool> NotYetContainers::routerBlocks(std::string) {
  asked("routerBlocks");
  co_return true;
}

bool NotYetContainers::routerKeeps(const std::string&) {
  asked("routerKeeps");
  return false;
}

Task<bool> NotYetContainers::seal(std::string, Unsealed) {
  asked("seal");
  co_return false;
}

Task<bool> NotYetContainers::sealedHas(std::string) {
  asked("sealedHas");
  co_return false;
}

Task<void> NotYetContainers::refreshHiddenCards() {
  asked("refreshHiddenCards");
  co_return;
}

bool NotYetContainers::isHidden(const std::string&) {
  asked("isHidden");
  return false;
}

Task<std::optional<Reach>> NotYetContactReach::reach(std::string) {
  asked("reach");
  co_return std::nullopt;
}

Task<bool> NotYetContactReach::blockedAnywhere(std::string) {
  asked("blockedAnywhere");
  co_return true;
}

Task<std::string> NotYetContactReach::peerFcFor(std::string) {
  asked("peerFcFor");
  co_return std::string();
}

Task<std::string> NotYetContactReach::fcNotedFor(std::string) {
  asked("fcNotedFor");
  co_return std::string();
}

Task<bool> NotYetContactReach::hasFc(std::string) {
  asked("hasFc");
  co_return false;
}

bool NotYetContactReach::pairSeen(const std::string&) {
  asked("pairSeen");
  return false;
}

Task<bool> NotYetContactReach::openerWaits(std::string) {
  asked("openerWaits");
  co_return false;
}

Task<bool> NotYetContactUpkeep::askToStartAfresh(std::string) {
  asked("askToStartAfresh");
  co_return false;
}

Task<bool> NotYetContactUpkeep::healSession(std::string) {
  asked("healSession");
  co_return false;
}

void NotYetContactUpkeep::wantHeal(std::string) {
  asked("wantHeal");
}

Task<bool> NotYetContactUpkeep::sendBundleCtl(std::string, bool) {
  asked("sendBundleCtl");
  co_return false;
}

std::optional<Task<void>> NotYetContactUpkeep::pendingAsk(const std::string&) {
  asked("pendingAsk");
  return std::nullopt;
}

Task<void> NotYetContactUpkeep::sendHellosOwed(bool) {
  asked("sendHellosOwed");
  co_return;
}

Task<void> NotYetContactUpkeep::keepMyInvitesDue() {
  asked("keepMyInvitesDue");
  co_return;
}

Task<void> NotYetContactUpkeep::drainAcks() {
  asked("drainAcks");
  co_return;
}

Task<void> NotYetContactUpkeep::askAfresh() {
  asked("askAfresh");
  co_return;
}

int NotYetContactUpkeep::clearAckBackoffs(std::optional<std::string>) {
  asked("clearAckBackoffs");
  return 0;
}

Task<void> NotYetContactUpkeep::maybeRepoint() {
  asked("maybeRepoint");
  co_return;
}

Task<bool> NotYetGroupLanes::rosterPairWaits(std::string, DbPtr) {
  asked("rosterPairWaits");
  co_return true;
}

Task<void> NotYetGroupLanes::drainGroupCtl() {
  asked("drainGroupCtl");
  co_return;
}

Task<void> NotYetGroupLanes::drainGroupOwed() {
  asked("drainGroupOwed");
  co_return;
}

Task<void> NotYetGroupLanes::drainGroupMedia(Row, std::string, std::string, std::string, bool, DbPtr) {
  asked("drainGroupMedia");
  co_return;
}

std::optional<nlohmann::json> NotYetGroupLanes::pollWire(const std::string&) {
  asked("pollWire");
  return std::nullopt;
}

bool NotYetOwnDevices::linkedRole() {
  asked("linkedRole");
  return false;
}

Task<bool> NotYetOwnDevices::sendFromDevice(std::string, std::string) {
  asked("sendFromDevice");
  co_return false;
}

Task<void> NotYetOwnDevices::pumpDeviceSends() {
  asked("pumpDeviceSends");
  co_return;
}

Task<void> NotYetOwnDevices::ownHeldGo() {
  asked("ownHeldGo");
  co_return;
}

Task<void> NotYetOwnDevices::ownNotesGo() {
  asked("ownNotesGo");
  co_return;
}

Task<std::string> NotYetMediaSender::sendChunked(MediaSend) {
  asked("sendChunked");
  co_return std::string("error: not yet");
}

bool NotYetMediaSender::inFlight(const std::string&) {
  asked("inFlight");
  return false;
}

Task<void> NotYetMediaSender::fetchDrops() {
  asked("fetchDrops");
  co_return;
}

void NotYetMediaSender::refreshTransferNote() {
  asked("refreshTransferNote");
}

bool NotYetMediaSender::isVoiceName(const std::string&) {
  asked("isVoiceName");
  return false;
}

void NotYetMediaSender::incomingDone(const std::string&) {
  asked("incomingDone");
}

std::optional<std::string> NotYetMediaSender::stickerWire(const std::string&) {
  asked("stickerWire");
  return std::nullopt;
}

Task<Sealed> NotYetSessions::seal(std::string, std::string) {
  return rt::failedWith<Sealed>(refused("seal"));
}

Task<bool> NotYetSessions::hasSessionWith(std::string) {
  asked("hasSessionWith");
  co_return false;
}

std::optional<std::int64_t> NotYetSessions::answeredAt(const std::string&) {
  asked("answeredAt");
  return std::nullopt;
}

Task<std::optional<std::int64_t>> NotYetSessions::askDueAt(std::string) {
  asked("askDueAt");
  co_return std::nullopt;
}

Task<void> NotYetSessions::acceptNewKey(std::string) {
  return rt::failedWith<void>(refused("acceptNewKey"));
}

Task<std::optional<std::int64_t>> NotYetNoticePoster::showMessage(MessageNotice) {
  asked("showMessage");
  co_return std::nullopt;
}

bool NotYetNoticePoster::isSharedId(std::int64_t) {
  asked("isSharedId");
  return false;
}

Task<bool> NotYetNoticePoster::ringIsFirst(std::string) {
  asked("ringIsFirst");
  co_return false;
}

Task<void> NotYetNoticePoster::clearFor(std::string, std::set<std::string>) {
  asked("clearFor");
  co_return;
}
Task<void> NotYetNoticePoster::clearMessage(std::string) {
  asked("clearMessage");
  co_return;
}

void fillNotYet(MessagingPorts& p) {
  rt::fillEmpty<NotYetAppCore>(p.core);
  rt::fillEmpty<NotYetRouteState>(p.route);
  rt::fillEmpty<NotYetContainers>(p.containers);
  rt::fillEmpty<NotYetContactReach>(p.reach);
  rt::fillEmpty<NotYetContactUpkeep>(p.upkeep);
  rt::fillEmpty<NotYetGroupLanes>(p.groups);
  rt::fillEmpty<NotYetOwnDevices>(p.devices);
  rt::fillEmpty<NotYetMediaSender>(p.media);
  rt::fillEmpty<NotYetSessions>(p.sessions);
  rt::fillEmpty<NotYetNoticePoster>(p.notices);
}

void listNotYet(const MessagingPorts& p, std::vector<std::string>& out) {
  rt::listIfNotYet(p.core, "messaging.core", out);
  rt::listIfNotYet(p.route, "messaging.route", out);
  rt::listIfNotYet(p.containers, "messaging.containers", out);
  rt::listIfNotYet(p.reach, "messaging.reach", out);
  rt::listIfNotYet(p.upkeep, "messaging.upkeep", out);
  rt::listIfNotYet(p.groups, "messaging.groups", out);
  rt::listIfNotYet(p.devices, "messaging.devices", out);
  rt::listIfNotYet(p.media, "messaging.media", out);
  rt::listIfNotYet(p.sessions, "messaging.sessions", out);
  rt::listIfNotYet(p.notices, "messaging.notices", out);
  if (p.inbound) {
    listNotYet(*p.inbound, out);
  } else {
    out.push_back("messaging.inbound");
  }
}

}  // namespace velmo::messaging

#include "engine/not_yet_ports.h"

#include "engine/pair_code.h"
#include "engine/tor_status.h"

namespace velmo::engine {

// --- The relay sends -----------------------------------------------------------------------
std::string NotYetRumorPadding::pad(const std::string& payload) {
  asked("pad");
  return payload;
}
bool NotYetHiddenPeers::hiddenSend(const std::string&) {
  asked("hiddenSend");
  return false;
}
bool NotYetDevPeers::isDevKey(const std::string&) {
  asked("isDevKey");
  return true;  // not known: nothing is sent to or listened on for the key here
}
bool NotYetDevPeers::isDevOnion(const std::string&) {
  asked("isDevOnion");
  return true;
}

// --- RouteEvents ---------------------------------------------------------------------------
std::string NotYetRouteEvents::transportState() {
  asked("transportState");
  return "";
}
void NotYetRouteEvents::outboxRouteBack() { asked("outboxRouteBack"); }
void NotYetRouteEvents::maybeRepoint() { asked("maybeRepoint"); }
void NotYetRouteEvents::networkChanged(bool) { asked("networkChanged"); }
void NotYetRouteEvents::connectivitySeen(bool) { asked("connectivitySeen"); }
void NotYetRouteEvents::needRouteUp() { asked("needRouteUp"); }
void NotYetRouteEvents::checkFirstListener() { asked("checkFirstListener"); }
void NotYetRouteEvents::typingFresh() { asked("typingFresh"); }
void NotYetRouteEvents::clearRetryTables() { asked("clearRetryTables"); }
void NotYetRouteEvents::drainAcks() { asked("drainAcks"); }

// --- BridgeCalls ---------------------------------------------------------------------------
std::string NotYetBridgeCalls::setBridgeMode(const std::string&, const std::string&) {
  asked("setBridgeMode");
  return "error: no engine";
}
std::string NotYetBridgeCalls::restoreBridgeMode(const std::string&, const std::string&) {
  asked("restoreBridgeMode");
  return "error: no engine";
}
std::string NotYetBridgeCalls::bridgeLineChecks() {
  asked("bridgeLineChecks");
  return "[]";
}
std::vector<std::string> NotYetBridgeCalls::builtinBridges() {
  asked("builtinBridges");
  return {};
}
std::string NotYetBridgeCalls::autoMemory() {
  asked("autoMemory");
  return R"({"error":"no engine"})";
}
std::string NotYetBridgeCalls::bridgeCache() {
  asked("bridgeCache");
  return R"({"error":"no engine"})";
}
std::string NotYetBridgeCalls::setAutoMemory(const std::string&) {
  asked("setAutoMemory");
  return "error: no engine";
}
std::string NotYetBridgeCalls::setBridgeCache(const std::string&) {
  asked("setBridgeCache");
  return "error: no engine";
}
std::string NotYetBridgeCalls::bridgeStatus() {
  asked("bridgeStatus");
  return "{}";
}
void NotYetBridgeCalls::bridgeRetry() { asked("bridgeRetry"); }

// --- BridgeSides ---------------------------------------------------------------------------
bool NotYetBridgeSides::inDecoyView() {
  asked("inDecoyView");
  return true;  // not known: the everyday bridge setup neither changes nor shows
}
bool NotYetBridgeSides::onboardingDone() {
  asked("onboardingDone");
  return true;
}
bool NotYetBridgeSides::locked() {
  asked("locked");
  return false;
}
bool NotYetBridgeSides::vaultOpen() {
  asked("vaultOpen");
  return false;
}
bool NotYetBridgeSides::decoySide() {
  asked("decoySide");
  return true;  // an unreadable mark counts as quiet
}
void NotYetBridgeSides::onLockChange(std::function<void()>) { asked("onLockChange"); }

// --- BridgeNotices -------------------------------------------------------------------------
void NotYetBridgeNotices::typingBridgesMoved() { asked("typingBridgesMoved"); }
void NotYetBridgeNotices::newRoute() { asked("newRoute"); }
void NotYetBridgeNotices::notify() { asked("notify"); }
void NotYetBridgeNotices::tellEngineDecoy(bool) { asked("tellEngineDecoy"); }
void NotYetBridgeNotices::setBooted() { asked("setBooted"); }
void NotYetBridgeNotices::blankCaption(bool) { asked("blankCaption"); }

// --- RouteReadings -------------------------------------------------------------------------
std::string NotYetRouteReadings::sendMode() {
  asked("sendMode");
  return "private";
}
bool NotYetRouteReadings::online() {
  asked("online");
  return true;
}
bool NotYetRouteReadings::torAsleep() {
  asked("torAsleep");
  return false;
}
bool NotYetRouteReadings::routeOk() {
  asked("routeOk");
  return false;
}
TorStatus NotYetRouteReadings::torStatus() {
  asked("torStatus");
  return TorStatus::off;
}
bool NotYetRouteReadings::torLooksBlockedAt(std::int64_t) {
  asked("torLooksBlockedAt");
  return false;
}

// --- PairInvites ---------------------------------------------------------------------------
rt::Task<std::optional<PairMine>> NotYetPairInvites::pairInvite() {
  asked("pairInvite");
  return rt::ready(std::optional<PairMine>());
}
rt::Task<void> NotYetPairInvites::pairHold(const PairMine&, const PairPeer&) {
  return rt::failedWith<void>(refused("pairHold"));
}
rt::Task<PairAdded> NotYetPairInvites::addByLink(const std::string&, const PairMine*) {
  return rt::failedWith<PairAdded>(refused("addByLink"));
}
rt::Task<void> NotYetPairInvites::refreshContacts() {
  asked("refreshContacts");
  return rt::ready();
}
rt::Task<void> NotYetPairInvites::pairDrop(const PairMine&) {
  asked("pairDrop");
  return rt::ready();
}
std::optional<ReadInvite> NotYetPairInvites::readInvite(const std::string&) {
  asked("readInvite");
  return std::nullopt;  // an invite not read is no peer
}

}  // namespace velmo::engine

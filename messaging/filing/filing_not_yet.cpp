#include "messaging/filing/filing_not_yet.h"

namespace velmo::messaging {

// ---- device words: none are seen, so nothing is taken from a plain arrival ----

bool NotYetDeviceWords::hasDeviceWords(const std::string&) { return asked("hasDeviceWords"), false; }
bool NotYetDeviceWords::deviceWordsOnly(const std::string&) { return asked("deviceWordsOnly"), false; }
std::string NotYetDeviceWords::withoutDeviceWords(const std::string& wire) {
  asked("withoutDeviceWords");
  return wire;
}
Task<bool> NotYetDeviceWords::devPhoneFrames(std::string, std::string, DbPtr, bool) {
  return rt::failedWith<bool>(refused("devPhoneFrames"));
}
DbPtr NotYetDeviceWords::vaultDevicesDb() {
  asked("vaultDevicesDb");
  return nullptr;
}

// ---- screenshot and capability words: nothing taken, nothing changed ----

Task<void> NotYetChatWords::takeShots(std::string, UnwrappedMessage, DbPtr) {
  asked("takeShots");
  return rt::ready();
}
void NotYetChatWords::shotsHeard(const std::string&, const db::ShotsWord&) { asked("shotsHeard"); }
Task<bool> NotYetChatWords::takeCaps(std::string, UnwrappedMessage, DbPtr) {
  asked("takeCaps");
  return rt::ready(false);
}
Task<void> NotYetChatWords::memberCaps(std::string, UnwrappedMessage, DbPtr, bool) {
  asked("memberCaps");
  return rt::ready();
}
void NotYetChatWords::typingAnswered(const std::string&, const UnwrappedMessage&) {
  asked("typingAnswered");
}

// ---- post-quantum: a restart is never dropped on the floor ----

void NotYetPqUpkeep::pqUpkeepOnly(const std::string&) { asked("pqUpkeepOnly"); }
Task<void> NotYetPqUpkeep::takePqRestart(std::string, std::string, DbPtr, std::optional<std::int64_t>) {
  return rt::failedWith<void>(refused("takePqRestart"));
}

// ---- groups: no group known to have ended; controls, votes and closes are kept ----

Task<bool> NotYetGroupArrivals::endRefuses(std::string, std::optional<std::string>, UnwrappedMessage, DbPtr) {
  asked("endRefuses");
  return rt::ready(false);
}
Task<void> NotYetGroupArrivals::applyGroupControl(std::string, UnwrappedMessage, DbPtr, std::optional<std::int64_t>,
                                                  bool) {
  return rt::failedWith<void>(refused("applyGroupControl"));
}
Task<void> NotYetGroupArrivals::applyVote(std::string, UnwrappedMessage, DbPtr) {
  return rt::failedWith<void>(refused("applyVote"));
}
Task<void> NotYetGroupArrivals::applyPollClose(std::string, UnwrappedMessage, DbPtr) {
  return rt::failedWith<void>(refused("applyPollClose"));
}

// ---- contacts ----

Task<void> NotYetContactArrivals::applyIntro(std::string, IntroFrame, DbPtr, std::optional<std::int64_t>) {
  return rt::failedWith<void>(refused("applyIntro"));
}
Task<void> NotYetContactArrivals::forgetPeerFc(std::string) {
  asked("forgetPeerFc");
  return rt::ready();
}
Task<void> NotYetContactArrivals::resendTo(DbPtr, std::string, std::int64_t) {
  return rt::failedWith<void>(refused("resendTo"));
}

// ---- media ----

Task<void> NotYetMediaArrivals::takePhoto(std::string, UnwrappedMessage, DbPtr) {
  return rt::failedWith<void>(refused("takePhoto"));
}
Task<void> NotYetMediaArrivals::photoSweep() {
  asked("photoSweep");
  return rt::ready();
}
Task<void> NotYetMediaArrivals::dropFetchTakenBack(std::string, std::string, DbPtr) {
  asked("dropFetchTakenBack");
  return rt::ready();
}

// ---- the support inbox: not developer mode ----

bool NotYetSupportInbox::devMode() { return asked("devMode"), false; }
Task<bool> NotYetSupportInbox::file(std::string, bool) { return rt::failedWith<bool>(refused("file")); }
Task<bool> NotYetSupportInbox::has(std::string) {
  asked("has");
  return rt::ready(false);
}

// ---- the vault: nothing sealed on a guess; no close or move to wait for ----

Task<void> NotYetVaultArrivals::sealArrival(std::string, UnwrappedMessage, std::string, bool, bool,
                                            std::optional<Reached>, std::optional<std::int64_t>) {
  return rt::failedWith<void>(refused("sealArrival"));
}
Task<void> NotYetVaultArrivals::afterClose() {
  asked("afterClose");
  return rt::ready();
}
Task<void> NotYetVaultArrivals::afterMove(std::string, std::optional<std::string>) {
  asked("afterMove");
  return rt::ready();
}

Task<void> NotYetOwnPassOn::ownPassOn(std::string, UnwrappedMessage, std::string, RouteTo) {
  asked("ownPassOn");
  return rt::ready();
}

// ---- the developers lane: no seat ----

Task<bool> NotYetDevArrivals::hasSeat(std::string) {
  asked("hasSeat");
  return rt::ready(false);
}
std::optional<std::string> NotYetDevArrivals::inFrame(const std::string&, const std::string&) {
  asked("inFrame");
  return std::nullopt;
}

Task<void> NotYetChatPreviews::refreshContacts() {
  asked("refreshContacts");
  return rt::ready();
}
Task<void> NotYetChatPreviews::refreshGroups() {
  asked("refreshGroups");
  return rt::ready();
}

// ---- the ports struct ----

void fillNotYet(FilingPorts& p) {
  rt::fillEmpty<NotYetDeviceWords>(p.devices);
  rt::fillEmpty<NotYetChatWords>(p.words);
  rt::fillEmpty<NotYetPqUpkeep>(p.pq);
  rt::fillEmpty<NotYetGroupArrivals>(p.groups);
  rt::fillEmpty<NotYetContactArrivals>(p.contacts);
  rt::fillEmpty<NotYetMediaArrivals>(p.media);
  rt::fillEmpty<NotYetSupportInbox>(p.support);
  rt::fillEmpty<NotYetVaultArrivals>(p.vault);
  rt::fillEmpty<NotYetOwnPassOn>(p.own);
  rt::fillEmpty<NotYetDevArrivals>(p.dev);
  rt::fillEmpty<NotYetChatPreviews>(p.previews);
}

void listNotYet(const FilingPorts& p, std::vector<std::string>& out) {
  rt::listIfNotYet(p.devices, "filing.devices", out);
  rt::listIfNotYet(p.words, "filing.words", out);
  rt::listIfNotYet(p.pq, "filing.pq", out);
  rt::listIfNotYet(p.groups, "filing.groups", out);
  rt::listIfNotYet(p.contacts, "filing.contacts", out);
  rt::listIfNotYet(p.media, "filing.media", out);
  rt::listIfNotYet(p.support, "filing.support", out);
  rt::listIfNotYet(p.vault, "filing.vault", out);
  rt::listIfNotYet(p.own, "filing.own", out);
  rt::listIfNotYet(p.dev, "filing.dev", out);
  rt::listIfNotYet(p.previews, "filing.previews", out);
}

}  // namespace velmo::messaging

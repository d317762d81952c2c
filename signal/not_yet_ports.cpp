#include "signal/not_yet_ports.h"

namespace velmo::signal {

// --- DevLane -------------------------------------------------------------------------------
Task<std::string> NotYetDevLane::encrypt(const std::string&, const std::string&) {
  return rt::failedWith<std::string>(refused("encrypt"));
}
SignalSession* NotYetDevLane::store(const std::string&) {
  asked("store");
  return nullptr;
}
std::optional<Bytes> NotYetDevLane::pinnedIdentity(const std::string&) {
  asked("pinnedIdentity");
  return std::nullopt;  // no card: nothing is stored for a developers chat, and its key does not verify
}
void NotYetDevLane::subscribe() { asked("subscribe"); }
void NotYetDevLane::myXPub(const std::string&) { asked("myXPub"); }
void NotYetDevLane::added(const std::string&) { asked("added"); }

// --- SealFrames ----------------------------------------------------------------------------
std::string NotYetSealFrames::shotsOnWire(const std::string&, const std::string& text) {
  asked("shotsOnWire");
  return text;
}
Task<std::string> NotYetSealFrames::v4OpenerFields(const std::string&, const std::string& text) {
  asked("v4OpenerFields");
  return rt::ready(std::string(text));
}
Task<std::pair<int, std::string>> NotYetSealFrames::doorFor(const std::string&, const std::string& text) {
  asked("doorFor");
  return rt::ready(std::make_pair(0, std::string(text)));
}

// --- IdentityStore -------------------------------------------------------------------------
Task<int> NotYetIdentityStore::identOfPeer(const std::string&) {
  asked("identOfPeer");
  return rt::ready(0);
}
Task<std::optional<db::Db>> NotYetIdentityStore::everydayDb() {
  asked("everydayDb");
  return rt::ready(std::optional<db::Db>());
}
Task<std::string> NotYetIdentityStore::identityPut(int, const Secret&) {
  return rt::failedWith<std::string>(refused("identityPut"));
}

// --- DeviceCopies --------------------------------------------------------------------------
bool NotYetDeviceCopies::linkedRole() {
  asked("linkedRole");
  return false;
}
Task<bool> NotYetDeviceCopies::sealHere(int, SignalSession&, const std::string&, const std::string&) {
  asked("sealHere");
  return rt::ready(false);  // nothing went out
}
Task<std::optional<std::string>> NotYetDeviceCopies::seal(int, SignalSession&, const std::string&,
                                                          const std::string&, Sizer, Sealer) {
  asked("seal");
  return rt::ready(std::optional<std::string>());
}
Task<void> NotYetDeviceCopies::opened(SignalSession&, const std::string&, const Bytes&, const Secret&) {
  asked("opened");
  return rt::ready();
}

// --- KeyHolds ------------------------------------------------------------------------------
Task<bool> NotYetKeyHolds::held(const std::string&, bool) {
  asked("held");
  return rt::ready(true);  // a hold not known counts as held: nothing is sealed to the peer
}
Task<void> NotYetKeyHolds::changed(const std::string&) { return rt::failedWith<void>(refused("changed")); }
void NotYetKeyHolds::stored() { asked("stored"); }

// --- PeerBundles ---------------------------------------------------------------------------
Task<std::optional<LsBundle>> NotYetPeerBundles::freshCard(const std::string&) {
  asked("freshCard");
  return rt::ready(std::optional<LsBundle>());
}

// --- RestoreCuts ---------------------------------------------------------------------------
Task<bool> NotYetRestoreCuts::cutVaultDevices(const db::Db&, std::int64_t) {
  return rt::failedWith<bool>(refused("cutVaultDevices"));  // the cut waits
}

// --- DecoySide -----------------------------------------------------------------------------
bool NotYetDecoySide::inUse() {
  asked("inUse");
  return true;  // not known: the everyday identity neither runs nor shows
}
std::optional<QuietIdentity> NotYetDecoySide::quiet() {
  asked("quiet");
  return std::nullopt;
}

// --- CoreIdentity --------------------------------------------------------------------------
Task<NewIdentity> NotYetCoreIdentity::generate() { return rt::failedWith<NewIdentity>(refused("generate")); }
Task<void> NotYetCoreIdentity::save(const std::string&, const rt::SecureString&, const rt::SecureString&) {
  return rt::failedWith<void>(refused("save"));
}
std::string NotYetCoreIdentity::xPub() {
  asked("xPub");
  return "";
}
std::string NotYetCoreIdentity::edPub() {
  asked("edPub");
  return "";
}
std::string NotYetCoreIdentity::onion() {
  asked("onion");
  return "";
}
Task<std::string> NotYetCoreIdentity::v4InviteQr() { return rt::failedWith<std::string>(refused("v4InviteQr")); }
std::string NotYetCoreIdentity::sessionInvite() {
  asked("sessionInvite");
  return "";
}
std::string NotYetCoreIdentity::pairBox() {
  asked("pairBox");
  return "";
}

// --- ChatListens ---------------------------------------------------------------------------
Task<std::optional<db::Db>> NotYetChatListens::ownerOf(const std::string&) {
  asked("ownerOf");
  return rt::ready(std::optional<db::Db>());
}
Task<bool> NotYetChatListens::isBlocked(db::Executor&, const std::string&) {
  asked("isBlocked");
  return rt::ready(true);
}
Task<bool> NotYetChatListens::blockedListens(db::Executor&, const std::string&) {
  asked("blockedListens");
  return rt::ready(false);
}
Task<std::optional<std::string>> NotYetChatListens::contactXPub(db::Executor&, const std::string&) {
  asked("contactXPub");
  return rt::ready(std::optional<std::string>());
}
Task<std::optional<std::string>> NotYetChatListens::peerXPubOf(const std::string&) {
  asked("peerXPubOf");
  return rt::ready(std::optional<std::string>());
}
Task<void> NotYetChatListens::setContactXPub(db::Executor&, const std::string&, const std::string&) {
  asked("setContactXPub");
  return rt::ready();
}
void NotYetChatListens::mapKeyToPeer(const std::string&, const std::string&) { asked("mapKeyToPeer"); }
void NotYetChatListens::listen(int, const std::string&, bool) { asked("listen"); }
std::optional<std::string> NotYetChatListens::chatInFront() {
  asked("chatInFront");
  return std::nullopt;
}
void NotYetChatListens::tellFirst() { asked("tellFirst"); }
void NotYetChatListens::retryFirsts() { asked("retryFirsts"); }
Task<void> NotYetChatListens::forgetAllFirst() {
  asked("forgetAllFirst");
  return rt::ready();
}
bool NotYetChatListens::firstContactLoaded() {
  asked("firstContactLoaded");
  return false;
}
Task<void> NotYetChatListens::listenFirstContact() {
  asked("listenFirstContact");
  return rt::ready();
}
Task<void> NotYetChatListens::forgetOnMove() {
  asked("forgetOnMove");
  return rt::ready();
}

// --- IdentityNotices -----------------------------------------------------------------------
Task<void> NotYetIdentityNotices::bootSignal() {
  asked("bootSignal");
  return rt::ready();
}
void NotYetIdentityNotices::notify() { asked("notify"); }
void NotYetIdentityNotices::report(const std::string&) { asked("report"); }
void NotYetIdentityNotices::trace(const std::string&) { asked("trace"); }
Task<std::optional<std::string>> NotYetIdentityNotices::peekSharedTextId() {
  asked("peekSharedTextId");
  return rt::ready(std::optional<std::string>());
}
void NotYetIdentityNotices::dropSharedText(const std::string&) { asked("dropSharedText"); }

// --- RestartSides --------------------------------------------------------------------------
Task<std::optional<db::Db>> NotYetRestartSides::openVault() {
  asked("openVault");
  return rt::ready(std::optional<db::Db>());
}
Task<bool> NotYetRestartSides::hidden(const std::string&) {
  asked("hidden");
  return rt::ready(false);
}
bool NotYetRestartSides::everydayHeld() {
  asked("everydayHeld");
  return true;  // not known: no round runs
}
void NotYetRestartSides::bumpChatRev(const std::string&) { asked("bumpChatRev"); }
void NotYetRestartSides::notify() { asked("notify"); }

// --- EnvelopeSends -------------------------------------------------------------------------
std::string NotYetEnvelopeSends::emptyEnvelope(std::int64_t) {
  asked("emptyEnvelope");
  return "wrem/1:{}";
}
Task<bool> NotYetEnvelopeSends::sendOne(const std::string&, const std::string&) {
  asked("sendOne");
  return rt::ready(false);  // not sent
}

}  // namespace velmo::signal

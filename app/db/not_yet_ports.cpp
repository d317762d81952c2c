#include "app/db/not_yet_ports.h"

#include "app/db/common.h"
#include "app/db/wrem_db.h"

namespace velmo::db {

Task<void> NotYetFileShredder::shred(std::string) {
  asked("shred");
  if (!told_.exchange(true)) note("shred: no shredder installed, files stay");
  return rt::ready();
}

Task<void> NotYetMediaFiles::namesAtOpen(Executor&, const WremContainer&, const std::string&) {
  asked("namesAtOpen");
  return rt::ready();
}
void NotYetMediaFiles::cancelSend(const std::string&) { asked("cancelSend"); }
void NotYetMediaFiles::sendSettled(const std::string&) { asked("sendSettled"); }
void NotYetMediaFiles::incomingDone(const std::string&) { asked("incomingDone"); }

std::optional<Blob> NotYetPhotoConverter::toSend(const Blob&) { throw refused("toSend"); }
Task<std::optional<Blob>> NotYetPhotoConverter::takeIn(Blob) {
  asked("takeIn");
  return rt::ready(std::optional<Blob>());
}

void NotYetNotices::clearMessage(const std::string&) { asked("clearMessage"); }

bool NotYetOwnDevices::noting() const {
  asked("noting");
  return false;
}
void NotYetOwnDevices::note(const std::string&, bool, const std::string&, const nlohmann::json&) { asked("note"); }
Task<void> NotYetOwnDevices::dropWaiting(Executor&, const Rows&) {
  asked("dropWaiting");
  return rt::ready();
}
Task<void> NotYetOwnDevices::goneRows(Executor&, const WremContainer&, const Rows&) {
  asked("goneRows");
  return rt::ready();
}
Task<void> NotYetOwnDevices::goneUpTo(Executor&, const WremContainer&, bool, const std::string&, bool) {
  asked("goneUpTo");
  return rt::ready();
}
bool NotYetOwnDevices::frameNames(const std::string&, bool, const std::string&) {
  asked("frameNames");
  return false;
}
bool NotYetOwnDevices::frameOfGroup(const std::string&, const std::string&) {
  asked("frameOfGroup");
  return false;
}

std::optional<std::string> NotYetEnvelopes::uidOf(const std::string&) {
  asked("uidOf");
  return std::nullopt;
}

bool NotYetContactGates::claimsDeveloperCard(const std::string&, const std::string&) {
  asked("claimsDeveloperCard");
  return false;
}
bool NotYetContactGates::developerBundle(const std::string&) {
  asked("developerBundle");
  return false;
}
Task<bool> NotYetContactGates::scamShieldOn(const WremContainer&) {
  asked("scamShieldOn");
  return rt::ready(true);
}

Task<void> NotYetTranslations::forgetChat(Executor&, const std::string&) {
  asked("forgetChat");
  return rt::ready();
}
void NotYetTranslations::forgetHeld(const std::string&) { asked("forgetHeld"); }

bool NotYetDeviceStates::knowsPins(const std::string&) {
  asked("knowsPins");
  return false;
}
std::optional<std::string> NotYetDeviceStates::pinnedKey(const std::string&, std::int64_t) {
  asked("pinnedKey");
  return std::nullopt;
}

Task<void> NotYetPeerSessions::inLane(const std::string&, std::function<Task<void>()> work) {
  asked("inLane");
  return work();
}
Task<std::optional<std::string>> NotYetPeerSessions::everydayKeyOf(const std::string&) {
  asked("everydayKeyOf");
  return rt::ready(std::optional<std::string>());
}

bool NotYetGroupNetwork::mainSessionServesZero() {
  asked("mainSessionServesZero");
  return false;
}
std::optional<InviteKeys> NotYetGroupNetwork::readInviteTimeless(const Blob&) {
  asked("readInviteTimeless");
  return std::nullopt;
}
Task<void> NotYetGroupNetwork::spendInvite(Executor&, const std::string&) {
  return rt::failedWith<void>(refused("spendInvite"));
}

Task<void> NotYetDrafts::sweep(WremDb&, std::int64_t) {
  asked("sweep");
  return rt::ready();
}
Task<void> NotYetDrafts::drop(WremDb& db, const std::string& chatId, bool group) {
  asked("drop");
  std::exception_ptr err;
  try {
    co_await db.dropDraftRow(chatId, group);
  } catch (...) {
    err = std::current_exception();
  }
  if (err) note("drafts: not dropped (" + errorType(err) + ")");
}

std::shared_ptr<FileShredder> notYetFileShredder() { return std::make_shared<NotYetFileShredder>(); }
std::shared_ptr<MediaFiles> notYetMediaFiles() { return std::make_shared<NotYetMediaFiles>(); }
std::shared_ptr<PhotoConverter> notYetPhotoConverter() { return std::make_shared<NotYetPhotoConverter>(); }
std::shared_ptr<Notices> notYetNotices() { return std::make_shared<NotYetNotices>(); }
std::shared_ptr<OwnDevices> notYetOwnDevices() { return std::make_shared<NotYetOwnDevices>(); }
std::shared_ptr<Envelopes> notYetEnvelopes() { return std::make_shared<NotYetEnvelopes>(); }
std::shared_ptr<ContactGates> notYetContactGates() { return std::make_shared<NotYetContactGates>(); }
std::shared_ptr<Translations> notYetTranslations() { return std::make_shared<NotYetTranslations>(); }
std::shared_ptr<DeviceStates> notYetDeviceStates() { return std::make_shared<NotYetDeviceStates>(); }
std::shared_ptr<PeerSessions> notYetPeerSessions() { return std::make_shared<NotYetPeerSessions>(); }
std::shared_ptr<GroupNetwork> notYetGroupNetwork() { return std::make_shared<NotYetGroupNetwork>(); }
std::shared_ptr<Drafts> notYetDrafts() { return std::make_shared<NotYetDrafts>(); }

}  // namespace velmo::db

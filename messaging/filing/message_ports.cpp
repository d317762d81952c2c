#include "messaging/filing/message_ports.h"

#include "app/db/wrem_db.h"
#include "l10n/l10n.h"
#include "messaging/not_yet_ports.h"

namespace velmo::messaging {

void fillNotYet(MessageFilingPorts& ports) {
  rt::fillEmpty<NotYetAppCore>(ports.core);
  rt::fillEmpty<NotYetFilingApp>(ports.app);
  rt::fillEmpty<NotYetFilingGroups>(ports.groups);
  rt::fillEmpty<NotYetFilingMedia>(ports.media);
  rt::fillEmpty<NotYetOwnGone>(ports.ownGone);
  rt::fillEmpty<NotYetFilingDevelopers>(ports.developers);
  rt::fillEmpty<NotYetFilingStickers>(ports.stickers);
  rt::fillEmpty<NotYetScamShield>(ports.shield);
}

// ---- groups: no roster fits its cap, no room file is taken, blocked seats are not known -------

std::vector<std::string> NotYetFilingGroups::members(const std::vector<std::string>&, bool) {
  asked("members");
  return {};
}
Task<bool> NotYetFilingGroups::fitsCap(std::string, std::int64_t, DbPtr) {
  asked("fitsCap");
  co_return false;
}
Task<std::map<std::string, std::string>> NotYetFilingGroups::seats(std::vector<StringPairs>, DbPtr, bool) {
  asked("seats");
  co_return std::map<std::string, std::string>{};
}
Task<std::set<std::string>> NotYetFilingGroups::keyBlockedSeats(std::vector<StringPairs>, bool) {
  return rt::failedWith<std::set<std::string>>(refused("keyBlockedSeats"));
}
Task<void> NotYetFilingGroups::dropGroup(std::string, DbPtr) {
  asked("dropGroup");
  co_return;
}
Task<void> NotYetFilingGroups::subscribeRoomMembers(std::string) {
  asked("subscribeRoomMembers");
  co_return;
}
Task<void> NotYetFilingGroups::roomLetIn(std::string, std::vector<std::string>, DbPtr) {
  asked("roomLetIn");
  co_return;
}
Task<void> NotYetFilingGroups::takeGroupShots(std::string, std::string, db::GroupShotsWord, DbPtr) {
  asked("takeGroupShots");
  co_return;
}
// An ordinary group's file is taken; a room's is not until the rooms decide.
Task<bool> NotYetFilingGroups::roomFileTaken(std::string, UnwrappedMessage message, DbPtr db, bool) {
  asked("roomFileTaken");
  if (!message.groupId) co_return true;
  std::optional<Row> row = co_await db->getGroup(*message.groupId);
  co_return row && (*row)["room_pub"].isNull();
}
Task<void> NotYetFilingGroups::wipeAgain(std::string, DbPtr) {
  asked("wipeAgain");
  co_return;
}

// ---- media: offers and files fail (the row says the attachment could not be kept) -------------

Task<DropPath> NotYetFilingMedia::dropArrived(std::string, UnwrappedMessage, DbPtr, bool, std::string) {
  asked("dropArrived");
  co_return DropPath(std::string());
}
Task<std::string> NotYetFilingMedia::saveSlices(DbPtr, std::string, std::int64_t, std::optional<std::string>) {
  return rt::failedWith<std::string>(refused("saveSlices"));
}
Task<std::string> NotYetFilingMedia::saveMediaBytes(std::string, DbPtr) {
  return rt::failedWith<std::string>(refused("saveMediaBytes"));
}
Task<std::string> NotYetFilingMedia::saveFileBytes(std::string, std::string, DbPtr) {
  return rt::failedWith<std::string>(refused("saveFileBytes"));
}
void NotYetFilingMedia::makeBlurSoon(const std::string&, DbPtr) { asked("makeBlurSoon"); }
void NotYetFilingMedia::incomingMediaDone(const std::string&) { asked("incomingMediaDone"); }
void NotYetFilingMedia::incomingMediaUpdate(const std::string&, std::int64_t, std::int64_t) {
  asked("incomingMediaUpdate");
}
Task<void> NotYetFilingMedia::takeOpus(std::string, UnwrappedMessage, DbPtr) {
  asked("takeOpus");
  co_return;
}
std::string NotYetFilingMedia::notifMediaLine(const std::optional<std::string>& fileName,
                                              const std::optional<std::string>& mediaPath) {
  asked("notifMediaLine");
  if (fileName && !fileName->empty()) return *fileName;
  if (mediaPath && !mediaPath->empty()) return loc::l10n().appPhoto();
  return std::string();
}

// ---- developers: no developer mode; every id and key may be the developers' ---------------------

bool NotYetFilingDevelopers::devMode() {
  asked("devMode");
  return false;
}
bool NotYetFilingDevelopers::devIdClaim(const std::string&) {
  asked("devIdClaim");
  return true;
}
bool NotYetFilingDevelopers::devKeyByXPub(const std::string&) {
  asked("devKeyByXPub");
  return true;
}
Task<void> NotYetFilingDevelopers::showSupportMessage(std::string, std::string, std::optional<std::string>,
                                                      std::string, std::string) {
  return rt::failedWith<void>(refused("showSupportMessage"));
}
Task<void> NotYetFilingDevelopers::ringSupport(std::string, bool) {
  return rt::failedWith<void>(refused("ringSupport"));
}

// ---- stickers: no library; a sticker stands as its text, else its label ----------------------

Task<std::shared_ptr<const StickerLibrary>> NotYetFilingStickers::load() {
  return rt::failedWith<std::shared_ptr<const StickerLibrary>>(refused("load"));
}
std::string NotYetFilingStickers::stickerText(const std::string&, const std::string& text, const StickerLibrary*) {
  asked("stickerText");
  if (text.find_first_not_of(" \t\r\n") != std::string::npos) return text;
  return loc::l10n().stickerLabel();
}

// ---- the application side: no reloads, locked, content hidden, no restore cut -----------------

Task<void> NotYetFilingApp::refreshContacts() {
  asked("refreshContacts");
  co_return;
}
Task<void> NotYetFilingApp::refreshGroups() {
  asked("refreshGroups");
  co_return;
}
Task<bool> NotYetFilingApp::shotsBlock(DbPtr, std::string) {
  asked("shotsBlock");
  co_return true;
}
bool NotYetFilingApp::locked() {
  asked("locked");
  return true;
}
std::optional<std::int64_t> NotYetFilingApp::restoreCut() {
  asked("restoreCut");
  return std::nullopt;
}

}  // namespace velmo::messaging

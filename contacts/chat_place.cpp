#include "contacts/chat_place.h"

#include <exception>

#include "app/db/common.h"
#include "app/db/wrem_db.h"

namespace velmo::contacts {

// ---- the stand-in ----

db::SessionPtr NotYetChatPlaceNeeds::session() {
  asked("session");
  return db::currentSession();
}
Task<void> NotYetChatPlaceNeeds::refreshContacts() {
  asked("refreshContacts");
  return rt::ready();
}
void NotYetChatPlaceNeeds::notifyListeners() { asked("notifyListeners"); }
bool NotYetChatPlaceNeeds::devMode() {
  asked("devMode");
  return false;
}
bool NotYetChatPlaceNeeds::isDevChat(const std::string&) {
  asked("isDevChat");
  return false;
}
Task<bool> NotYetChatPlaceNeeds::supportHas(std::string) {
  asked("supportHas");
  return rt::ready(false);
}
Task<bool> NotYetChatPlaceNeeds::supportWasFiled(std::string) {
  asked("supportWasFiled");
  return rt::ready(false);
}
Task<void> NotYetChatPlaceNeeds::supportFile(std::string) {
  return rt::failedTask<void>(std::make_exception_ptr(refused("supportFile")));
}
Task<void> NotYetChatPlaceNeeds::clearNotifications(std::string) {
  asked("clearNotifications");
  return rt::ready();
}
Task<void> NotYetChatPlaceNeeds::dropChatDraft(std::string) {
  asked("dropChatDraft");
  return rt::ready();
}
Task<std::set<std::string>> NotYetChatPlaceNeeds::hellosKeysOf(std::string) {
  asked("hellosKeysOf");
  return rt::ready(std::set<std::string>{});
}
Task<void> NotYetChatPlaceNeeds::dropHellos(std::set<std::string>) {
  asked("dropHellos");
  return rt::ready();
}
Task<void> NotYetChatPlaceNeeds::devForget(std::string) {
  asked("devForget");
  return rt::ready();
}
Task<void> NotYetChatPlaceNeeds::photoSweep() {
  asked("photoSweep");
  return rt::ready();
}
void NotYetChatPlaceNeeds::forgetPairSeen(const std::string&) { asked("forgetPairSeen"); }
void NotYetChatPlaceNeeds::ownPass() { asked("ownPass"); }
bool NotYetChatPlaceNeeds::vaultShut() {
  asked("vaultShut");
  return true;
}
bool NotYetChatPlaceNeeds::vaultCardOf(const std::string&) {
  asked("vaultCardOf");
  return true;
}

// ---- placement ----

ChatPlace::ChatPlace(std::shared_ptr<ChatPlaceNeeds> needs) : needs_(std::move(needs)) {}

Task<void> ChatPlace::archive(std::string id) {
  auto setting = needs_->session()->setArchived(id, true);
  co_await setting;
  auto refreshing = needs_->refreshContacts();
  co_await refreshing;
}

Task<void> ChatPlace::unarchive(std::string id) {
  auto setting = needs_->session()->setArchived(id, false);
  co_await setting;
  auto refreshing = needs_->refreshContacts();
  co_await refreshing;
}

Task<void> ChatPlace::mute(std::string id) {
  auto setting = needs_->session()->setMuted(id, true);
  co_await setting;
  auto refreshing = needs_->refreshContacts();
  co_await refreshing;
}

Task<void> ChatPlace::unmute(std::string id) {
  auto setting = needs_->session()->setMuted(id, false);
  co_await setting;
  auto refreshing = needs_->refreshContacts();
  co_await refreshing;
}

Task<bool> ChatPlace::movableToInbox(std::string id) {
  if (!needs_->devMode() || needs_->isDevChat(id)) co_return false;
  db::SessionPtr session = needs_->session();
  if (session->isHidden(id)) co_return false;
  auto inInbox = needs_->supportHas(id);
  const bool has = co_await inInbox;
  if (has) co_return false;
  auto accepting = session->isAccepted(id);
  const bool accepted = co_await accepting;
  if (!accepted) co_return false;
  bool viaDev = false;
  try {
    auto reading = session->ofPeer(id).hasViaDev(id);
    viaDev = co_await reading;
  } catch (...) {
    viaDev = false;  // a read error counts as none
  }
  if (viaDev) co_return true;
  auto filing = needs_->supportWasFiled(id);
  const bool filed = co_await filing;
  co_return filed;
}

Task<void> ChatPlace::moveToInbox(std::string id) {
  auto asking = movableToInbox(id);
  const bool movable = co_await asking;
  if (!movable) co_return;
  auto filing = needs_->supportFile(id);
  co_await filing;
  auto clearing = needs_->clearNotifications(id);
  co_await clearing;
  auto refreshing = needs_->refreshContacts();
  co_await refreshing;
}

Task<void> ChatPlace::deleteConversation(std::string id) {
  auto drafting = needs_->dropChatDraft(id);
  co_await drafting;
  auto keying = needs_->hellosKeysOf(id);
  std::set<std::string> keys = co_await keying;
  auto forgetting = needs_->devForget(id);
  co_await forgetting;
  db::SessionPtr session = needs_->session();
  auto deleting = session->deleteConversation(id);
  co_await deleting;
  std::exception_ptr err;
  try {
    auto photos = session->ofPeer(id).dropPhotosOf(id);
    co_await photos;
  } catch (...) {
    err = std::current_exception();
  }
  if (err) db::note("photo: not dropped with the chat (" + db::errorType(err) + ")");
  auto sweeping = needs_->photoSweep();
  co_await sweeping;
  needs_->forgetPairSeen(id);
  auto dropping = needs_->dropHellos(std::move(keys));
  co_await dropping;
  auto refreshing = needs_->refreshContacts();
  co_await refreshing;
  needs_->notifyListeners();
  needs_->ownPass();
}

bool ChatPlace::hiddenWhileShut(const std::string& id) { return needs_->vaultShut() && needs_->vaultCardOf(id); }

}  // namespace velmo::contacts

// Acting on one message of the chat: reactions, the reply quote, edits,
// unsending and stopping an upload. A change is drawn at once and stored
// right after; when storing fails the rows are read again, so the screen
// never keeps showing what storage does not hold.
#include <algorithm>

#include "messaging/wire/ids.h"
#include "runtime/error_type.h"
#include "screens/chat_screen_model.h"

namespace velmo::screens::chat {

namespace {

std::string actsTrimmed(const std::string& s) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t a = 0, b = s.size();
  while (a < b && isSpace(s[a])) ++a;
  while (b > a && isSpace(s[b - 1])) --b;
  return s.substr(a, b - a);
}

}  // namespace

const std::vector<std::string>& ChatModel::quickReactions() {
  static const std::vector<std::string> kQuick{"\u2764\uFE0F", "\U0001F44D", "\U0001F602",
                                              "\U0001F62E", "\U0001F622", "\U0001F525"};
  return kQuick;
}

void ChatModel::reloadAfterFailedStore(const char* what, const std::exception& e) {
  n_.trace(std::string(what) + " (" + rt::errorTypeName(e) + ")");
  if (mounted_) rt::detach(loadMessages(), "chat: reload");
}

Task<std::string> ChatModel::uidOf(MsgPtr row) {
  auto self = shared_from_this();
  if (row->msgUid) co_return *row->msgUid;
  const std::string uid = messaging::newMsgUid();
  auto s = n_.session();
  co_await s->assignUidIfMissing(open_.peerId, row->came(), uid);
  row->msgUid = uid;
  co_return uid;
}

MsgPtr ChatModel::heldNow(const MsgPtr& row, const std::string& uid) const {
  if (auto it = byUid.find(uid); it != byUid.end()) return it->second;
  for (const MsgPtr& r : messages)
    if (row->rowid && r->rowid == row->rowid) return r;
  return row;
}

Task<void> ChatModel::toggleReaction(MsgPtr row, std::string emoji) {
  auto self = shared_from_this();
  const bool blockedSomewhere = co_await n_.blockedAnywhere(open_.peerId);
  if (blockedSomewhere) co_return;
  std::string uid;
  try {
    uid = co_await uidOf(row);
  } catch (const std::exception& e) {
    reloadAfterFailedStore("chat: reaction not stored", e);
    co_return;
  }
  row = heldNow(row, uid);
  auto own = row->reactions.find("");
  const bool same = own != row->reactions.end() && own->second == emoji;
  if (same) {
    row->reactions.erase("");
  } else {
    row->reactions[""] = emoji;
  }
  rebuild();
  auto s = n_.session();
  try {
    Task<void> storing = same ? s->removeReaction(uid) : s->addReaction(uid, emoji);
    co_await storing;
  } catch (const std::exception& e) {
    reloadAfterFailedStore("chat: reaction not stored", e);
    co_return;
  }
  std::string told = same ? std::string() : emoji;
  co_await n_.reactInChat(open_.peerId, uid, std::move(told));
}

void ChatModel::replyWith(MsgPtr row) {
  if (!mounted_ || row->welcome || row->unreadable) return;
  quote = std::move(row);
  draftReplyTo.reset();
  rebuild();
}

Task<void> ChatModel::editMessage(MsgPtr row, std::string text) {
  auto self = shared_from_this();
  if (!row->out() || row->mediaPath || row->filePath || row->sticker || row->unreadable) co_return;
  const std::string trimmed = actsTrimmed(text);
  if (trimmed.empty() || trimmed == row->text) co_return;
  std::string uid;
  try {
    uid = co_await uidOf(row);
  } catch (const std::exception& e) {
    reloadAfterFailedStore("chat: edit not stored", e);
    co_return;
  }
  row = heldNow(row, uid);
  row->text = trimmed;
  row->edited = true;
  rebuild();
  auto s = n_.session();
  const db::ChatScope scope{.peer = open_.peerId};
  try {
    co_await s->editMessage(uid, trimmed, std::nullopt, scope);
  } catch (const std::exception& e) {
    reloadAfterFailedStore("chat: edit not stored", e);
    co_return;
  }
  co_await n_.editInChat(open_.peerId, uid, trimmed);
  n_.refreshContacts();
}

Task<void> ChatModel::withdraw(MsgPtr row, bool awaitFrame) {
  auto self = shared_from_this();
  const std::string uid = *row->msgUid;
  row = heldNow(row, uid);
  row->leaving = true;
  rebuild();
  co_await rt::sleepMs(kLeaveMs);
  co_await n_.takeDropBackOf(uid);
  auto s = n_.session();
  co_await s->deleteMessage(uid);
  if (mounted_) {
    messages.erase(std::remove_if(messages.begin(), messages.end(),
                                  [&](const MsgPtr& r) { return r == row || r->msgUid == uid; }),
                   messages.end());
    normalise();
    rebuild();
  }
  n_.refreshContacts();
  if (awaitFrame) {
    co_await n_.unsendInChat(open_.peerId, uid);
  } else {
    rt::detach(n_.unsendInChat(open_.peerId, uid), "chat: unsend frame");
  }
}

Task<void> ChatModel::unsendMessage(MsgPtr row) {
  if (!row->msgUid || !row->out()) return rt::ready();
  return withdraw(std::move(row), true);
}

Task<void> ChatModel::stopSending(MsgPtr row) {
  if (!row->msgUid || !row->out()) return rt::ready();
  n_.cancelMediaSend(*row->msgUid);
  return withdraw(std::move(row), false);
}

}  // namespace velmo::screens::chat

// The Session forwards of the block, chat setting, first-contact, outbox,
// group, room, poll and notification rows.
#include <algorithm>

#include "app/db/common.h"
#include "app/db/schema.h"
#include "app/db/session.h"

namespace velmo::db {

namespace {
std::optional<std::string_view> viewOf(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}
}  // namespace

// ---- blocks -------------------------------------------------------------------------------------

Task<void> Session::setBlocked(std::string_view idV, bool on) const {
  auto self = shared_from_this();
  const std::string id(idV);
  WremDb& home = ofPeer(id);
  co_await home.setBlocked(id, on);
  if (!on) co_return;
  const DbPtr others[] = {primary_, vault_};
  for (const DbPtr& d : others) {
    if (!d || d.get() == &home) continue;
    std::exception_ptr err;
    try {
      co_await d->lightBurnsFrom(id);
      co_await d->dropQueuedTo(id);
    } catch (...) {
      err = std::current_exception();
    }
    if (err) note("block: other container not lit (" + errorType(err) + ")");
  }
}

Task<std::vector<BlockedKey>> Session::blockedKeys() const {
  auto self = shared_from_this();
  auto keys = co_await primary_->blockedKeys();
  if (!vault_) co_return keys;
  auto more = co_await vault_->blockedKeys();
  std::map<std::string, std::int64_t> latest;
  const std::vector<BlockedKey>* lists[] = {&keys, &more};
  for (const auto* list : lists)
    for (auto& k : *list) {
      auto it = latest.find(k.x);
      if (it == latest.end() || k.at > it->second) latest[k.x] = k.at;
    }
  std::vector<BlockedKey> out;
  for (auto& [x, at] : latest) out.push_back(BlockedKey{at, x});
  std::stable_sort(out.begin(), out.end(), [](const BlockedKey& a, const BlockedKey& b) { return a.at > b.at; });
  co_return out;
}

Task<bool> Session::keyBlocked(std::string_view keyV) const {
  auto self = shared_from_this();
  const std::string key(keyV);
  if (co_await primary_->keyBlocked(key)) co_return true;
  if (!vault_) co_return false;
  co_return co_await vault_->keyBlocked(key);
}

Task<void> Session::unblockKey(std::string_view keyV) const {
  auto self = shared_from_this();
  const std::string key(keyV);
  co_await primary_->unblockKey(key);
  if (vault_) co_await vault_->unblockKey(key);
}

Task<std::set<std::string>> Session::heldPeers() const {
  auto self = shared_from_this();
  auto out = co_await primary_->heldPeers();
  if (vault_) {
    auto more = co_await vault_->heldPeers();
    out.insert(more.begin(), more.end());
  }
  co_return out;
}

// ---- chat settings --------------------------------------------------------------------------------

Task<void> Session::clearUnread(std::string_view idV) const {
  auto self = shared_from_this();
  const std::string id(idV);
  WremDb& db = ofPeer(id);
  co_await db.clearUnread(id);
  nlohmann::json body;
  body["t"] = nowMs();
  ownTell(db, "read", false, id, body);
}

Task<void> Session::clearGroupUnread(std::string_view groupV) const {
  auto self = shared_from_this();
  const std::string group(groupV);
  WremDb& db = ofGroup(group);
  co_await db.clearGroupUnread(group);
  nlohmann::json body;
  body["t"] = nowMs();
  ownTell(db, "read", true, group, body);
}

Task<std::optional<Blob>> Session::chatPhotoOf(std::string_view chatV, bool group) const {
  auto self = shared_from_this();
  const std::string chat(chatV);
  WremDb& db = group ? ofGroup(chat) : ofPeer(chat);
  auto row = co_await db.wallpaperRow(wallKey(chat, group));
  if (!row) co_return std::nullopt;
  co_return row->photo;
}

// ---- first contact and outbox ----------------------------------------------------------------------

Task<void> Session::keepOpenerWire(std::string_view uidV, std::string_view wireV) const {
  auto self = shared_from_this();
  const std::string uid(uidV), wire(wireV);
  WremDb* db = co_await ofUid(uid);
  co_await db->keepOpenerWire(uid, wire);
}

Task<void> Session::noteOpenerBoth(std::string_view uidV) const {
  auto self = shared_from_this();
  const std::string uid(uidV);
  WremDb* db = co_await ofUid(uid);
  co_await db->noteOpenerBoth(uid);
}

Task<void> Session::queueReaction(std::string_view uidV, std::string_view peerV, std::string_view emojiV) const {
  auto self = shared_from_this();
  const std::string uid(uidV), peer(peerV), emoji(emojiV);
  const std::optional<std::string_view> noGroup;
  const std::optional<std::string_view> hint(peer);
  WremDb* db = co_await ofUid(uid, noGroup, hint);
  co_await db->queueFrame(uid, "reaction", peer, emoji);
}

Task<void> Session::queueEdit(std::string_view uidV, std::string_view peerV, std::string_view textV) const {
  auto self = shared_from_this();
  const std::string uid(uidV), peer(peerV), text(textV);
  const std::optional<std::string_view> noGroup;
  const std::optional<std::string_view> hint(peer);
  WremDb* db = co_await ofUid(uid, noGroup, hint);
  co_await db->queueEdit(uid, peer, text);
}

Task<void> Session::queuePin(std::string_view uidV, std::string_view peerV, bool pinned) const {
  auto self = shared_from_this();
  const std::string uid(uidV), peer(peerV);
  const std::optional<std::string_view> noGroup;
  const std::optional<std::string_view> hint(peer);
  WremDb* db = co_await ofUid(uid, noGroup, hint);
  co_await db->queuePin(uid, peer, pinned);
}

Task<void> Session::markSent(std::string_view uidV, const ChatScope& scopeIn) const {
  auto self = shared_from_this();
  const std::string uid(uidV);
  const ChatScope scope = scopeIn;
  WremDb* db = co_await ofUid(uid, viewOf(scope.group), viewOf(scope.peer));
  co_await db->markSent(uid, scope);
}

Task<void> Session::holdBack(std::string_view uidV, const ChatScope& scopeIn) const {
  auto self = shared_from_this();
  const std::string uid(uidV);
  const ChatScope scope = scopeIn;
  WremDb* db = co_await ofUid(uid, viewOf(scope.group), viewOf(scope.peer));
  co_await db->holdBack(uid, scope);
}

Task<void> Session::sendAgain(std::string_view uidV, const ChatScope& scopeIn) const {
  auto self = shared_from_this();
  const std::string uid(uidV);
  const ChatScope scope = scopeIn;
  WremDb* db = co_await ofUid(uid, viewOf(scope.group), viewOf(scope.peer));
  co_await db->sendAgain(uid, scope);
}

Task<bool> Session::isSent(std::string_view uidV, const ChatScope& scopeIn) const {
  auto self = shared_from_this();
  const std::string uid(uidV);
  const ChatScope scope = scopeIn;
  WremDb* db = co_await ofUid(uid, viewOf(scope.group), viewOf(scope.peer));
  co_return co_await db->isSent(uid, scope);
}

Task<bool> Session::heldBack(std::string_view uidV, const ChatScope& scopeIn) const {
  auto self = shared_from_this();
  const std::string uid(uidV);
  const ChatScope scope = scopeIn;
  WremDb* db = co_await ofUid(uid, viewOf(scope.group), viewOf(scope.peer));
  co_return co_await db->heldBack(uid, scope);
}

Task<SendState> Session::sendState(std::string_view uidV, const ChatScope& scopeIn) const {
  auto self = shared_from_this();
  const std::string uid(uidV);
  const ChatScope scope = scopeIn;
  WremDb* db = co_await ofUid(uid, viewOf(scope.group), viewOf(scope.peer));
  co_return co_await db->sendState(uid, scope);
}

// ---- groups and polls -------------------------------------------------------------------------------

Task<Rows> Session::loadGroups() const {
  auto self = shared_from_this();
  auto first = co_await primary_->loadGroups();
  if (!vault_) co_return first;
  auto second = co_await vault_->loadGroups();
  auto a = own(*primary_, std::move(first), &Session::groupRow);
  auto b = own(*vault_, std::move(second), &Session::groupRow);
  co_return merge(a, b, "created_at", std::nullopt, true);
}

Task<std::optional<PollRow>> Session::pollRow(std::string_view uidV) const {
  auto self = shared_from_this();
  const std::string uid(uidV);
  WremDb* db = co_await ofUid(uid);
  co_return co_await db->pollRow(uid);
}

Task<std::optional<std::int64_t>> Session::pollVoteSeq(std::string_view uidV, std::string_view voterV) const {
  auto self = shared_from_this();
  const std::string uid(uidV), voter(voterV);
  WremDb* db = co_await ofUid(uid);
  co_return co_await db->pollVoteSeq(uid, voter);
}

Task<bool> Session::putPollVote(std::string_view uidV, std::string_view voterV, std::optional<std::string_view> groupV,
                                const std::vector<std::int64_t>& choicesIn, std::int64_t seq) const {
  auto self = shared_from_this();
  const std::string uid(uidV), voter(voterV);
  std::optional<std::string> group;
  if (groupV) group = std::string(*groupV);
  const std::vector<std::int64_t> choices = choicesIn;
  WremDb* db = co_await ofUid(uid, viewOf(group), std::nullopt);
  co_return co_await db->putPollVote(uid, voter, viewOf(group), choices, seq);
}

Task<void> Session::closePollRow(std::string_view uidV, const PollSpec& specIn,
                                 const std::map<std::string, std::vector<std::int64_t>>& finalIn,
                                 std::optional<std::string_view> groupV) const {
  auto self = shared_from_this();
  const std::string uid(uidV);
  const PollSpec spec = specIn;
  const auto finalVotes = finalIn;
  std::optional<std::string> group;
  if (groupV) group = std::string(*groupV);
  WremDb* db = co_await ofUid(uid, viewOf(group), std::nullopt);
  co_await db->closePollRow(uid, spec, finalVotes, viewOf(group));
}

Task<std::map<std::string, std::map<std::string, PollVote>>> Session::pollVotesFor(
    const std::vector<std::string>& uidsIn) const {
  auto self = shared_from_this();
  const std::vector<std::string> uids = uidsIn;
  auto out = co_await primary_->pollVotesFor(uids);
  if (!vault_) co_return out;
  auto more = co_await vault_->pollVotesFor(uids);
  for (auto& [uid, votes] : more) out[uid] = votes;
  co_return out;
}

// ---- notifications ------------------------------------------------------------------------------------

Task<std::set<std::string>> Session::notifTagsOf(std::string_view chatV) const {
  auto self = shared_from_this();
  const std::string chat(chatV);
  std::set<std::string> out;
  if (auto t = co_await primary_->notifTagOf(chat)) out.insert(*t);
  if (vault_ && vault_->isOpen())
    if (auto t = co_await vault_->notifTagOf(chat)) out.insert(*t);
  co_return out;
}

Task<std::optional<std::string>> Session::ringOf(std::int64_t id, std::string_view chatV) const {
  auto self = shared_from_this();
  const std::string chat(chatV);
  if (vault_ && vault_->isOpen())
    if (auto r = co_await vault_->ringOf(id, chat)) co_return r;
  co_return co_await primary_->ringOf(id, chat);
}

Task<std::optional<std::string>> Session::chatOfNotifTag(std::string_view tagV) const {
  auto self = shared_from_this();
  const std::string tag(tagV);
  if (vault_ && vault_->isOpen())
    if (auto c = co_await vault_->notifChatOf(tag)) co_return c;
  co_return co_await primary_->notifChatOf(tag);
}

Task<void> Session::forgetRings(std::optional<std::string_view> chatV, std::optional<std::string_view> uidV) const {
  auto self = shared_from_this();
  std::optional<std::string> chat, uid;
  if (chatV) chat = std::string(*chatV);
  if (uidV) uid = std::string(*uidV);
  co_await primary_->forgetRings(viewOf(chat), viewOf(uid));
  if (vault_) co_await vault_->forgetRings(viewOf(chat), viewOf(uid));
}

}  // namespace velmo::db

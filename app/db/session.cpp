#include "app/db/session.h"

#include "app/db/common.h"
#include "app/db/gone_rows.h"
#include "app/db/message_rules.h"
#include "app/db/ports.h"

namespace velmo::db {

namespace {
std::shared_ptr<const std::set<std::string>> emptySet() {
  static auto s = std::make_shared<const std::set<std::string>>();
  return s;
}
SessionPtr& current() {
  static auto* s = new SessionPtr();
  return *s;
}
}  // namespace

SessionPtr currentSession() {
  if (!current()) current() = Session::plain(liveDb());
  return current();
}
void setCurrentSession(SessionPtr s) { current() = std::move(s); }

Session::Session(DbPtr primary, DbPtr vault, std::shared_ptr<const std::set<std::string>> peers,
                 std::shared_ptr<const std::set<std::string>> groups)
    : primary_(std::move(primary)), vault_(std::move(vault)), hiddenPeers_(std::move(peers)),
      hiddenGroups_(std::move(groups)) {}

SessionPtr Session::plain(DbPtr primary) {
  return std::make_shared<const Session>(std::move(primary), nullptr, emptySet(), emptySet());
}

Task<SessionPtr> Session::withVault(DbPtr primary, DbPtr vault) {
  auto held = co_await vault->heldChats();
  bool stranger = false;
  for (auto& [id, accepted] : held.people) stranger = stranger || !accepted;
  std::set<std::string> primaryPeople;
  if (stranger) {
    auto p = co_await primary->heldChats();
    for (auto& [id, accepted] : p.people) primaryPeople.insert(id);
  }
  auto peers = std::make_shared<std::set<std::string>>();
  for (auto& [id, accepted] : held.people) {
    if (isDevId(id)) continue;
    if (!accepted && primaryPeople.count(id)) continue;
    peers->insert(id);
  }
  auto groups = std::make_shared<std::set<std::string>>(held.groups);
  co_return std::make_shared<const Session>(primary, vault, peers, groups);
}

WremDb& Session::ofPeer(std::string_view peer) const {
  if (vault_ && hiddenPeers_->count(std::string(peer))) return *vault_;
  return *primary_;
}
WremDb& Session::ofGroup(std::string_view group) const {
  if (vault_ && hiddenGroups_->count(std::string(group))) return *vault_;
  return *primary_;
}
WremDb& Session::ofChat(std::string_view chat) const {
  const std::string c(chat);
  if (vault_ && (hiddenPeers_->count(c) || hiddenGroups_->count(c))) return *vault_;
  return *primary_;
}
WremDb& Session::ofEither(std::optional<std::string_view> peer, std::optional<std::string_view> group) const {
  if (group && !group->empty()) return ofGroup(*group);
  return ofPeer(peer.value_or(""));
}
WremDb& Session::ofMessage(const Row& row) const {
  std::optional<std::string_view> g;
  if (row["group_id"].isText()) g = row["group_id"].text();
  return ofEither(row["peer_id"].text(), g);
}

Task<WremDb*> Session::ofUid(std::string_view uidV, std::optional<std::string_view> groupV,
                             std::optional<std::string_view> peerV) const {
  auto self = shared_from_this();
  const std::string uid(uidV);
  std::optional<std::string> group, peer;
  if (groupV) group = std::string(*groupV);
  if (peerV) peer = std::string(*peerV);
  if (!vault_) co_return primary_.get();
  if (co_await vault_->messageExists(uid)) co_return vault_.get();
  if (group && !group->empty()) co_return &ofGroup(*group);
  if (peer) co_return &ofPeer(*peer);
  co_return primary_.get();
}

bool Session::isHidden(std::string_view chat) const { return &ofChat(chat) == vault_.get() && vault_; }
std::string Session::chatKey(std::string_view chat) const { return ofChat(chat).container().chatKey(chat); }
std::string Session::folderOf(std::string_view chat) const { return ofChat(chat).container().madeFolder("media"); }
Task<Db> Session::chatDb(std::string_view chat) const { return ofChat(chat).open(); }
Task<Db> Session::settingsDb() const { return primary_->open(); }

Task<std::vector<Db>> Session::openDbs() const {
  auto self = shared_from_this();
  std::vector<Db> out;
  out.push_back(co_await primary_->open());
  if (vault_ && vault_->isOpen()) out.push_back(vault_->handleIfOpen());
  co_return out;
}

bool Session::tellsFrom(const WremDb& db) const {
  return ports().ownDevices->noting() && &db == primary_.get() && db.container().id == WremContainer::everyday().id;
}

void Session::ownTell(const WremDb& db, const std::string& kind, bool group, const std::string& id,
                      const nlohmann::json& body) const {
  if (!tellsFrom(db)) return;
  try {
    ports().ownDevices->note(kind, group, id, body);
  } catch (...) {
    note("own note: not told (" + errorType(std::current_exception()) + ")");
  }
}

Task<void> Session::deleteConversation(std::string_view idV) const {
  auto self = shared_from_this();
  const std::string id(idV);
  WremDb& db = ofPeer(id);
  co_await db.deleteConversation(id);
  auto translations = ports().translations;
  Db conn = co_await db.open();
  co_await translations->forgetChat(*conn, id);
  translations->forgetHeld(id);
}

Task<std::optional<Row>> Session::shownShieldFor(std::string_view idV) const {
  auto self = shared_from_this();
  const std::string id(idV);
  auto gates = ports().contacts;
  const bool on = co_await gates->scamShieldOn(primary_->container());
  if (!on) co_return std::nullopt;
  co_return co_await ofPeer(id).shieldFor(id);
}

Task<std::int64_t> Session::saveMessage(std::string_view peer, std::string_view direction, std::string_view text,
                                        std::optional<std::string_view> uid, std::optional<std::int64_t> writtenAt,
                                        const SaveMessage& optsIn) const {
  SaveMessage o = optsIn;
  o.groupId.reset();
  o.voiceDisguised = false;
  o.poll.reset();
  return ofPeer(peer).saveMessage(peer, direction, text, uid, writtenAt, o);
}

Task<bool> Session::saveInChat(std::string_view peerV, std::string_view expected, const SaveInChat& opts) const {
  auto self = shared_from_this();
  const std::string peer(peerV);
  if (chatKey(peer) != expected) co_return false;
  co_return co_await ofPeer(peer).saveInChat(peer, opts);
}

Task<bool> Session::saveInGroup(std::string_view ownV, std::string_view textV, std::string_view groupV,
                                const SaveInGroup& opts, std::optional<std::string_view> homeV) const {
  auto self = shared_from_this();
  const std::string own(ownV), text(textV), group(groupV);
  if (homeV && ofGroup(group).container().chatKey(group) != *homeV) co_return false;
  co_return co_await ofGroup(group).saveInGroup(own, text, group, opts);
}

Task<void> Session::addReaction(std::string_view uidV, std::string_view emojiV) const {
  auto self = shared_from_this();
  const std::string uid(uidV), emoji(emojiV);
  WremDb* db = co_await ofUid(uid);
  co_await db->addReaction(uid, "", emoji);
}

Task<void> Session::removeReaction(std::string_view uidV) const {
  auto self = shared_from_this();
  const std::string uid(uidV);
  WremDb* db = co_await ofUid(uid);
  co_await db->removeReaction(uid, "");
}

namespace {
std::optional<std::string_view> sv(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}
}  // namespace

Task<void> Session::editMessage(std::string_view uidV, std::string_view textV, std::optional<std::string_view> fromV,
                                ChatScope scope) const {
  auto self = shared_from_this();
  const std::string uid(uidV), text(textV);
  std::optional<std::string> from;
  if (fromV) from = std::string(*fromV);
  WremDb* db = co_await ofUid(uid, sv(scope.group), sv(scope.peer));
  co_await db->editMessage(uid, text, sv(from), scope);
}

Task<void> Session::setPinned(std::string_view uidV, bool pinned, std::optional<std::int64_t> at,
                              ChatScope scope) const {
  auto self = shared_from_this();
  const std::string uid(uidV);
  WremDb* db = co_await ofUid(uid, sv(scope.group), sv(scope.peer));
  co_await db->setPinned(uid, pinned, at, scope);
}

Task<void> Session::setSaved(std::string_view uidV, bool saved, ChatScope scope) const {
  auto self = shared_from_this();
  const std::string uid(uidV);
  WremDb* db = co_await ofUid(uid, sv(scope.group), sv(scope.peer));
  co_await db->setSaved(uid, saved, scope);
}

Task<std::optional<std::string>> Session::stickerOf(std::string_view uidV) const {
  auto self = shared_from_this();
  const std::string uid(uidV);
  WremDb* db = co_await ofUid(uid);
  co_return co_await db->stickerOf(uid);
}

Task<void> Session::setPowNonce(std::string_view uidV, std::int64_t nonce, std::optional<std::string_view> peerV) const {
  auto self = shared_from_this();
  const std::string uid(uidV);
  std::optional<std::string> peer;
  if (peerV) peer = std::string(*peerV);
  WremDb* db = co_await ofUid(uid, std::nullopt, sv(peer));
  co_await db->setPowNonce(uid, nonce, sv(peer));
}

Task<std::optional<std::int64_t>> Session::powNonceOf(std::string_view uidV,
                                                      std::optional<std::string_view> peerV) const {
  auto self = shared_from_this();
  const std::string uid(uidV);
  std::optional<std::string> peer;
  if (peerV) peer = std::string(*peerV);
  WremDb* db = co_await ofUid(uid, std::nullopt, sv(peer));
  co_return co_await db->powNonceOf(uid, sv(peer));
}

Task<std::optional<std::int64_t>> Session::lightBurn(std::string_view uidV) const {
  auto self = shared_from_this();
  const std::string uid(uidV);
  WremDb* db = co_await ofUid(uid);
  co_return co_await db->lightBurn(uid);
}

Task<std::int64_t> Session::setMsgBurnAt(std::string_view uidV, std::int64_t at) const {
  auto self = shared_from_this();
  const std::string uid(uidV);
  WremDb* db = co_await ofUid(uid);
  co_return co_await db->setMsgBurnAt(uid, at);
}

Task<void> Session::deleteMessage(std::string_view uidV, ChatScope scope) const {
  auto self = shared_from_this();
  const std::string uid(uidV);
  ports().media->cancelSend(uid);
  WremDb* db = co_await ofUid(uid, sv(scope.group), sv(scope.peer));
  std::optional<std::pair<std::string, std::optional<std::string>>> chat;
  if (tellsFrom(*db)) chat = co_await db->chatOf(uid);
  DeleteRows::Scope del;
  del.peer = scope.peer;
  del.group = scope.group;
  co_await db->deleteMessage(uid, del);
  if (chat) {
    const bool group = chat->second.has_value();
    ownTell(*db, "del", group, group ? *chat->second : chat->first, nlohmann::json{{"u", {uid}}});
  }
}

Task<void> Session::clearConversation(std::string_view peerV) const {
  auto self = shared_from_this();
  const std::string peer(peerV);
  WremDb& db = ofPeer(peer);
  co_await db.clearConversation(peer);
  ownTell(db, "clear", false, peer, nlohmann::json{{"t", nowMs()}});
}

Task<void> Session::clearGroupConversation(std::string_view groupV, bool noteGone) const {
  auto self = shared_from_this();
  const std::string group(groupV);
  WremDb& db = ofGroup(group);
  co_await db.clearGroupConversation(group, noteGone);
  ownTell(db, "clear", true, group, nlohmann::json{{"t", nowMs()}});
}

Task<std::int64_t> Session::deleteAllNotes() const {
  auto self = shared_from_this();
  WremDb& db = ofPeer("_notes_self_");
  auto n = co_await db.deleteAllOf("_notes_self_");
  ownTell(db, "clear", false, "_notes_self_", nlohmann::json{{"t", nowMs()}});
  co_return n;
}

Task<std::map<std::string, std::int64_t>> Session::lightReadBurns(std::string_view chatV,
                                                                  const std::vector<std::string>& uids) const {
  auto self = shared_from_this();
  const std::string chat(chatV);
  WremDb& db = ofChat(chat);
  auto lit = co_await db.lightReadBurns(uids);
  if (!lit.empty() && tellsFrom(db)) {
    Db conn = co_await db.open();
    Args a{chat};
    auto g = co_await conn->query("SELECT 1 FROM groups WHERE group_id = ? LIMIT 1", a);
    nlohmann::json b = nlohmann::json::object();
    for (auto& [u, at] : lit) b[u] = at;
    ownTell(db, "lit", !g.empty(), chat, nlohmann::json{{"b", b}});
  }
  co_return lit;
}

// ---- merged reads ----------------------------------------------------------------------

Rows Session::merge(const Rows& first, const Rows& second, const std::string& key, std::optional<std::size_t> limit,
                    bool newestFirst) {
  auto keyOf = [&key](const Row& r) -> std::int64_t {
    const Value* v = r.find(key);
    if ((!v || v->isNull()) && key == "written_at") v = r.find("sent_at");
    return v ? v->intOr(0) : 0;
  };
  Rows out;
  std::size_t i = 0, j = 0;
  while (i < first.size() || j < second.size()) {
    if (limit && out.size() >= *limit) break;
    if (j >= second.size()) {
      out.push_back(first[i++]);
    } else if (i >= first.size()) {
      out.push_back(second[j++]);
    } else {
      const auto a = keyOf(first[i]), b = keyOf(second[j]);
      const bool takeFirst = newestFirst ? a >= b : a <= b;
      out.push_back(takeFirst ? first[i++] : second[j++]);
    }
  }
  return out;
}

Rows Session::own(const WremDb& db, Rows rows, WremDb& (Session::*test)(const Row&) const) const {
  Rows out;
  for (auto& r : rows)
    if (&(this->*test)(r) == &db) out.push_back(std::move(r));
  return out;
}

Task<Rows> Session::contacts() const {
  auto self = shared_from_this();
  auto a = co_await primary_->contacts();
  if (!vault_) co_return a;
  auto b = co_await vault_->contacts();
  co_return merge(own(*primary_, std::move(a), &Session::personRow), own(*vault_, std::move(b), &Session::personRow),
                  "last_seen", std::nullopt);
}

Task<Rows> Session::requestsInbox() const {
  auto self = shared_from_this();
  auto a = co_await primary_->requestsInbox();
  if (!vault_) co_return a;
  auto b = co_await vault_->requestsInbox();
  co_return merge(own(*primary_, std::move(a), &Session::personRow), own(*vault_, std::move(b), &Session::personRow),
                  "last_seen", std::nullopt);
}

Task<std::int64_t> Session::pendingRequestCount() const {
  auto self = shared_from_this();
  if (!vault_) co_return co_await primary_->pendingRequestCount();
  auto rows = co_await requestsInbox();
  co_return static_cast<std::int64_t>(rows.size());
}

Task<Rows> Session::savedMessages() const {
  auto self = shared_from_this();
  auto a = co_await primary_->savedMessages();
  if (!vault_) co_return a;
  auto b = co_await vault_->savedMessages();
  co_return merge(own(*primary_, std::move(a), &Session::ofMessage), own(*vault_, std::move(b), &Session::ofMessage),
                  "written_at", 500);
}

Task<Rows> Session::searchMessages(std::optional<std::string> match, SearchKind kind) const {
  auto self = shared_from_this();
  auto a = co_await primary_->searchMessages(match, kind);
  if (!vault_) co_return a;
  auto b = co_await vault_->searchMessages(match, kind);
  co_return merge(own(*primary_, std::move(a), &Session::ofMessage), own(*vault_, std::move(b), &Session::ofMessage),
                  "written_at", 300);
}

Task<Rows> Session::vouchesFor(std::string_view peerV) const {
  auto self = shared_from_this();
  const std::string peer(peerV);
  auto a = co_await primary_->vouchesFor(peer);
  if (!vault_) co_return a;
  auto b = co_await vault_->vouchesFor(peer);
  auto merged = merge(a, b, "created_at", std::nullopt, false);
  std::set<std::string> seen;
  Rows out;
  for (auto& r : merged)
    if (seen.insert(r["voucher_id"].text()).second) out.push_back(std::move(r));
  co_return out;
}

Task<std::map<std::string, Row>> Session::lastMessages() const {
  auto self = shared_from_this();
  auto a = co_await primary_->lastMessages();
  if (!vault_) co_return a;
  auto b = co_await vault_->lastMessages();
  std::map<std::string, Row> out;
  for (auto& [peer, row] : a)
    if (&ofPeer(peer) == primary_.get()) out.emplace(peer, row);
  for (auto& [peer, row] : b)
    if (&ofPeer(peer) == vault_.get()) out.emplace(peer, row);
  co_return out;
}

Task<bool> Session::messageExists(std::string_view uidV) const {
  auto self = shared_from_this();
  const std::string uid(uidV);
  // The await stands alone: this compiler mishandles one inside && (a double free).
  if (vault_) {
    const bool there = co_await vault_->messageExists(uid);
    if (there) co_return true;
  }
  co_return co_await primary_->messageExists(uid);
}

Task<std::map<std::string, std::vector<Reaction>>> Session::loadReactionsFor(
    const std::vector<std::string>& uidsIn) const {
  auto self = shared_from_this();
  const std::vector<std::string> uids = uidsIn;
  auto a = co_await primary_->loadReactionsFor(uids);
  if (!vault_) co_return a;
  auto b = co_await vault_->loadReactionsFor(uids);
  for (auto& [k, v] : b) a[k] = v;
  co_return a;
}

Task<std::set<std::string>> Session::blockedIds() const {
  auto self = shared_from_this();
  Db p = co_await primary_->open();
  auto out = co_await blockedIn(*p);
  if (vault_) {
    Db v = co_await vault_->open();
    auto more = co_await blockedIn(*v);
    out.insert(more.begin(), more.end());
  }
  co_return out;
}

Task<void> Session::purgeExpiredBurns() const {
  auto self = shared_from_this();
  BlockedSource blocked = [self]() { return self->blockedIds(); };
  co_await primary_->purgeExpiredBurns(blocked);
  if (vault_) co_await vault_->purgeExpiredBurns(blocked);
}

}  // namespace velmo::db

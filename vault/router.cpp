#include "vault/router.h"

#include <algorithm>

#include "app/db/common.h"
#include "app/db/wrem_db.h"
#include "runtime/clock.h"
#include "runtime/encoding.h"
#include "vault/notes.h"

namespace velmo::vault {
namespace {

std::int64_t now() { return rt::appClock().nowMs(); }

bool hasMoveList(const OJson& card) {
  return card.is_object() && (card.contains("mv") || card.contains("bk"));
}

bool isOrphan(const OJson& card) {
  if (!card.is_object()) return false;
  auto g = card.find("g");
  return g != card.end() && g->is_number() && g->get<double>() == 1.0;
}

std::vector<std::string> textsOf(const OJson& list) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (const auto& e : list) {
    if (e.is_string()) out.push_back(e.get<std::string>());
  }
  return out;
}

std::vector<RouterCard> memberCards(const OJson& card) {
  std::vector<RouterCard> out;
  if (!card.is_object()) return out;
  auto m = card.find("m");
  if (m == card.end() || !m->is_array()) return out;
  for (const auto& e : *m) {
    if (auto c = RouterCard::fromJson(e)) out.push_back(std::move(*c));
  }
  return out;
}

}  // namespace

std::string markKeyText(const std::string& key) {
  std::size_t a = 0;
  std::size_t b = key.size();
  while (a < b && std::isspace(static_cast<unsigned char>(key[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(key[b - 1]))) --b;
  std::string out = key.substr(a, b - a);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

VaultRouter::VaultRouter(SqlRouterStore store, std::shared_ptr<VaultSeal> sealer, std::int64_t maxEntries,
                         std::int64_t maxBytes)
    : store_(std::move(store)), sealer_(std::move(sealer)), maxEntries_(maxEntries), maxBytes_(maxBytes) {}

Task<void> VaultRouter::load() {
  db::Rows rows = co_await store_.hidden();
  std::map<std::string, RouterCard> peers;
  std::map<std::string, std::vector<RouterCard>> groups;
  std::set<std::string> droppedPeers, droppedGroups, keyMarks, tombMarks, orphanKeys, orphanTombs;
  std::vector<PendingMove> moves;
  for (const auto& r : rows) {
    const std::string id = r["chat_id"].text();
    const std::string kind = r["kind"].text();
    const OJson card = readCard(r["card"].asText());
    if ((kind == "peer" || kind == "group") && card.is_object()) {
      if (card.contains("mv") || card.contains("bk")) {
        const bool into = card.contains("mv");
        moves.push_back({id, kind == "group", textsOf(card[into ? "mv" : "bk"]), into});
      }
    }
    if (kind == "peer") {
      if (auto c = RouterCard::fromJson(card, id)) peers.emplace(id, std::move(*c));
    } else if (kind == "group") {
      groups[id] = memberCards(card);
    } else if (kind == "gone") {
      (isOrphan(card) ? droppedGroups : droppedPeers).insert(id);
    } else if (kind == "key" && id.size() >= 4) {
      keyMarks.insert(id.substr(4));
      if (isOrphan(card)) orphanKeys.insert(id.substr(4));
    } else if (kind == "tomb" && id.size() >= 5) {
      tombMarks.insert(id.substr(5));
      if (isOrphan(card)) orphanTombs.insert(id.substr(5));
    }
  }
  auto pub = co_await store_.meta("pub");
  const std::int64_t waiting = co_await store_.inboxCount();
  // Only now is the memory replaced, in one step.
  peers_ = std::move(peers);
  groups_ = std::move(groups);
  members_.clear();
  for (const auto& [gid, cards] : groups_) {
    for (const auto& c : cards) members_.emplace(c.id, c);
  }
  droppedPeers_ = std::move(droppedPeers);
  droppedGroups_ = std::move(droppedGroups);
  keyMarks_ = std::move(keyMarks);
  tombMarks_ = std::move(tombMarks);
  orphanKeys_ = std::move(orphanKeys);
  orphanTombs_ = std::move(orphanTombs);
  moves_ = std::move(moves);
  vaultPub_ = std::move(pub);
  sealedWaiting_ = sealedWaiting_ || waiting > 0;
  loaded_ = true;
}

RouteTo VaultRouter::route(const std::string& peer, std::optional<std::string> group, const HiddenTest& hidden,
                           bool vaultOpen) const {
  if (group && group->empty()) group.reset();
  if (!group && droppedPeers_.count(peer)) return RouteTo::dropped;
  if (group && droppedGroups_.count(*group)) return RouteTo::dropped;
  const bool known = group ? groups_.count(*group) != 0 : (peers_.count(peer) || members_.count(peer));
  if (!known) {
    const bool isHidden = vaultOpen && hidden && hidden(group ? *group : peer);
    if (!isHidden) return RouteTo::everyday;
  }
  if (!vaultOpen || sealedWaiting_) return RouteTo::sealed;
  return RouteTo::vault;
}

bool VaultRouter::keeps(const std::string& id) const {
  return peers_.count(id) || members_.count(id) || droppedPeers_.count(id);
}

const RouterCard* VaultRouter::cardOf(const std::string& id) const {
  if (auto it = peers_.find(id); it != peers_.end()) return &it->second;
  if (auto it = members_.find(id); it != members_.end()) return &it->second;
  return nullptr;
}

bool VaultRouter::blocks(const std::string& id) const {
  const auto* c = cardOf(id);
  return c && c->blocked;
}

bool VaultRouter::keyBlocked(const std::string& key) const { return keyMarks_.count(markKeyText(key)) != 0; }

bool VaultRouter::hidesKey(const std::string& key) const {
  if (key.empty()) return false;
  for (const auto& [id, c] : members_) {
    if (c.xpub == key) return true;
  }
  for (const auto& [id, c] : peers_) {
    if (c.xpub == key) return true;
  }
  return false;
}

std::map<std::string, std::string> VaultRouter::listenFor() const {
  std::map<std::string, std::string> out;
  const std::int64_t cut = now() - kListenBlockedMs;
  auto add = [&](const RouterCard& c) {
    if (c.xpub.empty()) return;
    if (c.blocked && c.blockFrom && *c.blockFrom <= cut) return;
    out[c.xpub] = c.id;
  };
  for (const auto& [id, c] : members_) add(c);
  for (const auto& [id, c] : peers_) add(c);
  return out;
}

std::map<std::string, HiddenDevices> VaultRouter::hiddenDevices() const {
  std::map<std::string, HiddenDevices> out;
  for (const auto& [id, c] : peers_) {
    if (c.devices) out.emplace(id, *c.devices);
  }
  return out;
}

std::vector<ChatRef> VaultRouter::hiddenChats() const {
  std::vector<ChatRef> out;
  for (const auto& [id, c] : peers_) out.push_back({id, false});
  for (const auto& [id, cards] : groups_) out.push_back({id, true});
  return out;
}

std::set<std::string> VaultRouter::ids() const {
  std::set<std::string> out;
  for (const auto& [id, c] : peers_) out.insert(id);
  for (const auto& [id, c] : members_) out.insert(id);
  out.insert(droppedPeers_.begin(), droppedPeers_.end());
  return out;
}

std::optional<std::string> VaultRouter::hiddenByIdentity(const std::string& identityKey) const {
  for (const auto& [id, c] : peers_) {
    if (c.devices && c.devices->identityKey == identityKey) return id;
  }
  return std::nullopt;
}

bool VaultRouter::marksUnread() const {
  for (const auto& [id, c] : peers_) {
    if (!c.complete) return true;
  }
  for (const auto& [id, c] : members_) {
    if (!c.complete) return true;
  }
  return false;
}

bool VaultRouter::keyBlockedUnseen(const std::string& key, bool vaultOpen) const {
  const std::string k = markKeyText(key);
  if (orphanKeys_.count(k)) return true;
  if (vaultOpen) return false;
  return keyMarks_.count(k) != 0;
}

Task<std::map<std::string, db::Row>> VaultRouter::rowsById() {
  db::Rows rows = co_await store_.hidden();
  std::map<std::string, db::Row> out;
  for (auto& r : rows) {
    std::string id = r["chat_id"].text();
    out.emplace(std::move(id), std::move(r));
  }
  co_return out;
}

Task<void> VaultRouter::start(std::string pub) {
  co_await store_.putMeta("pub", std::move(pub));
  co_await load();
}

Task<void> VaultRouter::retire() {
  co_await store_.putMeta("pub", std::nullopt);
  co_await store_.inboxClear();
  db::Rows rows = co_await store_.hidden();
  for (const auto& r : rows) {
    const std::string kind = r["kind"].text();
    if ((kind == "key" || kind == "tomb") && !isOrphan(readCard(r["card"].asText()))) {
      co_await store_.deleteHidden(r["chat_id"].text());
    }
  }
  co_await store_.putMeta("seats_gone", std::nullopt);
  co_await store_.putMeta("tombs_gone", std::nullopt);
  sealedWaiting_ = false;
  co_await load();
}

Task<void> VaultRouter::forget() {
  db::Rows rows = co_await store_.hidden();
  std::vector<std::string> gone;
  const std::int64_t t = now();
  const std::string groupGone = OJson{{"g", 1}}.dump();
  for (const auto& r : rows) {
    const std::string kind = r["kind"].text();
    const std::string id = r["chat_id"].text();
    if (kind == "peer") {
      gone.push_back(id);
    } else if (kind == "group") {
      for (const auto& m : memberCards(readCard(r["card"].asText()))) gone.push_back(m.id);
      co_await store_.putHidden(id, "gone", groupGone, t);
    }
  }
  for (const auto& id : gone) co_await store_.putHidden(id, "gone", "{}", t);
  co_await store_.putMeta("pub", std::nullopt);
  co_await store_.inboxClear();
  for (const auto& r : rows) {
    const std::string kind = r["kind"].text();
    if (kind == "key") {
      co_await store_.putHidden(r["chat_id"].text(), "key", groupGone, r["at"].intOr(t));
    } else if (kind == "tomb") {
      co_await store_.deleteHidden(r["chat_id"].text());
    }
  }
  co_await store_.putMeta("seats_gone", std::nullopt);
  co_await store_.putMeta("tombs_gone", std::nullopt);
  sealedWaiting_ = false;
  co_await load();
}

Task<void> VaultRouter::recard(std::map<std::string, std::pair<std::string, std::string>> cards) {
  auto present = co_await rowsById();
  const std::int64_t t = now();
  for (const auto& [id, kc] : cards) {
    const auto& [kind, card] = kc;
    auto it = present.find(id);
    if (it != present.end()) {
      const OJson was = readCard(it->second["card"].asText());
      if (hasMoveList(was)) continue;
      if (it->second["kind"].text() == kind && it->second["card"].text() == card) continue;
      const std::int64_t at = it->second["kind"].text() == kind ? it->second["at"].intOr(t) : t;
      co_await store_.putHidden(id, kind, card, at);
    } else {
      co_await store_.putHidden(id, kind, card, t);
    }
  }
  for (const auto& [id, kc] : cards) {
    if (kc.first != "group") continue;
    for (const auto& m : memberCards(readCard(kc.second))) {
      auto it = present.find(m.id);
      if (it == present.end() || it->second["kind"].text() != "gone") continue;
      if (isOrphan(readCard(it->second["card"].asText()))) continue;
      co_await store_.deleteHidden(m.id);
    }
  }
  co_await load();
}

Task<void> VaultRouter::unlist(std::vector<std::string> ids) {
  for (const auto& id : ids) co_await store_.deleteHidden(id);
  co_await load();
}

Task<void> VaultRouter::flag(std::string chatId, std::optional<std::string> list, std::vector<std::string> paths) {
  auto rows = co_await rowsById();
  auto it = rows.find(chatId);
  if (it != rows.end()) {
    const OJson card = readCard(it->second["card"].asText());
    if (card.is_object()) {
      OJson copy = card;
      copy.erase("mv");
      copy.erase("bk");
      if (list) copy[*list] = paths;
      co_await store_.putHidden(chatId, it->second["kind"].text(), copy.dump(), it->second["at"].intOr(now()));
    }
  }
  co_await load();
}

Task<void> VaultRouter::mark(std::string chatId, std::string kind, bool on) {
  if (on) {
    co_await store_.putHidden(chatId, kind, "{}", now());
  } else {
    auto rows = co_await rowsById();
    auto it = rows.find(chatId);
    if (it != rows.end() && !isOrphan(readCard(it->second["card"].asText()))) co_await store_.deleteHidden(chatId);
  }
  co_await load();
}

Task<void> VaultRouter::markKey(std::string key, bool on) {
  std::string id = "key:" + markKeyText(key);
  co_await mark(std::move(id), "key", on);
}

Task<void> VaultRouter::markTomb(std::string peer, bool on) {
  std::string id = "tomb:" + peer;
  co_await mark(std::move(id), "tomb", on);
}

Task<void> VaultRouter::remark(std::vector<std::string> keys, std::vector<std::string> peers) {
  std::map<std::string, std::string> wanted;
  for (const auto& k : keys) wanted["key:" + markKeyText(k)] = "key";
  for (const auto& p : peers) wanted["tomb:" + p] = "tomb";
  db::Rows rows = co_await store_.hidden();
  std::set<std::string> stay;
  for (const auto& r : rows) {
    const std::string kind = r["kind"].text();
    if (kind != "key" && kind != "tomb") continue;
    const std::string id = r["chat_id"].text();
    const bool orphan = isOrphan(readCard(r["card"].asText()));
    const bool want = wanted.count(id) != 0;
    if (orphan && !want) continue;  // stays, not wanted: left as it is
    if (!orphan && want) {
      stay.insert(id);
    } else if (!orphan && !want) {
      co_await store_.deleteHidden(id);
    }
  }
  const std::int64_t t = now();
  for (const auto& [id, kind] : wanted) {
    if (!stay.count(id)) co_await store_.putHidden(id, kind, "{}", t);
  }
  co_await load();
}

Task<void> VaultRouter::queueTombGone(std::string peer) {
  auto list = co_await tombsGone();
  if (std::find(list.begin(), list.end(), peer) != list.end()) co_return;
  list.push_back(peer);
  std::string text = OJson(list).dump();
  co_await store_.putMeta("tombs_gone", std::move(text));
}

Task<std::vector<std::string>> VaultRouter::tombsGone() {
  auto v = co_await store_.meta("tombs_gone");
  co_return textsOf(readCard(v));
}

Task<void> VaultRouter::clearTombsGone() { co_await store_.putMeta("tombs_gone", std::nullopt); }

Task<void> VaultRouter::queueSeatGone(std::string peer, std::string key) {
  auto list = co_await seatsGone();
  const std::pair<std::string, std::string> pair{peer, key};
  if (std::find(list.begin(), list.end(), pair) != list.end()) co_return;
  list.push_back(pair);
  OJson out = OJson::array();
  for (const auto& [p, k] : list) out.push_back(OJson::array({p, k}));
  std::string text = out.dump();
  co_await store_.putMeta("seats_gone", std::move(text));
}

Task<std::vector<std::pair<std::string, std::string>>> VaultRouter::seatsGone() {
  auto v = co_await store_.meta("seats_gone");
  const OJson j = readCard(v);
  std::vector<std::pair<std::string, std::string>> out;
  if (!j.is_array()) co_return out;
  for (const auto& e : j) {
    if (e.is_array() && e.size() == 2 && e[0].is_string() && e[1].is_string()) {
      out.emplace_back(e[0].get<std::string>(), e[1].get<std::string>());
    }
  }
  co_return out;
}

Task<void> VaultRouter::clearSeatsGone() { co_await store_.putMeta("seats_gone", std::nullopt); }

// --- The sealed inbox -----------------------------------------------------------------

Task<bool> VaultRouter::seal(Unsealed record, std::optional<std::string> uid, std::optional<std::int64_t> part,
                             bool keep) {
  if (!vaultPub_) co_return false;
  std::string json = sealedRecordJson(record);
  std::string b64 = rt::toBase64(rt::bytesOf(json));
  rt::secureZero(json);
  std::string key = *vaultPub_;
  auto sealing = sealer_->seal(std::move(key), std::move(b64));
  auto sealed = co_await sealing;
  if (!sealed) co_return false;
  auto bytes = rt::fromBase64(*sealed);
  if (!bytes) co_return false;
  std::optional<std::int64_t> column = part;
  if (record.blockedDrop) {
    column = -1;
  } else if (keep) {
    column = -2;
  }
  co_await store_.inboxAdd(uid, column, std::move(*bytes), record.at);
  ++sealCount_;
  sealedWaiting_ = true;
  co_return co_await trim();
}

Task<bool> VaultRouter::trim() {
  std::vector<InboxSize> rows = co_await store_.inboxSizes();
  if (rows.empty()) co_return false;
  if (rows.back().bytes > maxBytes_) {
    co_await store_.inboxDelete(rows.back().id);
    co_return false;
  }
  std::int64_t count = static_cast<std::int64_t>(rows.size());
  std::int64_t total = 0;
  for (const auto& r : rows) total += r.bytes;
  auto within = [&] { return count <= maxEntries_ && total <= maxBytes_; };
  std::vector<const InboxSize*> markers;
  std::vector<const InboxSize*> keeps;
  std::vector<const InboxSize*> ordinary;
  for (const auto& r : rows) {
    if (r.part == -1) {
      markers.push_back(&r);
    } else if (r.part == -2) {
      keeps.push_back(&r);
    } else {
      ordinary.push_back(&r);
    }
  }
  std::int64_t n = static_cast<std::int64_t>(markers.size());
  for (const auto* m : markers) {
    if (!(count > maxEntries_ || total > maxBytes_ || n > kInboxMaxMarkers)) break;
    co_await store_.inboxDelete(m->id);
    --count;
    total -= m->bytes;
    --n;
  }
  // The newest keep entries are protected; older ones are evicted as ordinary ones.
  const std::size_t unprotected = keeps.size() > static_cast<std::size_t>(kInboxKeptLongest)
                                      ? keeps.size() - static_cast<std::size_t>(kInboxKeptLongest)
                                      : 0;
  std::vector<const InboxSize*> order = ordinary;
  order.insert(order.end(), keeps.begin(), keeps.begin() + static_cast<std::ptrdiff_t>(unprotected));
  std::sort(order.begin(), order.end(), [](const InboxSize* a, const InboxSize* b) { return a->id < b->id; });
  order.insert(order.end(), keeps.begin() + static_cast<std::ptrdiff_t>(unprotected), keeps.end());
  for (const auto* r : order) {
    if (within()) co_return true;
    co_await store_.inboxDelete(r->id);
    --count;
    total -= r->bytes;
  }
  co_return true;
}

Task<std::vector<std::pair<std::int64_t, std::optional<Unsealed>>>> VaultRouter::openOldest(rt::SecureString key,
                                                                                            std::int64_t after) {
  const std::int64_t before = sealCount_;
  db::Rows rows = co_await store_.inboxOldest(after);
  std::vector<std::pair<std::int64_t, std::optional<Unsealed>>> out;
  if (rows.empty()) {
    if (sealCount_ == before) sealedWaiting_ = false;
    co_return out;
  }
  std::vector<std::string> items;
  items.reserve(rows.size());
  for (const auto& r : rows) {
    const db::Blob* b = r["sealed"].blob();
    items.push_back(b ? rt::toBase64(*b) : std::string());
  }
  auto opening = sealer_->openMany(std::move(key), std::move(items));
  auto opened = co_await opening;
  if (opened.size() != rows.size()) throw db::StateError("vault open: count");
  for (std::size_t i = 0; i < rows.size(); ++i) out.emplace_back(rows[i]["id"].intOr(0), unsealedOf(opened[i]));
  co_return out;
}

Task<std::optional<rt::SecureString>> VaultRouter::sealKeyIn(SqlRouterStore store) {
  auto v = co_await store.meta("priv");
  if (!v) co_return std::nullopt;
  co_return rt::SecureString::takeFrom(*v);
}

// --- The process-wide router ---------------------------------------------------------------

namespace {
std::unique_ptr<VaultRouter>& routerSlot() {
  static std::unique_ptr<VaultRouter> r;
  return r;
}
std::unique_ptr<VaultRouter> makeLiveRouter() {
  return std::make_unique<VaultRouter>(SqlRouterStore([] { return db::liveDb()->open(); }),
                                       std::make_shared<EngineSeal>());
}
}  // namespace

VaultRouter& vaultRouter() {
  auto& r = routerSlot();
  if (!r) r = makeLiveRouter();
  return *r;
}

void resetVaultRouterForTesting() { routerSlot() = makeLiveRouter(); }

// --- Scrubbing a database copy -------------------------------------------------------------------

namespace {
constexpr std::size_t kChunk = 400;

Task<void> deleteIn(db::Transaction& tx, std::string sqlHead, const std::vector<std::string>& ids,
                    std::optional<std::string> failure) {
  for (std::size_t start = 0; start < ids.size(); start += kChunk) {
    const std::size_t end = std::min(ids.size(), start + kChunk);
    std::string marks;
    db::Args args;
    for (std::size_t i = start; i < end; ++i) {
      if (!marks.empty()) marks += ", ";
      marks += "?";
      args.emplace_back(ids[i]);
    }
    std::string sql = sqlHead + "(" + marks + ")";
    if (!failure) {
      co_await tx.update(sql, args);
      continue;
    }
    std::exception_ptr err;
    try {
      co_await tx.update(sql, args);
    } catch (...) {
      err = std::current_exception();
    }
    if (err) {
      note(*failure + errType(err) + ")");
      co_return;
    }
  }
}
}  // namespace

Task<std::set<std::string>> scrubHidden(Db handle) {
  VaultRouter router(SqlRouterStore::over(handle), std::make_shared<NoSeal>());
  co_await router.load();
  const std::set<std::string> scrubbed = router.ids();
  std::vector<std::string> ids(scrubbed.begin(), scrubbed.end());
  std::vector<std::string> chats;
  for (const auto& c : router.hiddenChats()) chats.push_back(c.group ? "group:" + c.id : c.id);
  co_await handle->execute("PRAGMA secure_delete = 1");
  co_await handle->transaction([&](db::Transaction& tx) -> Task<void> {
    const db::Args none;
    const db::Args seq{std::string("vault_inbox")};
    co_await tx.update("DELETE FROM hidden_chats", none);
    co_await tx.update("DELETE FROM vault_meta", none);
    co_await tx.update("DELETE FROM vault_inbox", none);
    co_await tx.update("DELETE FROM sqlite_sequence WHERE name = ?", seq);
    co_await deleteIn(tx, "DELETE FROM sessions WHERE address IN ", ids, std::nullopt);
    co_await deleteIn(tx, "DELETE FROM peer_identities WHERE address IN ", ids, std::nullopt);
    co_await deleteIn(tx, "DELETE FROM pq_restarts WHERE peer IN ", ids, "scrub: no pq restarts (");
    co_await deleteIn(tx, "DELETE FROM drafts WHERE chat IN ", chats, "scrub: no drafts (");
  });
  co_return scrubbed;
}

}  // namespace velmo::vault

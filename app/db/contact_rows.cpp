#include "app/db/contact_rows.h"

#include <nlohmann/json.hpp>

#include "app/db/common.h"
#include "app/db/message_rules.h"
#include "app/db/migrations.h"
#include "app/db/ports.h"
#include "app/db/new_ids.h"
#include "app/db/wrem_db.h"
#include "runtime/encoding.h"

namespace velmo::db {

namespace {
std::string lowerTrim(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  std::string out(s.substr(a, b - a));
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}
std::string trimmed(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return std::string(s.substr(a, b - a));
}
std::optional<std::string> opt(std::optional<std::string_view> v) {
  if (!v) return std::nullopt;
  return std::string(*v);
}

// The identity key inside a key bundle (base64 of JSON whose identityKey is
// base64 of the key), as hex.
std::optional<std::string> bundleKeyHex(const std::string& bundle) {
  auto raw = rt::fromBase64(bundle);
  if (!raw) return std::nullopt;
  try {
    auto j = nlohmann::json::parse(std::string(raw->begin(), raw->end()));
    if (!j.is_object() || !j.contains("identityKey") || !j["identityKey"].is_string()) return std::nullopt;
    auto key = rt::fromBase64(j["identityKey"].get<std::string>());
    if (!key || key->empty()) return std::nullopt;
    return keyHex(*key);
  } catch (...) {
    return std::nullopt;
  }
}
}  // namespace

Blob hexBytes(std::string_view text) {
  Blob out;
  auto h = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    int a = h(text[i]), b = h(text[i + 1]);
    if (a < 0 || b < 0) throw FormatError("FormatException: not hexadecimal");
    out.push_back(static_cast<std::uint8_t>(a * 16 + b));
  }
  return out;
}

Task<std::optional<std::string>> heldKeyHexIn(Executor& ex, std::string_view peerView,
                                              const std::optional<std::string>& xpubIn,
                                              const IdentitySource* source) {
  const std::string peer(peerView);
  std::optional<std::string> xpub = xpubIn;
  const bool dev = isDevId(peer);
  if (!dev && source && *source) {
    auto asking = (*source)(peer);
    auto ans = co_await asking;
    if (ans && !ans->empty()) co_return lowerTrim(*ans);
  }
  {
    Args a{peer};
    auto rows = co_await ex.query(
        "SELECT identity_key FROM peer_identities WHERE address = ? ORDER BY ident LIMIT 1", a);
    if (!rows.empty()) {
      if (auto b = rows[0]["identity_key"].blob(); b && !b->empty()) co_return keyHex(*b);
    }
  }
  std::optional<std::string> bundle;
  if (!xpub) {
    Args a{peer};
    auto rows = co_await ex.query("SELECT xpub, peer_bundle FROM contacts WHERE wrem_id = ?", a);
    if (!rows.empty()) {
      xpub = rows[0]["xpub"].asText();
      bundle = rows[0]["peer_bundle"].asText();
    }
  } else if (!dev) {
    Args a{peer};
    auto rows = co_await ex.query("SELECT peer_bundle FROM contacts WHERE wrem_id = ?", a);
    if (!rows.empty()) bundle = rows[0]["peer_bundle"].asText();
  }
  if (xpub) {
    auto x = lowerTrim(*xpub);
    if (!x.empty()) co_return x;
  }
  if (!dev && bundle) {
    if (auto k = bundleKeyHex(*bundle)) co_return *k;
  }
  co_return std::nullopt;
}

Task<Rows> verifiedNowIn(Executor& ex, Rows rows, std::string_view idColumnView, const IdentitySource* source) {
  const std::string idColumn(idColumnView);
  for (auto& r : rows) {
    if (r["verified"].intOr(0) != 1) continue;
    auto id = r[idColumn].asText();
    if (!id) continue;
    auto xp = r.has("xpub") ? r["xpub"].asText() : std::nullopt;
    auto held = co_await heldKeyHexIn(ex, *id, xp, source);
    const std::string vk = lowerTrim(r["verified_key"].text());
    if (!held || *held == "unread" || *held != vk) r.set("verified", 0);
  }
  co_return rows;
}

Task<std::optional<std::int64_t>> healHoldOf(Executor& ex, std::string_view peerView) {
  const std::string peer(peerView);
  try {
    Args a{peer};
    auto rows = co_await ex.query("SELECT kind FROM heal_lines WHERE peer = ? AND held = 1 ORDER BY at DESC LIMIT 1", a);
    if (rows.empty()) co_return std::nullopt;
    co_return rows[0]["kind"].asInt();
  } catch (...) {
    // A hold that cannot be read counts as no hold.
  }
  co_return std::nullopt;
}

Task<void> dropHealHold(Executor& ex, std::string_view peerView) {
  const std::string peer(peerView);
  try {
    Args a{peer};
    co_await ex.execute("UPDATE heal_lines SET held = 0 WHERE peer = ? AND held = 1", a);
  } catch (...) {
    note("heal: hold not dropped (" + errorType(std::current_exception()) + ")");
  }
}

Task<std::vector<HealLine>> healLinesOf(Executor& ex, std::string_view peerView) {
  const std::string peer(peerView);
  std::vector<HealLine> out;
  try {
    Args a{peer};
    auto rows = co_await ex.query("SELECT at, kind FROM heal_lines WHERE peer = ? ORDER BY at", a);
    for (auto& r : rows) out.push_back({r["at"].intOr(0), r["kind"].intOr(0)});
  } catch (...) {
    out.clear();
  }
  co_return out;
}

Task<bool> keyHeldIn(Executor& ex, std::string_view peerView, const IdentitySource* source, bool heal) {
  const std::string peer(peerView);
  if (isDevId(peer)) co_return false;
  Args a{peer};
  auto rows = co_await ex.query("SELECT verified_key, xpub FROM contacts WHERE wrem_id = ?", a);
  if (!rows.empty()) {
    const std::string vk = lowerTrim(rows[0]["verified_key"].text());
    if (!vk.empty()) {
      auto xp = rows[0]["xpub"].asText();
      auto held = co_await heldKeyHexIn(ex, peer, xp, source);
      if (held && *held != vk) co_return true;
    }
  }
  if (heal) {
    auto hold = co_await healHoldOf(ex, peer);
    co_return hold.has_value();
  }
  co_return false;
}

Task<bool> markVerifiedIn(Executor& ex, std::string_view peerView, bool on, const IdentitySource* source,
                          std::string_view keyView) {
  const std::string peer(peerView);
  const std::string key = lowerTrim(keyView);
  if (!on) {
    Args a{peer};
    co_await ex.execute("UPDATE contacts SET verified = 0, verified_key = NULL WHERE wrem_id = ?", a);
    co_return true;
  }
  const std::optional<std::string> noXpub;
  auto held = co_await heldKeyHexIn(ex, peer, noXpub, source);
  if (!held || *held != key) co_return false;
  Args before{peer};
  auto old = co_await ex.query("SELECT verified, key_changed FROM contacts WHERE wrem_id = ?", before);
  Args a{key, peer};
  co_await ex.execute("UPDATE contacts SET verified = 1, verified_key = ?, key_changed = 0 WHERE wrem_id = ?", a);
  auto again = co_await heldKeyHexIn(ex, peer, noXpub, source);
  if (again && *again == key) co_return true;
  if (again && *again == "unread" && !old.empty()) {
    Args b{old[0]["verified"].intOr(0), old[0]["key_changed"].intOr(0), peer};
    co_await ex.execute("UPDATE contacts SET verified = ?, key_changed = ? WHERE wrem_id = ?", b);
  } else {
    Args b{peer};
    co_await ex.execute("UPDATE contacts SET verified = 0, key_changed = 1 WHERE wrem_id = ?", b);
  }
  co_return false;
}

Task<std::string> notifTagIn(Executor& ex, std::string_view chatView) {
  const std::string chat(chatView);
  auto have = co_await notifTagOfIn(ex, chat);
  if (have) co_return *have;
  Args a{chat, newNotifTag()};
  co_await ex.execute("INSERT OR IGNORE INTO notif_tags (chat, tag) VALUES (?, ?)", a);
  auto now = co_await notifTagOfIn(ex, chat);
  co_return now.value_or("");
}

Task<std::optional<std::string>> notifTagOfIn(Executor& ex, std::string_view chatView) {
  const std::string chat(chatView);
  Args a{chat};
  auto rows = co_await ex.query("SELECT tag FROM notif_tags WHERE chat = ?", a);
  if (rows.empty()) co_return std::nullopt;
  co_return rows[0]["tag"].asText();
}

Task<bool> droppedIn(Executor& ex, std::string_view peer, std::string_view uid) {
  Args a{std::string(peer), std::string(uid)};
  auto rows = co_await ex.query("SELECT 1 FROM blocked_drops WHERE peer_id = ? AND uid = ? LIMIT 1", a);
  co_return !rows.empty();
}

Task<std::int64_t> noteBlockedDropIn(Executor& ex, std::string_view peerView, std::string_view uid,
                                     std::int64_t now, std::int64_t lastPrune) {
  const std::string peer(peerView);
  Args a{peer, std::string(uid), now};
  co_await ex.execute("INSERT OR REPLACE INTO blocked_drops (peer_id, uid, at) VALUES (?, ?, ?)", a);
  Args k{peer, 2000};
  co_await ex.execute(
      "DELETE FROM blocked_drops WHERE peer_id = ?1 AND rowid NOT IN (SELECT rowid FROM blocked_drops "
      "WHERE peer_id = ?1 ORDER BY at DESC, rowid DESC LIMIT ?2)",
      k);
  if (now - lastPrune < 86'400'000) co_return lastPrune;
  Args old{now - 5'184'000'000LL};
  co_await ex.execute("DELETE FROM blocked_drops WHERE at < ?", old);
  co_return now;
}

Task<std::optional<std::string>> atmosphereOf(Executor& ex, std::string_view peer) {
  Args a{std::string(peer)};
  auto rows = co_await ex.query("SELECT atmosphere FROM contacts WHERE wrem_id = ?", a);
  if (rows.empty()) co_return std::nullopt;
  co_return rows[0]["atmosphere"].asText();
}

Task<std::set<std::string>> supportIdsIn(Executor& ex) {
  std::set<std::string> out;
  std::exception_ptr err;
  try {
    auto rows = co_await ex.query("SELECT wrem_id FROM support_chats WHERE state != 'out'");
    for (auto& r : rows) out.insert(r["wrem_id"].text());
  } catch (...) {
    err = std::current_exception();
  }
  if (err) {
    note("support: " + errorType(err));
    out.clear();
  }
  co_return out;
}

// ---- the mixin -------------------------------------------------------------------------

const IdentitySource* ContactRows::identitySource() const {
  static const IdentitySource vaultSource = [](const std::string& peer) -> Task<std::optional<std::string>> {
    return ports().sessions->everydayKeyOf(peer);
  };
  return db_.container().id == WremContainer::vault().id ? &vaultSource : nullptr;
}

Task<void> ContactRows::inLane(std::string_view peerView, std::function<Task<void>()> work) {
  const std::string peer(peerView);
  if (!isDevId(peer)) {
    auto sessions = ports().sessions;
    auto t = sessions->inLane(peer, std::move(work));
    co_await t;
  } else {
    auto t = work();
    co_await t;
  }
}

Task<void> ContactRows::upsertContact(std::string_view idV, std::string_view onionV, std::string_view xpubV,
                                      int accepted, bool owe) {
  const std::string id(idV), onion(onionV), xpub(xpubV);
  if (ports().contacts->claimsDeveloperCard(id, xpub)) co_return;
  Db db = co_await open();
  Args q{id};
  auto rows = co_await db->query("SELECT xpub, blocked, accepted, archived FROM contacts WHERE wrem_id = ?", q);
  const std::int64_t now = nowMs();
  if (rows.empty()) {
    Args a{id, onion, xpub, now, now, accepted, accepted == 0 ? 3 : 0, owe && accepted == 1 ? 1 : 0};
    co_await db->execute(
        "INSERT INTO contacts (wrem_id, onion, xpub, first_seen, last_seen, accepted, name_check, ack_owed) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        a);
    co_await claimContactKeys(*db, id);
    co_return;
  }
  const Row& r = rows[0];
  const std::string stored = r["xpub"].text();
  const bool changed = !stored.empty() && !xpub.empty() && stored != xpub;
  if (r["blocked"].intOr(0) == 1) {
    if (changed) {
      Args a{id};
      co_await db->execute("UPDATE contacts SET key_changed = 1, verified = 0 WHERE wrem_id = ?", a);
    }
    co_return;
  }
  const std::int64_t acc = accepted == 1 ? 1 : r["accepted"].intOr(1);
  const bool parked = r["archived"].intOr(0) == 1 && r["accepted"].intOr(1) == 0;
  std::string sql = "UPDATE contacts SET last_seen = ?, accepted = ?";
  Args a{now, acc};
  // An arrival that carries no onion address leaves the known one in place.
  if (!onion.empty()) {
    sql += ", onion = ?";
    a.push_back(onion);
  }
  // A key only replaces a stored one when the arrival carries one.
  if (!xpub.empty()) {
    sql += ", xpub = ?";
    a.push_back(xpub);
  }
  if (owe && acc == 1) sql += ", ack_owed = 1";
  if (parked) sql += ", archived = 0";
  if (changed) sql += ", key_changed = 1, verified = 0";
  sql += " WHERE wrem_id = ?";
  a.push_back(id);
  co_await db->execute(sql, a);
  co_await claimContactKeys(*db, id);
}

Task<void> ContactRows::upsertContactStub(std::string_view idV, std::string_view onionV, std::string_view xpubV) {
  const std::string id(idV), onion(onionV), xpub(xpubV);
  if (ports().contacts->claimsDeveloperCard(id, xpub)) co_return;
  Db db = co_await open();
  Args q{id};
  auto rows = co_await db->query("SELECT 1 FROM contacts WHERE wrem_id = ?", q);
  if (!rows.empty()) co_return;
  const std::int64_t now = nowMs();
  Args a{id, onion, xpub, now, now};
  co_await db->execute(
      "INSERT OR IGNORE INTO contacts (wrem_id, onion, xpub, first_seen, last_seen, back_paired, accepted, "
      "name_check) VALUES (?, ?, ?, ?, ?, 0, 0, 3)",
      a);
  co_await claimContactKeys(*db, id);
}

Task<void> ContactRows::setContactXPub(std::string_view idV, std::string_view xpubV) {
  const std::string id(idV), xpub(xpubV);
  if (ports().contacts->claimsDeveloperCard(id, xpub)) co_return;
  Db db = co_await open();
  Args a{xpub, id};
  co_await db->execute("UPDATE contacts SET xpub = ? WHERE wrem_id = ?", a);
  co_await claimContactKeys(*db, id);
}

Task<void> ContactRows::fillOnion(std::string_view idV, std::string_view onionV) {
  Args a{std::string(onionV), std::string(idV)};
  Db db = co_await open();
  co_await db->execute("UPDATE contacts SET onion = ? WHERE wrem_id = ? AND accepted = 1 AND onion = ''", a);
}

Task<void> ContactRows::setPeerBundle(std::string_view idV, std::string_view bundleV) {
  const std::string id(idV), bundle(bundleV);
  if (isDevId(id)) co_return;
  if (ports().contacts->developerBundle(bundle)) co_return;
  Db db = co_await open();
  Args a{bundle, id};
  co_await db->execute("UPDATE contacts SET peer_bundle = ? WHERE wrem_id = ?", a);
}

namespace {
Task<void> setColumn(Task<Db> opening, std::string sql, Args a) {
  Db db = co_await opening;
  co_await db->execute(sql, a);
}
}  // namespace

Task<void> ContactRows::setNickname(std::string_view id, std::optional<std::string_view> name) {
  Value v;
  if (name) {
    auto t = trimmed(*name);
    if (!t.empty()) v = t;
  }
  return setColumn(open(), "UPDATE contacts SET nickname = ? WHERE wrem_id = ?", Args{v, std::string(id)});
}
Task<void> ContactRows::setNote(std::string_view id, std::optional<std::string_view> n) {
  return setColumn(open(), "UPDATE contacts SET note = ? WHERE wrem_id = ?", Args{opt(n), std::string(id)});
}
Task<void> ContactRows::setContactAvatar(std::string_view id, std::optional<std::int64_t> avatar) {
  return setColumn(open(), "UPDATE contacts SET avatar = ? WHERE wrem_id = ?", Args{avatar, std::string(id)});
}
Task<void> ContactRows::setContactBadge(std::string_view id, std::optional<std::string_view> badge) {
  return setColumn(open(), "UPDATE contacts SET supporter_badge = ? WHERE wrem_id = ?",
                   Args{opt(badge), std::string(id)});
}
Task<void> ContactRows::setNameCheck(std::string_view id, std::int64_t value) {
  return setColumn(open(), "UPDATE contacts SET name_check = ? WHERE wrem_id = ?", Args{value, std::string(id)});
}
Task<void> ContactRows::setArchived(std::string_view id, bool on) {
  return setColumn(open(), "UPDATE contacts SET archived = ? WHERE wrem_id = ?", Args{on, std::string(id)});
}
Task<void> ContactRows::setMuted(std::string_view id, bool on) {
  return setColumn(open(), "UPDATE contacts SET muted = ? WHERE wrem_id = ?", Args{on, std::string(id)});
}
Task<void> ContactRows::setContactPinned(std::string_view id, bool on) {
  return setColumn(open(), "UPDATE contacts SET pinned = ? WHERE wrem_id = ?", Args{on, std::string(id)});
}
Task<void> ContactRows::markBackPaired(std::string_view id) {
  return setColumn(open(), "UPDATE contacts SET back_paired = 1 WHERE wrem_id = ?", Args{std::string(id)});
}
Task<void> ContactRows::setPowNonce(std::string_view uid, std::int64_t nonce, std::optional<std::string_view> peer) {
  if (peer) {
    return setColumn(open(), "UPDATE messages SET pow_nonce = ? WHERE msg_uid = ? AND peer_id = ? AND group_id IS NULL",
                     Args{nonce, std::string(uid), std::string(*peer)});
  }
  return setColumn(open(), "UPDATE messages SET pow_nonce = ? WHERE msg_uid = ?", Args{nonce, std::string(uid)});
}

Task<std::optional<std::int64_t>> ContactRows::powNonceOf(std::string_view uidV, std::optional<std::string_view> peer) {
  const std::string uid(uidV);
  auto p = opt(peer);
  Db db = co_await open();
  Rows rows;
  if (p) {
    Args a{uid, *p};
    rows = co_await db->query(
        "SELECT pow_nonce FROM messages WHERE msg_uid = ? AND peer_id = ? AND group_id IS NULL LIMIT 1", a);
  } else {
    Args a{uid};
    rows = co_await db->query("SELECT pow_nonce FROM messages WHERE msg_uid = ? LIMIT 1", a);
  }
  if (rows.empty()) co_return std::nullopt;
  co_return rows[0]["pow_nonce"].asInt();
}

Task<void> ContactRows::setKeyChanged(std::string_view idV, bool changed) {
  const std::string id(idV);
  if (isDevId(id)) co_return;
  Db db = co_await open();
  auto work = [db, id, changed]() -> Task<void> {
    Args a{changed, id};
    return db->execute("UPDATE contacts SET key_changed = ? WHERE wrem_id = ?", a);
  };
  co_await inLane(id, work);
}

Task<void> ContactRows::acceptNewKey(std::string_view idV) {
  const std::string id(idV);
  Db db = co_await open();
  auto work = [db, id]() -> Task<void> {
    Args a{id};
    return db->execute("UPDATE contacts SET verified = 0, verified_key = NULL, key_changed = 0 WHERE wrem_id = ?", a);
  };
  co_await inLane(id, work);
}

Task<bool> ContactRows::setVerified(std::string_view idV, bool on, std::string_view keyV) {
  const std::string id(idV), key(keyV);
  Db db = co_await open();
  auto result = std::make_shared<bool>(false);
  const IdentitySource* src = identitySource();
  auto work = [db, id, on, key, src, result]() -> Task<void> {
    auto marking = markVerifiedIn(*db, id, on, src, key);
    return marking.then([result](bool ok) { *result = ok; });
  };
  co_await inLane(id, work);
  co_return *result;
}

namespace {
Task<bool> flag(Task<Db> opening, std::string sql, Args a) {
  Db db = co_await opening;
  auto rows = co_await db->query(sql, a);
  co_return !rows.empty() && rows[0].columns()[0].second.intOr(0) == 1;
}
Task<bool> exists(Task<Db> opening, std::string sql, Args a) {
  Db db = co_await opening;
  auto rows = co_await db->query(sql, a);
  co_return !rows.empty();
}
}  // namespace

Task<bool> ContactRows::keyChanged(std::string_view id) {
  return flag(open(), "SELECT key_changed FROM contacts WHERE wrem_id = ?", Args{std::string(id)});
}

Task<bool> ContactRows::isVerified(std::string_view id) {
  auto getting = getContact(id);
  return getting.then([](std::optional<Row> r) { return r && (*r)["verified"].intOr(0) == 1; });
}

Task<std::optional<std::string>> ContactRows::heldKey(std::string_view idV) {
  const std::string id(idV);
  Db db = co_await open();
  const std::optional<std::string> none;
  auto held = co_await heldKeyHexIn(*db, id, none, identitySource());
  if (held && *held == "unread") co_return std::nullopt;
  co_return held;
}

Task<bool> ContactRows::keyHeld(std::string_view idV) {
  const std::string id(idV);
  Db db = co_await open();
  co_return co_await keyHeldIn(*db, id, identitySource(), true);
}

Task<std::optional<std::int64_t>> ContactRows::healHold(std::string_view idV) {
  const std::string id(idV);
  Db db = co_await open();
  if (co_await keyHeldIn(*db, id, identitySource(), false)) co_return std::nullopt;
  co_return co_await healHoldOf(*db, id);
}

Task<void> ContactRows::releaseHealHold(std::string_view idV) {
  const std::string id(idV);
  Db db = co_await open();
  co_await dropHealHold(*db, id);
}

Task<std::vector<HealLine>> ContactRows::healLines(std::string_view idV) {
  const std::string id(idV);
  Db db = co_await open();
  co_return co_await healLinesOf(*db, id);
}

Task<void> ContactRows::setAckOwed(std::string_view id, bool owed) {
  if (owed) {
    return setColumn(open(), "UPDATE contacts SET ack_owed = 1 WHERE wrem_id = ? AND accepted = 1 AND blocked = 0",
                     Args{std::string(id)});
  }
  return setColumn(open(), "UPDATE contacts SET ack_owed = 0 WHERE wrem_id = ?", Args{std::string(id)});
}

Task<bool> ContactRows::isAckOwed(std::string_view id) {
  return flag(open(), "SELECT ack_owed FROM contacts WHERE wrem_id = ? AND accepted = 1 AND blocked = 0",
              Args{std::string(id)});
}

Task<std::vector<std::string>> ContactRows::ackOwed() {
  Db db = co_await open();
  auto rows = co_await db->query("SELECT wrem_id FROM contacts WHERE ack_owed = 1 AND accepted = 1 AND blocked = 0");
  std::vector<std::string> out;
  for (auto& r : rows) out.push_back(r["wrem_id"].text());
  co_return out;
}

Task<void> ContactRows::loseAck(std::string_view id) {
  return setColumn(open(), "UPDATE contacts SET ack_owed = 2 WHERE wrem_id = ? AND ack_owed = 1",
                   Args{std::string(id)});
}

Task<bool> ContactRows::ackLost(std::string_view id) {
  return exists(open(),
                "SELECT 1 FROM contacts WHERE wrem_id = ? AND ack_owed = 2 AND accepted = 1 AND blocked = 0",
                Args{std::string(id)});
}

Task<bool> ContactRows::retryAck(std::string_view idV) {
  Args a{std::string(idV)};
  Db db = co_await open();
  auto n = co_await db->update(
      "UPDATE contacts SET ack_owed = 1 WHERE wrem_id = ? AND ack_owed = 2 AND accepted = 1 AND blocked = 0", a);
  co_return n > 0;
}

Task<std::optional<Row>> ContactRows::getContact(std::string_view idV) {
  Args a{std::string(idV)};
  Db db = co_await open();
  auto rows = co_await db->query("SELECT * FROM contacts WHERE wrem_id = ?", a);
  if (rows.empty()) co_return std::nullopt;
  auto shown = co_await verifiedNowIn(*db, std::move(rows), "wrem_id", identitySource());
  co_return shown[0];
}

Task<Rows> ContactRows::contacts() {
  Db db = co_await open();
  auto rows = co_await db->query("SELECT * FROM contacts WHERE accepted = 1 ORDER BY last_seen DESC");
  co_return co_await verifiedNowIn(*db, std::move(rows), "wrem_id", identitySource());
}

Task<bool> ContactRows::isAccepted(std::string_view id) {
  return flag(open(), "SELECT accepted FROM contacts WHERE wrem_id = ?", Args{std::string(id)});
}
Task<bool> ContactRows::isBackPaired(std::string_view id) {
  return flag(open(), "SELECT back_paired FROM contacts WHERE wrem_id = ?", Args{std::string(id)});
}
Task<bool> ContactRows::isMuted(std::string_view id) {
  return flag(open(), "SELECT muted FROM contacts WHERE wrem_id = ?", Args{std::string(id)});
}

Task<std::optional<std::string>> ContactRows::contactXPub(std::string_view idV) {
  Args a{std::string(idV)};
  Db db = co_await open();
  auto rows = co_await db->query("SELECT xpub FROM contacts WHERE wrem_id = ?", a);
  if (rows.empty()) co_return std::nullopt;
  co_return rows[0]["xpub"].asText();
}

namespace {
Task<std::int64_t> countOf(Task<Db> opening, std::string sql, Args a) {
  Db db = co_await opening;
  auto rows = co_await db->query(sql, a);
  co_return rows.empty() ? 0 : rows[0].columns()[0].second.intOr(0);
}
}  // namespace

Task<std::int64_t> ContactRows::countMessagesFrom(std::string_view id) {
  return countOf(open(), "SELECT COUNT(*) c FROM messages WHERE peer_id = ? AND group_id IS NULL AND direction = ?",
                 Args{std::string(id), "in"});
}
Task<std::int64_t> ContactRows::countMessagesTo(std::string_view id) {
  return countOf(open(), "SELECT COUNT(*) c FROM messages WHERE peer_id = ? AND group_id IS NULL AND direction = ?",
                 Args{std::string(id), "out"});
}

Task<bool> ContactRows::hasViaDev(std::string_view idV) {
  Args a{std::string(idV), 1};
  std::exception_ptr err;
  bool found = false;
  try {
    Db db = co_await open();
    auto rows = co_await db->query(
        "SELECT 1 FROM messages WHERE peer_id = ? AND group_id IS NULL AND via_dev = ? LIMIT 1", a);
    found = !rows.empty();
  } catch (...) {
    err = std::current_exception();
  }
  if (err) note("via dev: " + errorType(err));
  co_return found;
}

Task<bool> ContactRows::inAnyGroup(std::string_view idV) {
  Args a{std::string(idV)};
  Db db = co_await open();
  auto m = co_await db->query(
      "SELECT 1 FROM group_members WHERE wrem_id = ? AND group_id NOT IN "
      "(SELECT group_id FROM groups WHERE ended_at IS NOT NULL) LIMIT 1",
      a);
  if (!m.empty()) co_return true;
  auto k = co_await db->query("SELECT 1 FROM room_keys WHERE member = ? LIMIT 1", a);
  co_return !k.empty();
}

Task<HeldChats> ContactRows::heldChats() {
  Db db = co_await open();
  HeldChats out;
  auto g = co_await db->query("SELECT group_id FROM groups");
  for (auto& r : g) out.groups.insert(r["group_id"].text());
  auto c = co_await db->query("SELECT wrem_id, accepted FROM contacts");
  for (auto& r : c) out.people[r["wrem_id"].text()] = r["accepted"].intOr(0) == 1;
  co_return out;
}

Task<void> ContactRows::addVouch(std::string_view idV, std::string_view voucherV, std::optional<std::string_view> noteV,
                                 std::optional<std::int64_t> at) {
  const std::string id(idV), voucher(voucherV);
  Value noteVal;
  if (noteV) {
    std::string n = trimmed(*noteV);
    if (!n.empty()) {
      // Cut to 40 characters (code points).
      std::size_t count = 0, i = 0;
      while (i < n.size() && count < 40) {
        unsigned char c = n[i];
        i += c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        ++count;
      }
      noteVal = n.substr(0, std::min(i, n.size()));
    }
  }
  Db db = co_await open();
  Args q{voucher};
  auto ok = co_await db->query("SELECT 1 FROM contacts WHERE wrem_id = ? AND accepted = 1", q);
  if (ok.empty()) {
    note("vouch: " + voucher + " is not an accepted contact, dropped");
    co_return;
  }
  Args a{id, voucher, noteVal, at.value_or(nowMs())};
  co_await db->execute("INSERT OR IGNORE INTO vouches (wrem_id, voucher_id, note, created_at) VALUES (?, ?, ?, ?)", a);
}

Task<bool> ContactRows::isVouched(std::string_view id) {
  return exists(open(),
                "SELECT 1 FROM vouches v JOIN contacts c ON c.wrem_id = v.voucher_id "
                "WHERE v.wrem_id = ? AND c.accepted = 1 AND c.blocked = 0 LIMIT 1",
                Args{std::string(id)});
}

Task<Rows> ContactRows::vouchesFor(std::string_view idV) {
  Args a{std::string(idV)};
  Db db = co_await open();
  auto rows = co_await db->query(
      "SELECT v.voucher_id, v.note, v.created_at, c.nickname, c.avatar, c.verified, c.verified_key, c.xpub "
      "FROM vouches v JOIN contacts c ON c.wrem_id = v.voucher_id "
      "WHERE v.wrem_id = ? AND c.accepted = 1 AND c.blocked = 0 ORDER BY v.created_at ASC",
      a);
  co_return co_await verifiedNowIn(*db, std::move(rows), "voucher_id", identitySource());
}

Task<void> ContactRows::setShield(std::string_view idV, std::string_view headlineV,
                                  const std::vector<std::string>& linesIn) {
  const std::string id(idV), headline(headlineV);
  const std::string lines = nlohmann::json(linesIn).dump();
  Db db = co_await open();
  auto body = [&](Transaction& t) -> Task<void> {
    Args q{id};
    auto rows = co_await t.query("SELECT headline, dismissed FROM shield WHERE wrem_id = ?", q);
    if (!rows.empty()) {
      const bool open = rows[0]["headline"].text().empty() && rows[0]["dismissed"].intOr(0) == 0;
      if (!open) co_return;
    }
    Args a{id, headline, lines, nowMs()};
    co_await t.execute(
        "INSERT OR REPLACE INTO shield (wrem_id, headline, lines, dismissed, at) VALUES (?, ?, ?, 0, ?)", a);
  };
  co_await db->transaction(body);
}

Task<std::optional<Row>> ContactRows::shieldFor(std::string_view idV) {
  Args a{std::string(idV)};
  Db db = co_await open();
  auto rows = co_await db->query("SELECT * FROM shield WHERE wrem_id = ?", a);
  if (rows.empty()) co_return std::nullopt;
  co_return rows[0];
}

Task<void> ContactRows::dismissShield(std::string_view id) {
  return setColumn(open(), "UPDATE shield SET dismissed = 1 WHERE wrem_id = ?", Args{std::string(id)});
}

Task<void> ContactRows::oweHello(std::string_view peer, std::string_view inviteId, std::string_view fc) {
  return setColumn(open(),
                   "INSERT OR REPLACE INTO hellos (ident, way, peer, invite_id, fc, at) VALUES (0, 'want', ?, ?, ?, ?)",
                   Args{std::string(peer), std::string(inviteId), std::string(fc), nowMs()});
}

namespace {
// Hex text to bytes in secure memory, read as hexBytes reads it (a trailing odd
// digit is left out; a pair that is not hex is refused).
rt::SecureBytes secretHexBytes(std::string_view text) {
  auto h = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  rt::SecureBytes out(text.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    int a = h(text[2 * i]), b = h(text[2 * i + 1]);
    if (a < 0 || b < 0) throw FormatError("FormatException: not hexadecimal");
    out[i] = static_cast<std::uint8_t>(a * 16 + b);
  }
  return out;
}
}  // namespace

// The private keys travel to the database worker only as secrets: bound from
// secure memory (and zeroed there once SQLite holds them) and read back into it.
Task<void> ContactRows::saveIdentity(std::string_view idV, const rt::SecureString& edPrivIn,
                                     const rt::SecureString& xPrivIn) {
  const std::string id(idV);
  rt::SecureString edPriv = edPrivIn, xPriv = xPrivIn;
  Db db = co_await open();
  auto body = [&](Transaction& t) -> Task<void> {
    co_await t.execute("DELETE FROM identity");
    {
      Args a{id, Value(edPriv), Value(xPriv), nowMs()};
      co_await t.execute("INSERT INTO identity (id, ed_priv, x_priv, created_at) VALUES (?, ?, ?, ?)", a);
    }
    std::optional<std::int64_t> reg;
    auto meta = co_await t.query("SELECT v FROM signal_meta WHERE k = 'regId'");
    if (!meta.empty()) {
      try {
        std::size_t used = 0;
        const std::string& s = meta[0]["v"].text();
        auto n = std::stoll(s, &used);
        if (used == s.size()) reg = n;
      } catch (...) {
        // A stored number that does not parse counts as none.
      }
    }
    if (!reg) {
      auto ident = co_await t.query("SELECT reg_id FROM identities WHERE id = 0");
      if (!ident.empty()) reg = ident[0]["reg_id"].asInt();
    }
    rt::SecureBytes key = secretHexBytes(xPriv.view());
    std::vector<std::string> secretCols{"x_priv"};
    auto reading = t.querySecrets("SELECT x_priv, photo FROM identities WHERE id = 0", Args{}, std::move(secretCols));
    auto old = co_await reading;
    if (!old.empty() && old[0]["x_priv"].secret() && *old[0]["x_priv"].secret() == key) co_return;
    Value photo = old.empty() ? Value() : old[0]["photo"];
    Args p{Value(std::move(key)), reg ? *reg : newRegistrationId(), nowMs(), photo};
    co_await t.execute(
        "INSERT OR REPLACE INTO identities (id, kind, x_priv, reg_id, created_at, photo) VALUES (0, 'face', ?, ?, ?, ?)",
        p);
  };
  co_await db->transaction(body);
}

Task<std::optional<Row>> ContactRows::loadIdentity() {
  Db db = co_await open();
  std::vector<std::string> secretCols{"ed_priv", "x_priv"};
  auto reading = db->querySecrets("SELECT id, ed_priv, x_priv FROM identity LIMIT 1", Args{}, std::move(secretCols));
  auto rows = co_await reading;
  if (rows.empty()) co_return std::nullopt;
  co_return std::move(rows[0]);
}

}  // namespace velmo::db

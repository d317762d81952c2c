#include "app/db/first_contact_rows.h"

#include <algorithm>

#include "app/db/common.h"
#include "app/db/row_forms.h"
#include "app/db/wrem_db.h"

namespace velmo::db {

// ---- kept first-contact messages ----------------------------------------------------------

bool keepFirstRefused(std::size_t rows, std::size_t samePeer, bool emptyPeer, std::int64_t chars) {
  return rows >= kFirstMaxRows || samePeer >= (emptyPeer ? kFirstMaxUnknown : kFirstMaxPerPeer) ||
         chars > kFirstMaxChars;
}

Task<bool> FirstContactRows::keepFirst(std::string_view hashV, std::string_view cipherV, std::int64_t keptAt,
                                       const std::optional<FirstOpened>& opened, std::string_view peerV,
                                       std::optional<FirstReach> reached, std::optional<std::string_view> uidV) {
  const std::string hash(hashV), cipher(cipherV), peer(peerV);
  std::optional<std::string> uid;
  if (uidV) uid = std::string(*uidV);
  const auto open_ = opened;
  const auto reach = reached;
  Db db = co_await open();
  auto rows = co_await db->query("SELECT hash, peer, length(cipher) AS n FROM first_kept");
  std::size_t samePeer = 0;
  std::int64_t chars = textLength(cipher);
  for (auto& r : rows) {
    if (r["hash"].text() == hash) co_return true;
    if (r["peer"].text() == peer) ++samePeer;
    chars += r["n"].intOr(0);
  }
  if (keepFirstRefused(rows.size(), samePeer, peer.empty(), chars)) co_return false;
  Args a{hash,
         cipher,
         peer,
         Value(uid),
         keptAt,
         keptAt + firstRetryGap(0),
         reach ? Value(reach->from) : Value(),
         reach ? Value(reach->until) : Value(),
         open_ ? Value(open_->id) : Value(),
         open_ ? Value(open_->plain) : Value()};
  co_await db->execute(
      "INSERT OR IGNORE INTO first_kept (hash, cipher, peer, uid, at, tries, next_at, reached_from, reached_until, "
      "opened_id, opened_plain) VALUES (?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?)",
      a);
  co_return true;
}

Task<std::vector<FirstKept>> FirstContactRows::firstKept() {
  Db db = co_await open();
  auto rows = co_await db->query("SELECT * FROM first_kept ORDER BY at ASC");
  std::vector<FirstKept> out;
  for (auto& r : rows) {
    FirstKept k;
    k.at = r["at"].intOr(0);
    k.cipher = r["cipher"].text();
    k.hash = r["hash"].text();
    k.nextAt = r["next_at"].intOr(0);
    k.peer = r["peer"].text();
    k.tries = r["tries"].intOr(0);
    if (r["reached_from"].isInt() && r["reached_until"].isInt())
      k.reached = FirstReach{r["reached_from"].intOr(0), r["reached_until"].intOr(0)};
    if (r["opened_id"].isText() && r["opened_plain"].isText())
      k.opened = FirstOpened{r["opened_id"].text(), r["opened_plain"].text()};
    out.push_back(std::move(k));
  }
  co_return out;
}

Task<void> FirstContactRows::retryFirstAt(std::string_view hash, std::int64_t tries, std::int64_t nextAt) {
  Args a{tries, nextAt, hash};
  Db db = co_await open();
  co_await db->execute("UPDATE first_kept SET tries = ?, next_at = ? WHERE hash = ?", a);
}

Task<void> FirstContactRows::forgetFirst(std::string_view hash) {
  Args a{hash};
  Db db = co_await open();
  co_await db->execute("DELETE FROM first_kept WHERE hash = ?", a);
}

Task<void> FirstContactRows::forgetFirstOf(std::string_view peer, std::string_view uid) {
  Args a{peer, uid};
  Db db = co_await open();
  co_await db->execute("DELETE FROM first_kept WHERE peer = ? AND uid = ?", a);
}

Task<void> FirstContactRows::forgetFirstBefore(std::int64_t at) {
  Args a{at};
  Db db = co_await open();
  co_await db->execute("DELETE FROM first_kept WHERE at < ?", a);
}

Task<void> FirstContactRows::forgetAllFirst() {
  Db db = co_await open();
  co_await db->execute("DELETE FROM first_kept");
}

Task<bool> FirstContactRows::firstKeptHas(std::string_view peerV, std::string_view uid) {
  const std::string peer(peerV);
  Args a{uid};
  Db db = co_await open();
  auto rows = co_await db->query("SELECT peer FROM first_kept WHERE uid = ?", a);
  for (auto& r : rows) {
    const std::string p = r["peer"].text();
    if (p == peer || p.empty()) co_return true;
  }
  co_return false;
}

Task<void> FirstContactRows::noteTakenBack(std::string_view peerKey, std::string_view uid) {
  Args a{uid, peerKey, nowMs()};
  Db db = co_await open();
  co_await db->execute("INSERT OR REPLACE INTO gone_in (msg_uid, peer_id, at) VALUES (?, ?, ?)", a);
}

// ---- the stranger shelf ------------------------------------------------------------------------

Task<Shelved> FirstContactRows::holdCipher(std::string_view peerV, std::string_view cipherV, const HoldOptions& optsIn) {
  const std::string peer(peerV), cipher(cipherV);
  const HoldOptions o = optsIn;
  const bool slice = !o.overflow && o.mediaId && o.chunk;
  Db db = co_await open();
  Rows same;
  if (slice) {
    Args a{peer, *o.mediaId, *o.chunk};
    same = co_await db->query("SELECT id FROM held_onion WHERE peer_id = ? AND media_id = ? AND chunk = ? LIMIT 1", a);
  } else {
    Args a{peer, cipher};
    same = co_await db->query("SELECT id FROM held_onion WHERE peer_id = ? AND cipher = ? LIMIT 1", a);
  }
  if (!same.empty()) co_return Shelved::kept;
  auto shelf = co_await shelfOf(peer);
  const std::int64_t length = textLength(cipher);
  const Shelved verdict = shelfVerdict(shelf, o.mediaId, o.chunk, o.total, o.overflow, length);
  if (verdict != Shelved::kept) co_return verdict;
  auto totalling = shelvesTotal();
  const std::int64_t total = co_await totalling;
  if (shelfTotalVerdict(total, static_cast<std::int64_t>(cipher.size())) != Shelved::kept) co_return Shelved::full;
  Args a{peer, cipher, nowMs(), o.overflow ? Value() : Value(o.mediaId), o.overflow ? Value() : Value(o.chunk)};
  co_await db->execute("INSERT INTO held_onion (peer_id, cipher, at, media_id, chunk) VALUES (?, ?, ?, ?, ?)", a);
  co_return Shelved::kept;
}

Task<Shelf> FirstContactRows::shelfOf(std::string_view peerV) {
  const std::string peer(peerV);
  Db db = co_await open();
  Args c{peer, "wire:%"};
  auto count = co_await db->query(
      "SELECT COUNT(*) n FROM held_onion WHERE peer_id = ? AND media_id IS NULL AND cipher LIKE ?", c);
  Args p{peer};
  auto rows = co_await db->query("SELECT media_id, chunk, length(cipher) AS n FROM held_onion WHERE peer_id = ?", p);
  Shelf s;
  for (auto& r : rows) {
    s.bytes += r["n"].intOr(0);
    if (auto m = r["media_id"].asText()) s.files[*m].insert(r["chunk"].asInt());
  }
  s.places = (count.empty() ? 0 : count[0]["n"].intOr(0)) + static_cast<std::int64_t>(s.files.size());
  co_return s;
}

Task<std::int64_t> FirstContactRows::shelvesTotal() {
  Db db = co_await open();
  // Bytes, read from the record headers: no held text is loaded.
  auto rows = co_await db->query("SELECT IFNULL(SUM(octet_length(cipher)), 0) AS n FROM held_onion");
  co_return rows.empty() ? 0 : rows[0]["n"].intOr(0);
}

Task<std::map<std::string, std::set<std::string>>> FirstContactRows::fullShelves(std::optional<std::string_view> peerV) {
  std::vector<std::string> peers;
  if (peerV) peers.emplace_back(*peerV);
  Db db = co_await open();
  // Near the total cap every stranger's shelf counts as full: the held ones
  // and the requests with nothing held yet.
  auto totalling = shelvesTotal();
  const std::int64_t total = co_await totalling;
  const bool allFull = shelvesNearlyFull(total);
  if (!peerV) {
    auto rows = co_await db->query("SELECT DISTINCT peer_id FROM held_onion");
    for (auto& r : rows) peers.push_back(r["peer_id"].text());
    if (allFull) {
      auto asking = co_await db->query(
          "SELECT wrem_id FROM contacts WHERE IFNULL(accepted, 0) = 0 AND IFNULL(blocked, 0) = 0");
      std::set<std::string> have(peers.begin(), peers.end());
      for (auto& r : asking) {
        std::string id = r["wrem_id"].text();
        if (!id.empty() && have.insert(id).second) peers.push_back(std::move(id));
      }
    }
  }
  std::map<std::string, std::set<std::string>> out;
  for (auto& p : peers) {
    auto shelf = co_await shelfOf(p);
    if (shelf.places < kShelfMaxPlaces && !allFull) continue;
    if (co_await db_.isAccepted(p)) continue;
    if (co_await db_.isBlocked(p)) continue;
    if (co_await db_.isVouched(p)) continue;
    auto& ids = out[p];
    for (auto& [m, slices] : shelf.files) ids.insert(m);
  }
  co_return out;
}

Task<std::vector<HeldFrame>> FirstContactRows::heldOf(std::string_view peer) {
  Args a{peer};
  Db db = co_await open();
  auto rows = co_await db->query("SELECT id, cipher, at FROM held_onion WHERE peer_id = ? ORDER BY id ASC", a);
  std::vector<HeldFrame> out;
  for (auto& r : rows) out.push_back(HeldFrame{r["at"].intOr(0), r["cipher"].text(), r["id"].intOr(0)});
  co_return out;
}

Task<std::vector<std::string>> FirstContactRows::heldOfAccepted() {
  Db db = co_await open();
  auto rows = co_await db->query(
      "SELECT DISTINCT h.peer_id FROM held_onion h JOIN contacts c ON c.wrem_id = h.peer_id WHERE c.accepted = 1 AND "
      "IFNULL(c.blocked, 0) = 0");
  std::vector<std::string> out;
  for (auto& r : rows) out.push_back(r["peer_id"].text());
  co_return out;
}

Task<void> FirstContactRows::forgetHeld(std::int64_t id) {
  Args a{id};
  Db db = co_await open();
  co_await db->execute("DELETE FROM held_onion WHERE id = ?", a);
}

Task<void> FirstContactRows::dropHeld(std::string_view peer) {
  Args a{peer};
  Db db = co_await open();
  co_await db->execute("DELETE FROM held_onion WHERE peer_id = ?", a);
}

// ---- openers -------------------------------------------------------------------------------------

Task<void> FirstContactRows::openerRow(std::string_view uidV, const std::map<std::string, Value>& valuesIn) {
  static const char* const kColumns[] = {"tries", "last_at", "wire", "both_went"};
  const std::string uid(uidV);
  const auto values = valuesIn;
  for (auto& [col, v] : values) {
    if (std::none_of(std::begin(kColumns), std::end(kColumns), [&](const char* c) { return col == c; }))
      throw ArgumentError("no opener column " + col);
  }
  if (values.empty()) co_return;
  Db db = co_await open();
  Args set;
  std::string sets;
  for (auto& [col, v] : values) {
    sets += (sets.empty() ? "" : ", ") + col + " = ?";
    set.push_back(v);
  }
  set.push_back(uid);
  const std::string upd = "UPDATE opener_again SET " + sets + " WHERE msg_uid = ?";
  if (co_await db->update(upd, set) > 0) co_return;
  std::map<std::string, Value> row = values;
  if (!row.count("last_at")) row["last_at"] = nowMs();
  std::string cols = "msg_uid";
  Args ins{uid};
  for (auto& [col, v] : row) {
    cols += ", " + col;
    ins.push_back(v);
  }
  const std::string sql =
      "INSERT OR IGNORE INTO opener_again (" + cols + ") VALUES (" + placeholders(ins.size()) + ")";
  co_await db->execute(sql, ins);
}

Task<void> FirstContactRows::noteOpenerBoth(std::string_view uid) {
  std::map<std::string, Value> v;
  v["both_went"] = 1;
  return openerRow(uid, v);
}

Task<void> FirstContactRows::keepOpenerWire(std::string_view uid, std::string_view wire) {
  std::map<std::string, Value> v;
  v["wire"] = std::string(wire);
  return openerRow(uid, v);
}

Task<std::optional<Opener>> FirstContactRows::openerAgain(std::string_view uid) {
  Args a{uid};
  Db db = co_await open();
  auto rows = co_await db->query("SELECT * FROM opener_again WHERE msg_uid = ? LIMIT 1", a);
  if (rows.empty()) co_return std::nullopt;
  auto& r = rows[0];
  co_return Opener{r["both_went"].intOr(0) == 1, r["last_at"].intOr(0), r["tries"].intOr(0), r["wire"].asText()};
}

Task<void> FirstContactRows::forgetOpenersBefore(std::int64_t at) {
  Args a{at};
  Db db = co_await open();
  co_await db->execute("DELETE FROM opener_again WHERE last_at < ?", a);
}

Task<std::vector<std::string>> FirstContactRows::sentUidsTo(std::string_view peer) {
  Args a{peer};
  Db db = co_await open();
  auto rows = co_await db->query(
      "SELECT msg_uid FROM messages WHERE peer_id = ? AND group_id IS NULL AND direction = 'out' AND sent = 1 ORDER BY "
      "sent_at ASC",
      a);
  std::vector<std::string> out;
  for (auto& r : rows)
    if (auto u = r["msg_uid"].asText()) out.push_back(*u);
  co_return out;
}

Task<Rows> FirstContactRows::sentUnconfirmed(std::string_view peer) {
  Args a{peer};
  Db db = co_await open();
  co_return co_await db->query(
      "SELECT * FROM messages WHERE peer_id = ? AND group_id IS NULL AND direction = 'out' AND sent = 1 AND delivered "
      "= 0 AND msg_uid IS NOT NULL AND media_path IS NULL AND file_path IS NULL ORDER BY sent_at ASC",
      a);
}

Task<std::vector<std::string>> FirstContactRows::notBackPaired() {
  Db db = co_await open();
  auto rows = co_await db->query("SELECT wrem_id FROM contacts WHERE back_paired = 0 AND blocked = 0 AND key_changed = 0");
  std::vector<std::string> out;
  for (auto& r : rows) out.push_back(r["wrem_id"].text());
  co_return out;
}

Task<bool> FirstContactRows::theyAsked(std::string_view peerV) {
  const std::string peer(peerV);
  std::exception_ptr err;
  try {
    Db db = co_await open();
    Args p{peer};
    auto rows = co_await db->query("SELECT xpub, ident FROM contacts WHERE wrem_id = ? LIMIT 1", p);
    if (rows.empty()) co_return false;
    auto key = identityKeyHex(rows[0]["xpub"].text());
    if (!key) co_return false;
    Args h{rows[0]["ident"].intOr(0), "open", *key};
    auto hello =
        co_await db->query("SELECT 1 FROM hellos WHERE ident = ? AND way = ? AND peer = ? AND once = 1 LIMIT 1", h);
    co_return !hello.empty();
  } catch (...) {
    err = std::current_exception();
  }
  note("hello: asked not read (" + errorType(err) + ")");
  co_return false;
}

Task<void> FirstContactRows::markOnceWent(std::string_view fc, std::int64_t at) {
  Args a{at, "open", fc};
  Db db = co_await open();
  co_await db->execute(
      "UPDATE hellos SET went_at = ? WHERE way = ? AND fc = ? AND once = 1 AND went_at IS NULL", a);
}

}  // namespace velmo::db

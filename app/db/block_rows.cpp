#include "app/db/block_rows.h"

#include <algorithm>

#include "app/db/chat_files.h"
#include "app/db/common.h"
#include "app/db/contact_rows.h"
#include "app/db/delete_rows.h"
#include "app/db/gone_rows.h"
#include "app/db/ports.h"
#include "app/db/row_forms.h"
#include "app/db/schema.h"
#include "app/db/wrem_db.h"

namespace velmo::db {

namespace {

struct TableColumn {
  const char* table;
  const char* column;
};

// What goes of a removed peer's messages, by uid.
const TableColumn kByUid[] = {
    {"reactions", "msg_uid"},     {"poll_votes", "poll_uid"},  {"pins_out", "msg_uid"},
    {"edits_out", "msg_uid"},     {"opener_again", "msg_uid"}, {"frame_order", "msg_uid"},
    {"notif_rings", "msg_uid"},   {"group_media_owed", "msg_uid"},
};

// What goes of a removed peer, by its id (the contact row last).
const TableColumn kByPeer[] = {
    {"reactions", "reactor"},        {"poll_votes", "voter"},         {"media_chunks", "sender"},
    {"file_fetches", "sender"},      {"frame_order", "sender"},       {"frames_out", "peer_id"},
    {"pins_out", "peer_id"},         {"edits_out", "peer_id"},        {"taken_out", "peer_id"},
    {"held_onion", "peer_id"},       {"first_kept", "peer"},          {"gone_in", "peer_id"},
    {"notif_tags", "chat"},          {"notif_rings", "chat"},         {"shield", "wrem_id"},
    {"vouches", "wrem_id"},          {"vouches", "voucher_id"},       {"block_spans", "peer_id"},
    {"blocked_drops", "peer_id"},    {"heal_lines", "peer"},          {"heal_nonces", "peer"},
    {"group_members", "wrem_id"},    {"group_media_owed", "member"},  {"group_ctl_out", "member"},
    {"group_resent", "member"},      {"support_chats", "wrem_id"},    {"sessions", "address"},
    {"peer_identities", "address"},  {"pq_restarts", "peer"},         {"contact_photos", "wrem_id"},
    {"photo_parts", "wrem_id"},      {"photo_peers", "wrem_id"},      {"wallpapers", "chat"},
    {"messages", "peer_id"},         {"contacts", "wrem_id"},
};

// A seat of a peer in the groups.
const TableColumn kSeats[] = {
    {"group_members", "wrem_id"},
    {"group_media_owed", "member"},
    {"group_ctl_out", "member"},
    {"group_resent", "member"},
};

Task<std::set<std::string>> tablesIn(Executor& ex) {
  auto rows = co_await ex.query("SELECT name FROM sqlite_master WHERE type = 'table'");
  std::set<std::string> out;
  for (auto& r : rows) out.insert(r["name"].text());
  co_return out;
}

Task<void> deleteIn(Executor& ex, std::string_view tableV, std::string_view columnV,
                    const std::vector<std::string>& valuesIn) {
  const std::string table(tableV), column(columnV);
  const std::vector<std::string> values = valuesIn;
  for (std::size_t i = 0; i < values.size(); i += kInSlice) {
    Args a;
    for (std::size_t k = i; k < values.size() && k < i + kInSlice; ++k) a.push_back(values[k]);
    const std::string sql =
        "DELETE FROM " + quoteId(table) + " WHERE " + quoteId(column) + " IN (" + placeholders(a.size()) + ")";
    co_await ex.execute(sql, a);
  }
}

// Whether a gone mark "group:<group>:<sender>" is one of the peer's.
bool goneMarkOf(const std::string& mark, const std::string& peer) {
  static const std::string head = "group:";
  if (mark.compare(0, head.size(), head) != 0) return false;
  const std::string rest = mark.substr(head.size());
  const auto colon = rest.find(':');
  if (colon == std::string::npos) return false;
  return rest.substr(colon + 1) == peer;
}

}  // namespace

// ---- reads --------------------------------------------------------------------------------

Task<bool> BlockRows::isBlocked(std::string_view peerV) {
  const std::string peer(peerV);
  Db db = co_await open();
  Args a{peer};
  auto rows = co_await db->query("SELECT blocked FROM contacts WHERE wrem_id = ? LIMIT 1", a);
  co_return !rows.empty() && rows[0]["blocked"].intOr(0) == 1;
}

Task<bool> BlockRows::keyBlocked(std::string_view keyV) {
  const std::string key = lowerTrimmed(keyV);
  Db db = co_await open();
  Args a{key};
  auto rows = co_await db->query("SELECT x FROM blocked_keys WHERE x = ? LIMIT 1", a);
  co_return !rows.empty();
}

Task<std::set<std::string>> BlockRows::blockedIds() {
  Db db = co_await open();
  co_return co_await blockedIn(*db);
}

Task<std::set<std::string>> BlockRows::unaskedIds() {
  Db db = co_await open();
  auto out = co_await blockedIn(*db);
  auto rows = co_await db->query("SELECT wrem_id FROM contacts WHERE accepted = 0");
  for (auto& r : rows) out.insert(r["wrem_id"].text());
  co_return out;
}

Task<Rows> BlockRows::blockedRows(std::int64_t now) {
  Db db = co_await open();
  std::exception_ptr err;
  try {
    Args a{now - 1'296'000'000LL};
    co_return co_await db->query(
        "SELECT c.*, EXISTS (SELECT 1 FROM block_spans s WHERE s.peer_id = c.wrem_id AND s.to_at IS NULL AND "
        "COALESCE(s.listen_from, s.from_at) > ?) AS listen FROM contacts c WHERE c.blocked = 1",
        a);
  } catch (...) {
    err = std::current_exception();
  }
  note("blocked rows: " + errorMessage(err));
  co_return co_await db->query("SELECT *, 0 AS listen FROM contacts WHERE blocked = 1");
}

Task<std::vector<BlockedKey>> BlockRows::blockedKeys() {
  Db db = co_await open();
  auto rows = co_await db->query("SELECT x, at FROM blocked_keys ORDER BY at DESC");
  std::vector<BlockedKey> out;
  for (auto& r : rows) out.push_back(BlockedKey{r["at"].intOr(0), r["x"].text()});
  co_return out;
}

Task<std::optional<std::int64_t>> BlockRows::blockedSince(std::string_view peerV) {
  const std::string peer(peerV);
  Db db = co_await open();
  std::exception_ptr err;
  try {
    Args a{peer};
    auto rows = co_await db->query("SELECT from_at FROM block_spans WHERE peer_id = ? AND to_at IS NULL LIMIT 1", a);
    if (rows.empty()) co_return std::nullopt;
    co_return rows[0]["from_at"].asInt();
  } catch (...) {
    err = std::current_exception();
  }
  note("block span: " + errorMessage(err));
  co_return std::nullopt;
}

Task<std::vector<BlockSpan>> BlockRows::blockSpansOf(std::string_view peerV) {
  const std::string peer(peerV);
  Db db = co_await open();
  std::vector<BlockSpan> out;
  std::exception_ptr err;
  try {
    Args a{peer};
    auto rows = co_await db->query("SELECT from_at, to_at FROM block_spans WHERE peer_id = ?", a);
    for (auto& r : rows) out.push_back(BlockSpan{r["from_at"].intOr(0), r["to_at"].asInt()});
  } catch (...) {
    err = std::current_exception();
  }
  if (err) {
    note("block span: " + errorMessage(err));
    out.clear();
  }
  co_return out;
}

// ---- blocking --------------------------------------------------------------------------------

Task<void> lightFrom(Executor& ex, std::string_view peerV, std::int64_t now) {
  const std::string peer(peerV);
  Args a{peer};
  auto rows = co_await ex.query(
      "SELECT id, sent_at, burn_secs FROM messages WHERE peer_id = ? AND direction = 'in' AND burn_secs IS NOT NULL "
      "AND burn_at IS NULL",
      a);
  for (auto& r : rows) {
    const std::int64_t sent = std::min(r["sent_at"].intOr(now), now);
    const std::int64_t start = std::min(now, sent + 86'400'000);
    co_await lightUnread(ex, r, start);
  }
}

Task<void> holdBackTo(Executor& ex, std::string_view peerV) {
  const std::string peer(peerV);
  static const char* const kWhere[] = {"group_id IS NULL", "group_id = ?"};
  for (const char* where : kWhere) {
    std::exception_ptr err;
    try {
      Args a{peer, "out", 0};
      if (std::string_view(where) == "group_id = ?") a.push_back("");
      const std::string sql =
          std::string("UPDATE messages SET sent = -1 WHERE peer_id = ? AND direction = ? AND sent = ? AND ") + where;
      co_await ex.execute(sql, a);
    } catch (...) {
      err = std::current_exception();
    }
    if (err) note("block: rows not held back (" + errorType(err) + ")");
  }
}

Task<void> BlockRows::markSpan(Executor& ex, std::string_view peerV, bool on, std::int64_t now) {
  const std::string peer(peerV);
  std::exception_ptr err;
  try {
    Args p{peer};
    auto open = co_await ex.query("SELECT rowid FROM block_spans WHERE peer_id = ? AND to_at IS NULL LIMIT 1", p);
    if (on && open.empty()) {
      Args a{peer, now};
      co_await ex.execute("INSERT INTO block_spans (peer_id, from_at) VALUES (?, ?)", a);
    } else if (!on && !open.empty()) {
      Args a{now, peer};
      co_await ex.execute("UPDATE block_spans SET to_at = ? WHERE peer_id = ? AND to_at IS NULL", a);
    }
  } catch (...) {
    err = std::current_exception();
  }
  if (err) note("block span: " + errorMessage(err));
}

Task<void> BlockRows::setBlocked(std::string_view peerV, bool on) {
  const std::string peer(peerV);
  Db db = co_await open();
  auto body = [this, peer, on](Transaction& t) -> Task<void> {
    const std::int64_t now = nowMs();
    Args a{on ? 1 : 0, peer};
    co_await t.execute(on ? "UPDATE contacts SET blocked = ?, ack_owed = 0 WHERE wrem_id = ?"
                          : "UPDATE contacts SET blocked = ? WHERE wrem_id = ?",
                       a);
    if (on) {
      co_await lightFrom(t, peer, now);
      co_await dropQueuedTo(t, peer);
    }
    co_await holdBackTo(t, peer);
    co_await markSpan(t, peer, on, now);
  };
  co_await db->transaction(body);
}

Task<void> BlockRows::lightBurnsFrom(std::string_view peerV) {
  const std::string peer(peerV);
  Db db = co_await open();
  auto body = [peer](Transaction& t) -> Task<void> { co_await lightFrom(t, peer, nowMs()); };
  co_await db->transaction(body);
}

Task<void> BlockRows::unblockKey(std::string_view keyV) {
  const std::string key = lowerTrimmed(keyV);
  Db db = co_await open();
  Args a{key};
  co_await db->execute("DELETE FROM blocked_keys WHERE x = ?", a);
}

// ---- removing a peer -------------------------------------------------------------------------

Task<std::vector<std::string>> BlockRows::removeAndBlockKey(std::string_view peerV, std::string_view keyV) {
  const std::string peer(peerV);
  const std::string key = lowerTrimmed(keyV);
  Db db = co_await open();
  WremDb& self = db_;
  Rows rows;
  std::vector<std::string> uids;
  std::optional<std::string> atmosphere;
  std::vector<RosterInviteRow> rosterGone;
  auto body = [&](Transaction& t) -> Task<void> {
    const std::int64_t now = nowMs();
    const auto tables = co_await tablesIn(t);
    Args p{peer};
    rows = co_await t.query(
        "SELECT media_path, file_path, id, peer_id, group_id, direction, msg_uid, poll FROM messages WHERE peer_id = ?",
        p);
    std::vector<std::string> pollUids;
    for (auto& r : rows) {
      auto uid = r["msg_uid"].asText();
      if (!uid) continue;
      uids.push_back(*uid);
      if (!r["poll"].isNull()) pollUids.push_back(*uid);
    }
    co_await ports().ownDevices->dropWaiting(t, rows);
    atmosphere = co_await atmosphereOf(t, peer);
    auto xpubRows = co_await t.query("SELECT xpub FROM contacts WHERE wrem_id = ? LIMIT 1", p);
    Rows groupRows;
    for (auto& r : rows)
      if (r["group_id"].isText()) groupRows.push_back(r);
    co_await unreadGo(t, groupRows);
    for (auto& tc : kByUid) co_await deleteIn(t, tc.table, tc.column, uids);
    co_await dropFilesComingFrom(t, self, peer);

    // The peer's roster invites go with the hellos made from them.
    if (tables.count("roster_invites")) {
      auto invites = co_await t.query(
          "SELECT group_id, member, id, issued, invite, pushed, kept FROM roster_invites WHERE member = ?", p);
      co_await t.execute("DELETE FROM roster_invites WHERE member = ?", p);
      std::set<std::string> seen;
      for (auto& r : invites) {
        const std::string id = r["id"].text();
        if (!seen.insert(id).second) continue;
        Args i{id};
        auto still = co_await t.query("SELECT 1 FROM roster_invites WHERE id = ? LIMIT 1", i);
        if (!still.empty()) continue;
        Args w{"want", id};
        co_await t.execute("DELETE FROM hellos WHERE way = ? AND invite_id = ?", w);
        rosterGone.push_back(RosterInviteRow::fromRow(r));
      }
    }
    // Hellos from the peer, by its id and by its identity keys.
    std::set<std::string> helloPeers;
    helloPeers.insert(peer);
    if (!xpubRows.empty())
      if (auto k = identityKeyHex(xpubRows[0]["xpub"].text())) helloPeers.insert(*k);
    if (auto k = identityKeyHex(key)) helloPeers.insert(*k);
    const std::vector<std::string> helloKeys(helloPeers.begin(), helloPeers.end());
    if (tables.count("hellos")) co_await deleteIn(t, "hellos", "peer", helloKeys);

    for (auto& tc : kByPeer) {
      if (!tables.count(tc.table)) continue;
      const std::string sql = std::string("DELETE FROM ") + tc.table + " WHERE " + tc.column + " = ?";
      co_await t.execute(sql, p);
    }
    if (tables.count("own_held")) {
      co_await t.execute("DELETE FROM own_held WHERE sender = ?", p);
      Args chat{"p:" + peer};
      if (tables.count("own_gone")) co_await t.execute("DELETE FROM own_gone WHERE chat = ?", chat);
      Args k{"own_pb:" + peer};
      co_await t.execute("DELETE FROM signal_meta WHERE k = ?", k);
    }
    Args like{"group:%"};
    auto marks = co_await t.query("SELECT DISTINCT peer_id FROM gone_in WHERE peer_id LIKE ?", like);
    std::vector<std::string> theirs;
    for (auto& m : marks)
      if (goneMarkOf(m["peer_id"].text(), peer)) theirs.push_back(m["peer_id"].text());
    co_await deleteIn(t, "gone_in", "peer_id", theirs);
    co_await deleteIn(t, "polls_gone", "uid", pollUids);
    Args admin{"gone:admin", peer};
    co_await t.execute("UPDATE groups SET admin_id = ? WHERE admin_id = ?", admin);
    Args bk{key, now};
    co_await t.execute("INSERT OR REPLACE INTO blocked_keys (x, at) VALUES (?, ?)", bk);
    Args tomb{peer, now};
    co_await t.execute("INSERT OR REPLACE INTO name_tombs (name, at) VALUES (?, ?)", tomb);
    co_await metaPut(t, "tidy_owed", "1");
  };
  co_await db->transaction(body);

  // Only after the commit: the files of the removed rows, the chat's picture
  // file (unless another chat still names it) and the outgoing hellos.
  co_await scrubMedia(rows, self.container());
  if (atmosphere && atmosphere->rfind(std::string(kImageAtmo), 0) == 0) {
    const std::vector<std::optional<std::string>> former{atmosphere};
    if (chatFileOf(atmosphere->substr(kImageAtmo.size()), self.container(), kWallpaperArea))
      co_await self.dropPhotos(former);
  }
  for (auto& r : rosterGone) {
    std::exception_ptr err;
    try {
      co_await self.dropRosterHelloOut(*db, r);
    } catch (...) {
      err = std::current_exception();
    }
    if (err) note("roster invite: not dropped (" + errorType(err) + ")");
  }
  co_return uids;
}

Task<void> BlockRows::dropSeats(std::string_view peerV, std::string_view keyV) {
  const std::string peer(peerV);
  const std::string key = lowerTrimmed(keyV);
  Db db = co_await open();
  auto body = [peer, key](Transaction& t) -> Task<void> {
    Args p{peer};
    auto rows = co_await t.query("SELECT xpub FROM contacts WHERE wrem_id = ? LIMIT 1", p);
    const std::string stored = rows.empty() ? "" : lowerTrimmed(rows[0]["xpub"].text());
    if (!stored.empty() && stored != key) co_return;
    for (auto& tc : kSeats) {
      const std::string sql = std::string("DELETE FROM ") + tc.table + " WHERE " + tc.column + " = ?";
      co_await t.execute(sql, p);
    }
    Args admin{"gone:admin", peer};
    co_await t.execute("UPDATE groups SET admin_id = ? WHERE admin_id = ?", admin);
    auto chat = co_await t.query("SELECT id FROM messages WHERE peer_id = ? AND group_id IS NULL LIMIT 1", p);
    if (chat.empty()) {
      Args a{peer, 0};
      co_await t.execute("DELETE FROM contacts WHERE wrem_id = ? AND accepted = ?", a);
    }
  };
  co_await db->transaction(body);
}

// ---- tombs and taken blocks ---------------------------------------------------------------

Task<std::vector<NameTomb>> BlockRows::tombs() {
  Db db = co_await open();
  auto rows = co_await db->query("SELECT name, at FROM name_tombs");
  std::vector<NameTomb> out;
  for (auto& r : rows) out.push_back(NameTomb{r["at"].intOr(0), r["name"].text()});
  co_return out;
}

Task<bool> BlockRows::tombed(std::string_view nameV) {
  const std::string name(nameV);
  Db db = co_await open();
  Args a{name};
  auto rows = co_await db->query("SELECT name FROM name_tombs WHERE name = ? LIMIT 1", a);
  co_return !rows.empty();
}

Task<void> BlockRows::clearTomb(std::string_view nameV) {
  const std::string name(nameV);
  Db db = co_await open();
  Args a{name};
  co_await db->execute("DELETE FROM name_tombs WHERE name = ?", a);
}

Task<void> BlockRows::takeBlocks(const std::vector<BlockedKey>& keysIn, const std::vector<NameTomb>& tombsIn) {
  const auto keys = keysIn;
  const auto tombList = tombsIn;
  Db db = co_await open();
  auto body = [keys, tombList](Transaction& t) -> Task<void> {
    for (auto& k : keys) {
      Args a{k.x, k.at};
      co_await t.execute("INSERT OR IGNORE INTO blocked_keys (x, at) VALUES (?, ?)", a);
    }
    for (auto& n : tombList) {
      Args a{n.name, n.at};
      co_await t.execute("INSERT OR IGNORE INTO name_tombs (name, at) VALUES (?, ?)", a);
    }
  };
  co_await db->transaction(body);
}

// ---- blocked drops ------------------------------------------------------------------------

Task<void> BlockRows::noteBlockedDrop(std::string_view peerV, std::string_view uidV) {
  const std::string peer(peerV), uid(uidV);
  Db db = co_await open();
  std::exception_ptr err;
  try {
    const std::int64_t last = db_.lastBlockedPrune;
    const std::int64_t next = co_await noteBlockedDropIn(*db, peer, uid, nowMs(), last);
    db_.lastBlockedPrune = next;
  } catch (...) {
    err = std::current_exception();
  }
  if (err) note("blocked drop: " + errorMessage(err));
}

Task<bool> BlockRows::droppedWhileBlocked(std::string_view peerV, std::string_view uidV) {
  const std::string peer(peerV), uid(uidV);
  Db db = co_await open();
  bool found = false;
  std::exception_ptr err;
  try {
    found = co_await droppedIn(*db, peer, uid);
  } catch (...) {
    err = std::current_exception();
  }
  if (err) {
    note("blocked drop: " + errorMessage(err));
    co_return false;
  }
  if (found) co_await noteBlockedDrop(peer, uid);
  co_return found;
}

}  // namespace velmo::db

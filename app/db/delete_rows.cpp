#include "app/db/delete_rows.h"

#include "app/db/chat_files.h"
#include "app/db/common.h"
#include "app/db/gone_rows.h"
#include "app/db/message_rules.h"
#include "app/db/ports.h"
#include "app/db/shredding.h"
#include "app/db/wrem_db.h"
#include "runtime/files.h"
#include "runtime/worker.h"

namespace velmo::db {

namespace {
const std::string kDel = kDeletionColumns;

Task<Rows> readRows(Executor& ex, std::string_view where, const Args& args) {
  const std::string sql = "SELECT " + kDel + " FROM messages WHERE " + std::string(where);
  const Args a = args;
  co_return co_await ex.query(sql, a);
}

Task<void> ownSteps(Executor& ex, const WremContainer& c, const Rows& rows) {
  co_await ports().ownDevices->dropWaiting(ex, rows);
  co_await ports().ownDevices->goneRows(ex, c, rows);
}

Task<void> ownUpTo(Executor& ex, const WremContainer& c, bool group, std::string_view idV, bool ends) {
  const std::string id(idV);
  co_await ports().ownDevices->goneUpTo(ex, c, group, id, ends);
}
}  // namespace

Task<void> unreadGo(Executor& ex, const Rows& rowsIn) {
  const Rows rows = rowsIn;
  std::map<std::pair<bool, std::string>, std::set<std::int64_t>> byChat;
  for (auto& r : rows) {
    if (r["direction"].text() != "in" || !r["id"].isInt()) continue;
    if (auto g = r["group_id"].asText()) {
      byChat[{true, *g}].insert(r["id"].intOr(0));
    } else if (auto p = r["peer_id"].asText()) {
      byChat[{false, *p}].insert(r["id"].intOr(0));
    }
  }
  for (auto& [chat, ids] : byChat) {
    const bool group = chat.first;
    Args q{chat.second};
    auto cur = co_await ex.query(group ? "SELECT unread FROM groups WHERE group_id = ?"
                                       : "SELECT unread FROM contacts WHERE wrem_id = ?",
                                 q);
    const std::int64_t unread = cur.empty() ? 0 : cur[0]["unread"].intOr(0);
    if (unread < 1) continue;
    Args n{chat.second, unread};
    auto newest = co_await ex.query(
        group ? "SELECT id FROM messages WHERE group_id = ? AND direction = 'in' ORDER BY id DESC LIMIT ?"
              : "SELECT id FROM messages WHERE peer_id = ? AND group_id IS NULL AND direction = 'in' ORDER BY id DESC "
                "LIMIT ?",
        n);
    std::int64_t count = 0;
    for (auto& r : newest) count += ids.count(r["id"].intOr(0));
    if (!count) continue;
    const std::int64_t left = unread - count;
    Args u{left, chat.second};
    if (group) {
      co_await ex.execute(left < 1 ? "UPDATE groups SET unread = ?, mentioned = 0 WHERE group_id = ?"
                                   : "UPDATE groups SET unread = ? WHERE group_id = ?",
                          u);
    } else {
      co_await ex.execute("UPDATE contacts SET unread = ? WHERE wrem_id = ?", u);
    }
  }
}

Task<void> scrubMedia(Rows rows, WremContainer container) {
  // The rows are gone: a stopped send of an own message is forgotten.
  for (const Row& r : rows) {
    if (r["direction"].text() != "out") continue;
    if (auto uid = r["msg_uid"].asText()) ports().media->sendSettled(*uid);
  }
  co_await shredAfterCommit(chatFilesToShred(rows, container));
}

Task<std::int64_t> dropRows(Executor& ex, const Rows& rowsIn) {
  std::vector<std::int64_t> ids;
  for (auto& r : rowsIn)
    if (auto id = r["id"].asInt()) ids.push_back(*id);
  std::int64_t total = 0;
  for (std::size_t i = 0; i < ids.size(); i += 500) {
    Args a;
    for (std::size_t k = i; k < ids.size() && k < i + 500; ++k) a.push_back(ids[k]);
    const std::string sql = "DELETE FROM messages WHERE id IN (" + placeholders(a.size()) + ")";
    total += co_await ex.update(sql, a);
  }
  co_return total;
}

Task<void> dropFilesComingFrom(Executor& ex, WremDb& db, std::string_view peerV) {
  const std::string peer(peerV);
  Args p{peer};
  co_await ex.execute("DELETE FROM media_chunks WHERE media_id IN (SELECT media_id FROM media_wants WHERE peer_id = ?)",
                      p);
  co_await ex.execute("DELETE FROM media_wants WHERE peer_id = ?", p);
  auto fetches = co_await ex.query("SELECT msg_uid FROM file_fetches WHERE sender = ? AND group_id IS NULL", p);
  Rows gone;
  for (auto& f : fetches) {
    Row r;
    r.set("msg_uid", f["msg_uid"]);
    r.set("peer_id", peer);
    r.set("direction", "in");
    gone.push_back(std::move(r));
  }
  co_await noteGone(ex, gone);
  co_await ex.execute("DELETE FROM file_fetches WHERE sender = ? AND group_id IS NULL", p);
  db.unfinishedFiles.reset();
  ports().media->incomingDone(db.container().chatKey(peer));
}

Task<void> dropGroupFiles(Executor& ex, WremDb& db, std::string_view groupV, const std::vector<std::string>& keysIn) {
  const std::string group(groupV);
  const std::vector<std::string> keys = keysIn;
  Args g{group};
  auto fetches = co_await ex.query("SELECT msg_uid, sender FROM file_fetches WHERE group_id = ?", g);
  Rows gone;
  for (auto& f : fetches) {
    Row r;
    r.set("msg_uid", f["msg_uid"]);
    r.set("peer_id", f["sender"]);
    r.set("group_id", group);
    r.set("direction", "in");
    gone.push_back(std::move(r));
  }
  co_await noteGone(ex, gone);
  co_await ex.execute("DELETE FROM file_fetches WHERE group_id = ?", g);
  std::int64_t count = co_await ex.update("DELETE FROM media_chunks WHERE group_id = ?", g);
  auto uidRows = co_await ex.query("SELECT msg_uid FROM messages WHERE group_id = ? AND msg_uid IS NOT NULL", g);
  std::vector<std::string> uids;
  for (auto& r : uidRows) uids.push_back(r["msg_uid"].text());
  std::set<std::string> distinct(keys.begin(), keys.end());
  const std::pair<const char*, std::vector<std::string>> lists[] = {
      {"media_id", uids}, {"sender", std::vector<std::string>(distinct.begin(), distinct.end())}};
  for (auto& [col, values] : lists) {
    for (std::size_t i = 0; i < values.size(); i += 400) {
      Args a;
      for (std::size_t k = i; k < values.size() && k < i + 400; ++k) a.push_back(values[k]);
      const std::string sql = std::string("DELETE FROM media_chunks WHERE group_id IS NULL AND ") + col + " IN (" +
                              placeholders(a.size()) + ")";
      count += co_await ex.update(sql, a);
    }
  }
  if (count > 0) {
    db.unfinishedFiles.reset();
    ports().media->incomingDone(db.container().chatKey(group));
  }
}

Task<std::set<std::string>> blockedIn(Executor& ex) {
  auto rows = co_await ex.query("SELECT wrem_id FROM contacts WHERE blocked = 1");
  std::set<std::string> out;
  for (auto& r : rows) out.insert(r["wrem_id"].text());
  co_return out;
}

Task<void> lightUnread(Executor& ex, const Row& row, std::int64_t start) {
  Args a{start + row["burn_secs"].intOr(0) * 1000, row["id"].intOr(0)};
  co_await ex.execute("UPDATE messages SET burn_at = ?, burn_unseen = 1 WHERE id = ? AND burn_at IS NULL", a);
}

Task<void> dropQueuedTo(Executor& ex, std::string_view peerV) {
  const std::string peer(peerV);
  const std::pair<const char*, const char*> steps[] = {
      {"frames_out", "DELETE FROM frames_out WHERE peer_id = ? AND kind != ?"},
      {"edits_out", "DELETE FROM edits_out WHERE peer_id = ?"},
      {"pins_out", "DELETE FROM pins_out WHERE peer_id = ?"}};
  for (auto& [table, sql] : steps) {
    std::exception_ptr err;
    try {
      Args a{peer};
      if (std::string(table) == "frames_out") a.push_back("unsend");
      co_await ex.execute(sql, a);
    } catch (...) {
      err = std::current_exception();
    }
    if (err) note(std::string("block: ") + table + " not dropped (" + errorType(err) + ")");
  }
}

Task<void> dropPhotos(Executor& ex, const WremContainer& c, const std::vector<std::optional<std::string>>& atmosIn) {
  const auto atmos = atmosIn;
  const WremContainer container = c;
  std::vector<std::string> unused;
  std::exception_ptr err;
  try {
    for (auto& a : atmos) {
      if (!a || a->rfind("image:", 0) != 0) continue;
      const std::string name = rt::baseName(a->substr(6));
      if (name.empty() || name == "." || name == ".." || name == "/") continue;
      Args q{*a, *a};
      auto used = co_await ex.query(
          "SELECT 1 FROM contacts WHERE atmosphere = ? UNION ALL SELECT 1 FROM groups WHERE atmosphere = ? LIMIT 1", q);
      if (!used.empty()) continue;
      unused.push_back(rt::joinPath(container.folder("wallpapers"), name));
    }
  } catch (...) {
    err = std::current_exception();
  }
  if (err) note("wallpaper: not shredded (" + errorType(err) + ")");
  co_await shredAfterCommit(std::move(unused));
}

// ---- lighting -------------------------------------------------------------------------

Task<std::optional<std::int64_t>> DeleteRows::lightBurn(std::string_view uidV) {
  const std::string uid(uidV);
  Db db = co_await open();
  Args a{uid, "out"};
  auto rows =
      co_await db->query("SELECT burn_secs, burn_at FROM messages WHERE msg_uid = ? AND direction = ? LIMIT 1", a);
  if (rows.empty()) co_return std::nullopt;
  if (auto at = rows[0]["burn_at"].asInt()) co_return *at;
  auto secs = rows[0]["burn_secs"].asInt();
  if (!secs) co_return std::nullopt;
  const std::int64_t at = nowMs() + *secs * 1000;
  Args u{at, uid, "out"};
  co_await db->execute("UPDATE messages SET burn_at = ? WHERE msg_uid = ? AND direction = ? AND burn_at IS NULL", u);
  co_return at;
}

namespace {
Task<std::optional<Row>> albumOf(Executor& ex, const std::string& uid) {
  Args a{uid};
  auto rows = co_await ex.query(
      "SELECT album_id, peer_id, IFNULL(group_id, '') AS g, direction FROM messages WHERE msg_uid = ? AND "
      "album_id IS NOT NULL LIMIT 1",
      a);
  if (rows.empty()) co_return std::nullopt;
  co_return rows[0];
}

Task<std::vector<std::optional<std::int64_t>>> albumClocks(Executor& ex, const std::string& uid) {
  std::vector<std::optional<std::int64_t>> out;
  auto album = co_await albumOf(ex, uid);
  if (!album) co_return out;
  Args a{(*album)["album_id"], (*album)["peer_id"], (*album)["g"], (*album)["direction"], uid};
  auto rows = co_await ex.query(
      "SELECT burn_at FROM messages WHERE album_id = ? AND peer_id = ? AND IFNULL(group_id, '') = ? AND direction = ? "
      "AND msg_uid IS NOT NULL AND msg_uid != ? AND burn_at IS NOT NULL AND burn_unseen = 0",
      a);
  for (auto& r : rows) out.push_back(r["burn_at"].asInt());
  co_return out;
}
}  // namespace

Task<std::int64_t> DeleteRows::setMsgBurnAt(std::string_view uidV, std::int64_t at) {
  const std::string uid(uidV);
  Db db = co_await open();
  std::int64_t capped = at;
  auto body = [&](Transaction& t) -> Task<void> {
    auto clocks = co_await albumClocks(t, uid);
    capped = albumItemBurnAt(at, clocks, nowMs());
    Args a{capped, uid};
    co_await t.execute("UPDATE messages SET burn_at = ? WHERE msg_uid = ?", a);
  };
  co_await db->transaction(body);
  co_return capped;
}

namespace {
// Lights one incoming row inside the reading transaction.
Task<void> lightRow(Transaction& t, const Row& r, std::map<std::string, std::int64_t>& out) {
  auto uid = r["msg_uid"].asText();
  auto burnAt = r["burn_at"].asInt();
  auto secs = r["burn_secs"].asInt();
  if (burnAt && (r["burn_unseen"].intOr(0) != 1 || !secs)) {
    if (uid) out[*uid] = *burnAt;
    co_return;
  }
  if (!secs) co_return;
  const std::int64_t now = nowMs();
  const std::int64_t sent = r["sent_at"].asInt().value_or(now);
  const std::int64_t start = std::min(now, burnStartBy(sent, now));
  const std::int64_t limit = start + *secs * 1000;
  std::int64_t time = burnAt ? std::min(*burnAt, limit) : limit;
  if (uid) {
    auto clocks = co_await albumClocks(t, *uid);
    time = albumItemBurnAt(time, clocks, now);
  }
  Args a{time, r["id"].intOr(0)};
  co_await t.execute(burnAt ? "UPDATE messages SET burn_at = ?, burn_unseen = 0 WHERE id = ? AND burn_unseen = 1"
                            : "UPDATE messages SET burn_at = ?, burn_unseen = 0 WHERE id = ? AND burn_at IS NULL",
                     a);
  if (!uid) co_return;
  out[*uid] = time;
  auto album = co_await albumOf(t, *uid);
  if (!album) co_return;
  Args s{(*album)["album_id"], (*album)["peer_id"], (*album)["g"], (*album)["direction"], *uid, time};
  auto sibs = co_await t.query(
      "SELECT id, msg_uid FROM messages WHERE album_id = ? AND peer_id = ? AND IFNULL(group_id, '') = ? AND "
      "direction = ? AND msg_uid IS NOT NULL AND msg_uid != ? AND burn_secs IS NOT NULL AND "
      "(burn_at IS NULL OR burn_at > ? OR burn_unseen = 1)",
      s);
  for (auto& sib : sibs) {
    Args u{time, sib["id"].intOr(0)};
    co_await t.execute("UPDATE messages SET burn_at = ?, burn_unseen = 0 WHERE id = ?", u);
    out[sib["msg_uid"].text()] = time;
  }
}
}  // namespace

Task<std::map<std::string, std::int64_t>> DeleteRows::lightReadBurns(const std::vector<std::string>& uidsIn) {
  std::map<std::string, std::int64_t> out;
  if (uidsIn.empty()) co_return out;
  const std::vector<std::string> uids = uidsIn;
  Db db = co_await open();
  auto body = [&](Transaction& t) -> Task<void> {
    Args a;
    for (auto& u : uids) a.push_back(u);
    const std::string sql =
        "SELECT id, msg_uid, peer_id, group_id, sent_at, written_at, burn_secs, burn_at, burn_unseen FROM messages "
        "WHERE msg_uid IN (" + placeholders(uids.size()) + ") AND direction = 'in'";
    auto rows = co_await t.query(sql, a);
    struct Mark {
      std::int64_t written = -1;
      std::int64_t id = -1;
    };
    std::map<std::pair<bool, std::string>, Mark> chats;
    for (auto& r : rows) {
      co_await lightRow(t, r, out);
      auto g = r["group_id"].asText();
      std::pair<bool, std::string> key = g && !g->empty() ? std::make_pair(true, *g)
                                                           : std::make_pair(false, r["peer_id"].text());
      auto& m = chats[key];
      m.written = std::max(m.written, rowWrittenAt(r));
      m.id = std::max(m.id, r["id"].intOr(0));
    }
    for (auto& [chat, mark] : chats) {
      for (const char* clause : {"burn_at IS NULL", "burn_unseen = 1"}) {
        const std::string where = chat.first ? "group_id = ?" : "peer_id = ? AND group_id IS NULL";
        const std::string q =
            "SELECT id, msg_uid, peer_id, group_id, sent_at, written_at, burn_secs, burn_at, burn_unseen FROM messages "
            "WHERE " + where + " AND direction = 'in' AND burn_secs IS NOT NULL AND " + clause;
        Args c{chat.second};
        auto waiting = co_await t.query(q, c);
        for (auto& w : waiting) {
          if (rowWrittenAt(w) <= mark.written && w["id"].intOr(0) <= mark.id) co_await lightRow(t, w, out);
        }
      }
    }
  };
  co_await db->transaction(body);
  co_return out;
}

Task<void> DeleteRows::lightStrandedOnce(Database& d) {
  if (db_.strandedLit) co_return;
  auto rows = co_await d.query(
      "SELECT id, burn_secs FROM messages WHERE direction = 'out' AND sent = 1 AND burn_secs IS NOT NULL AND "
      "burn_at IS NULL");
  const std::int64_t now = nowMs();
  for (auto& r : rows) {
    Args a{now + r["burn_secs"].intOr(0) * 1000, r["id"].intOr(0)};
    co_await d.execute("UPDATE messages SET burn_at = ? WHERE id = ? AND burn_at IS NULL", a);
  }
  db_.strandedLit = true;
}

// ---- the sweeps ---------------------------------------------------------------------------

Task<std::int64_t> DeleteRows::sweep(bool full, BlockedSource blocked, std::function<void(const std::string&)> gone) {
  Db db = co_await open();
  Database& d = *db;
  co_await lightStrandedOnce(d);
  const std::int64_t now = nowMs();
  Args n{now};
  const std::string burntSql =
      "SELECT " + kDel + " FROM messages WHERE burn_at IS NOT NULL AND burn_at < ? AND sent = 1";
  auto burnt = co_await d.query(burntSql, n);
  const std::string idleSql = "SELECT " + kDel +
                              ", burn_secs FROM messages WHERE direction = 'in' AND burn_secs IS NOT NULL AND burn_at "
                              "IS NULL";
  auto idle = co_await d.query(idleSql);
  const std::int64_t now2 = nowMs();
  Rows expired, waiting;
  for (auto& r : idle) {
    const std::int64_t sent = r["sent_at"].asInt().value_or(now2);
    const std::int64_t deadline = burnStartBy(sent, now2);
    if (deadline + r["burn_secs"].intOr(0) * 1000 < now2) {
      expired.push_back(r);
    } else {
      waiting.push_back(r);
    }
  }
  Rows goneRows = burnt;
  goneRows.insert(goneRows.end(), expired.begin(), expired.end());
  co_await unreadGo(d, goneRows);
  co_await noteGone(d, goneRows, true);
  co_await ownSteps(d, db_.container(), goneRows);
  if (full) {
    Args old{now2 - 1'296'000'000LL};
    co_await d.execute("DELETE FROM gone_in WHERE at < ?", old);
  }
  for (auto& r : goneRows) {
    auto uid = r["msg_uid"].asText();
    if (!uid) continue;
    Args u{*uid};
    co_await d.execute("DELETE FROM reactions WHERE msg_uid = ?", u);
    if (full) {
      if (gone) gone(*uid);
      if (r["direction"].text() == "out") co_await dropTaken(d, *uid, std::nullopt, std::nullopt);
    } else {
      if (r["direction"].text() == "in") ports().notices->clearMessage(*uid);
      co_await d.execute("DELETE FROM group_media_owed WHERE msg_uid = ?", u);
      co_await dropTaken(d, *uid, std::nullopt, std::nullopt);
    }
  }
  // The burnt rows are deleted by the ids read above, so that rows that began
  // to match since are left for the next sweep (with their clean-up).
  std::int64_t count = co_await dropRows(d, goneRows);
  co_await scrubMedia(goneRows, db_.container());
  if (!waiting.empty()) {
    std::set<std::string> blockedSet;
    if (blocked) {
      blockedSet = co_await blocked();
    } else {
      blockedSet = co_await blockedIn(d);
    }
    Rows toLight;
    std::vector<std::int64_t> starts;
    for (auto& r : waiting) {
      const std::int64_t sent = r["sent_at"].asInt().value_or(now2);
      const std::int64_t deadline = std::min(sent, now2) + 86'400'000;
      std::optional<std::int64_t> start;
      if (blockedSet.count(r["peer_id"].text())) {
        start = std::min(now2, deadline);
      } else if (now2 >= deadline) {
        start = deadline;
      } else if (sent - now2 > 60'000) {
        start = deadline;
      }
      if (start) {
        toLight.push_back(r);
        starts.push_back(*start);
      }
    }
    if (!toLight.empty()) {
      auto body = [&](Transaction& t) -> Task<void> {
        for (std::size_t i = 0; i < toLight.size(); ++i) co_await lightUnread(t, toLight[i], starts[i]);
      };
      co_await d.transaction(body);
    }
  }
  if (full) {
    std::exception_ptr err;
    try {
      auto drafts = ports().drafts;
      co_await drafts->sweep(db_, now2);
    } catch (...) {
      err = std::current_exception();
    }
    if (err) note("drafts: not swept (" + errorType(err) + ")");
  }
  co_return count;
}

Task<void> DeleteRows::purgeExpiredBurns(BlockedSource blocked) {
  auto t = sweep(false, std::move(blocked), nullptr);
  co_await t;
}

Task<std::int64_t> DeleteRows::purgeExpired(FullSweep opts) {
  if (opts.ifOpen && !db_.isOpen()) co_return 0;
  auto t = sweep(true, opts.blocked, opts.gone);
  co_return co_await t;
}

// ---- deleting ----------------------------------------------------------------------------------

Task<void> DeleteRows::deleteMessage(std::string_view uidV, Scope scopeIn) {
  const std::string uid(uidV);
  const Scope scope = scopeIn;
  Db db = co_await open();
  Database& d = *db;
  std::string where = "msg_uid = ?";
  Args a{uid};
  if (scope.from) {
    where += " AND direction = 'in' AND peer_id = ?";
    a.push_back(*scope.from);
  }
  ChatScope chat{scope.peer, scope.group};
  where += scopeWhere(chat, a);
  auto rows = co_await readRows(d, where, a);
  co_await unreadGo(d, rows);
  co_await noteGone(d, rows);
  co_await ownSteps(d, db_.container(), rows);
  const std::string del = "DELETE FROM messages WHERE " + where;
  co_await d.execute(del, a);
  Args u{uid};
  auto left = co_await d.query("SELECT 1 FROM messages WHERE msg_uid = ? LIMIT 1", u);
  if (left.empty()) {
    co_await d.execute("DELETE FROM reactions WHERE msg_uid = ?", u);
    co_await d.execute("DELETE FROM group_media_owed WHERE msg_uid = ?", u);
  }
  auto own = co_await d.query("SELECT 1 FROM messages WHERE msg_uid = ? AND direction = 'out' LIMIT 1", u);
  if (own.empty()) co_await dropTaken(d, uid, std::nullopt, std::nullopt);
  co_await scrubMedia(rows, db_.container());
}

Task<void> DeleteRows::clearConversation(std::string_view peerV) {
  const std::string peer(peerV);
  Db db = co_await open();
  Database& d = *db;
  Args p{peer};
  auto rows = co_await readRows(d, "peer_id = ? AND group_id IS NULL", p);
  co_await noteGone(d, rows);
  co_await ownSteps(d, db_.container(), rows);
  co_await ownUpTo(d, db_.container(), false, peer, false);
  co_await d.execute(
      "DELETE FROM reactions WHERE msg_uid IN (SELECT msg_uid FROM messages WHERE peer_id = ? AND group_id IS NULL "
      "AND msg_uid IS NOT NULL)",
      p);
  co_await dropRows(d, rows);
  co_await dropTaken(d, std::nullopt, peer, std::nullopt);
  co_await dropFilesComingFrom(d, db_, peer);
  co_await scrubMedia(rows, db_.container());
}

Task<void> DeleteRows::clearGroupConversation(std::string_view groupV, bool noteGoneToo) {
  const std::string group(groupV);
  Db db = co_await open();
  Database& d = *db;
  Args g{group};
  auto rows = co_await readRows(d, "group_id = ?", g);
  if (noteGoneToo) co_await noteGone(d, rows);
  co_await ownSteps(d, db_.container(), rows);
  co_await ownUpTo(d, db_.container(), true, group, false);
  co_await d.execute(
      "DELETE FROM reactions WHERE msg_uid IN (SELECT msg_uid FROM messages WHERE group_id = ? AND msg_uid IS NOT NULL)",
      g);
  co_await d.execute("DELETE FROM group_media_owed WHERE group_id = ?", g);
  const std::vector<std::string> noKeys;
  co_await dropGroupFiles(d, db_, group, noKeys);
  co_await dropRows(d, rows);
  co_await dropTaken(d, std::nullopt, std::nullopt, group);
  co_await scrubMedia(rows, db_.container());
}

Task<std::int64_t> DeleteRows::deleteAllOf(std::string_view peerV) {
  const std::string peer(peerV);
  Db db = co_await open();
  Args p{peer};
  auto rows = co_await readRows(*db, "peer_id = ? AND group_id IS NULL", p);
  auto body = [&](Transaction& t) -> Task<void> {
    for (auto& r : rows) {
      if (auto uid = r["msg_uid"].asText()) {
        Args u{*uid};
        co_await t.execute("DELETE FROM reactions WHERE msg_uid = ?", u);
      }
    }
    co_await noteGone(t, rows);
    co_await ownSteps(t, db_.container(), rows);
    co_await ownUpTo(t, db_.container(), false, peer, false);
    co_await dropRows(t, rows);
    co_await dropTaken(t, std::nullopt, peer, std::nullopt);
    co_await dropFilesComingFrom(t, db_, peer);
  };
  co_await db->transaction(body);
  co_await scrubMedia(rows, db_.container());
  co_return static_cast<std::int64_t>(rows.size());
}

Task<bool> DeleteRows::goneFrom(std::string_view peerKey, std::string_view uid) {
  Args a{std::string(uid), std::string(peerKey)};
  Db db = co_await open();
  auto rows = co_await db->query("SELECT at FROM gone_in WHERE msg_uid = ? AND peer_id = ?", a);
  if (rows.empty()) co_return false;
  co_return nowMs() - rows[0]["at"].intOr(0) < 1'296'000'000LL;
}

Task<std::vector<std::string>> DeleteRows::unnamedMedia(std::int64_t before) {
  Db db = co_await open();
  std::set<std::string> named;
  for (const char* sql : {"SELECT media_path AS p FROM messages WHERE media_path IS NOT NULL",
                          "SELECT file_path AS p FROM messages WHERE file_path IS NOT NULL"}) {
    auto rows = co_await db->query(sql);
    for (auto& r : rows) {
      const std::string p = r["p"].text();
      if (!p.empty()) named.insert(rt::baseName(p));
    }
  }
  const std::string dir = db_.container().mediaDir();
  auto listing = rt::onWorker([dir, named, before] {
    std::vector<std::string> out;
    if (rt::typeOf(dir, false) != rt::EntityType::directory) return out;
    for (const auto& e : rt::directory(dir)->list(false, false)) {
      if (e.type != rt::EntityType::file) continue;
      std::string key = rt::baseName(e.path);
      if (key.size() > 5 && key.compare(key.size() - 5, 5, ".blur") == 0) key.resize(key.size() - 5);
      if (named.count(key)) continue;
      std::int64_t modified = 0;
      try {
        modified = rt::file(e.path)->stat().modifiedMs;
      } catch (const rt::FileSystemError&) {
        continue;  // gone meanwhile
      }
      if (modified < before) out.push_back(e.path);
    }
    return out;
  });
  std::vector<std::string> out = co_await listing;
  co_return out;
}

Task<std::vector<std::string>> DeleteRows::dropGroupLeftovers() {
  Db db = co_await open();
  std::vector<std::string> files;
  auto body = [&](Transaction& t) -> Task<void> {
    auto rows = co_await t.query(
        "SELECT media_path, file_path, msg_uid, group_id FROM messages WHERE group_id IS NOT NULL AND group_id != '' "
        "AND (group_id NOT IN (SELECT group_id FROM groups) OR group_id IN (SELECT group_id FROM groups WHERE "
        "ended_at IS NOT NULL))");
    co_await ports().ownDevices->dropWaiting(t, rows);
    co_await t.execute(
        "DELETE FROM reactions WHERE msg_uid IN (SELECT msg_uid FROM messages WHERE msg_uid IS NOT NULL AND group_id IS "
        "NOT NULL AND group_id != '' AND (group_id NOT IN (SELECT group_id FROM groups) OR group_id IN (SELECT "
        "group_id FROM groups WHERE ended_at IS NOT NULL)))");
    co_await t.execute(
        "DELETE FROM messages WHERE group_id IS NOT NULL AND group_id != '' AND (group_id NOT IN (SELECT group_id "
        "FROM groups) OR group_id IN (SELECT group_id FROM groups WHERE ended_at IS NOT NULL))");
    // The files answered are the ones these rows name inside this container's
    // folders, resolved; a path that leads elsewhere is never handed to the shredder.
    for (auto& r : rows)
      for (const char* c : {"media_path", "file_path"}) {
        auto p = r[c].asText();
        if (!p || p->empty()) continue;
        if (auto f = chatFileOf(*p, db_.container())) files.push_back(*f);
      }
  };
  co_await db->transaction(body);
  co_return files;
}

}  // namespace velmo::db

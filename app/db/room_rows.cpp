#include "app/db/room_rows.h"

#include <algorithm>

#include "app/db/common.h"
#include "app/db/row_forms.h"
#include "app/db/wrem_db.h"

namespace velmo::db {

namespace {
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (auto& i : items) out += (out.empty() ? "" : ",") + i;
  return out;
}

Task<std::optional<Row>> roomKey(Executor& ex, std::string_view roomV, std::string_view memberV) {
  const std::string room(roomV), member(memberV);
  Args a{room, member};
  auto rows = co_await ex.query("SELECT * FROM room_keys WHERE group_id = ? AND member = ? LIMIT 1", a);
  if (rows.empty()) co_return std::nullopt;
  co_return rows[0];
}

// Updates the given columns of the member's row, or inserts the row with them.
using Columns = std::vector<std::pair<std::string, Value>>;
Task<void> putRoomKey(Executor& ex, std::string_view roomV, std::string_view memberV, const Columns& colsIn) {
  const std::string room(roomV), member(memberV);
  const Columns cols = colsIn;
  Args set;
  std::string sets;
  for (auto& [c, v] : cols) {
    sets += (sets.empty() ? "" : ", ") + c + " = ?";
    set.push_back(v);
  }
  set.push_back(room);
  set.push_back(member);
  const std::string upd = "UPDATE room_keys SET " + sets + " WHERE group_id = ? AND member = ?";
  if (co_await ex.update(upd, set) > 0) co_return;
  std::string names = "group_id, member";
  Args ins{room, member};
  for (auto& [c, v] : cols) {
    names += ", " + c;
    ins.push_back(v);
  }
  const std::string sql = "INSERT INTO room_keys (" + names + ") VALUES (" + placeholders(ins.size()) + ")";
  co_await ex.execute(sql, ins);
}

std::optional<Row> firstOf(const Rows& rows) {
  if (rows.empty()) return std::nullopt;
  return rows[0];
}

Task<std::set<std::string>> keysWhere(Database& db, std::string_view sqlV, const Args& args) {
  const std::string sql(sqlV);
  const Args a = args;
  auto rows = co_await db.query(sql, a);
  std::set<std::string> out;
  for (auto& r : rows) out.insert(r["member"].text());
  co_return out;
}
}  // namespace

std::vector<std::string> roomHashes(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

Task<std::optional<Row>> rosterRow(Executor& ex, std::string_view groupV) {
  Args a{groupV};
  auto rows = co_await ex.query("SELECT * FROM group_roster WHERE group_id = ? LIMIT 1", a);
  co_return firstOf(rows);
}

Task<void> putRoster(Executor& ex, std::string_view groupV, std::optional<std::string> gone,
                     std::optional<std::int64_t> seq, std::optional<std::int64_t> stamp) {
  const std::string group(groupV);
  std::vector<std::pair<std::string, Value>> cols;
  if (gone) cols.emplace_back("gone", *gone);
  if (seq) cols.emplace_back("seq", *seq);
  if (stamp) cols.emplace_back("stamp", *stamp);
  if (cols.empty()) co_return;
  auto row = co_await rosterRow(ex, group);
  if (row) {
    std::string sets;
    Args a;
    for (auto& [c, v] : cols) {
      sets += (sets.empty() ? "" : ", ") + c + " = ?";
      a.push_back(v);
    }
    a.push_back(group);
    const std::string sql = "UPDATE group_roster SET " + sets + " WHERE group_id = ?";
    co_await ex.execute(sql, a);
  } else {
    std::string names = "group_id";
    Args a{group};
    for (auto& [c, v] : cols) {
      names += ", " + c;
      a.push_back(v);
    }
    const std::string sql = "INSERT INTO group_roster (" + names + ") VALUES (" + placeholders(a.size()) + ")";
    co_await ex.execute(sql, a);
  }
}

// ---- rooms -------------------------------------------------------------------------------------

Task<void> RoomRows::createRoom(const NewRoom& in) {
  const NewRoom r = in;
  Db db = co_await open();
  const std::int64_t now = nowMs();
  Args a{r.roomId,     r.name,    now,        r.creatorKey == r.ownPub ? 1 : 0, r.creatorKey, r.ownPriv,
         r.ownPub,     r.expiresAt, r.creatorKey, r.fcKey,                       Value(r.memberCap),
         Value(r.joiningAt)};
  co_await db->execute(
      "INSERT INTO groups (group_id, name, created_at, is_admin, admin_id, room_priv, room_pub, expires_at, "
      "creator_pub, fc_pk, member_cap, joining_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(group_id) DO UPDATE SET name = excluded.name, admin_id = excluded.admin_id, "
      "creator_pub = excluded.creator_pub, expires_at = excluded.expires_at, fc_pk = excluded.fc_pk, "
      "member_cap = excluded.member_cap, joining_at = COALESCE(excluded.joining_at, groups.joining_at), "
      "room_priv = COALESCE(groups.room_priv, excluded.room_priv), "
      "is_admin = CASE WHEN excluded.creator_pub = COALESCE(groups.room_pub, excluded.room_pub) THEN 1 ELSE 0 END, "
      "room_pub = COALESCE(groups.room_pub, excluded.room_pub)",
      a);
  std::vector<Stmt> batch;
  for (auto& m : r.members)
    batch.push_back(Stmt{"INSERT OR IGNORE INTO group_members (group_id, wrem_id, joined_at) VALUES (?, ?, ?)",
                         Args{r.roomId, m, now}});
  if (!batch.empty()) co_await db->batch(std::move(batch));
}

Task<Rows> RoomRows::rooms() {
  Db db = co_await open();
  co_return co_await db->query("SELECT * FROM groups WHERE room_pub IS NOT NULL");
}

Task<Rows> RoomRows::expiredRooms(std::int64_t at) {
  Db db = co_await open();
  Args a{at};
  co_return co_await db->query("SELECT * FROM groups WHERE room_pub IS NOT NULL AND expires_at <= ?", a);
}

Task<std::optional<Row>> RoomRows::roomByPub(std::string_view key) {
  Args a{key};
  Db db = co_await open();
  auto rows = co_await db->query("SELECT * FROM groups WHERE room_pub = ? LIMIT 1", a);
  co_return firstOf(rows);
}

Task<std::optional<Row>> RoomRows::roomByDoor(std::string_view key) {
  Args a{key};
  Db db = co_await open();
  auto rows = co_await db->query("SELECT * FROM groups WHERE door_pub = ? LIMIT 1", a);
  if (!rows.empty()) co_return rows[0];
  rows = co_await db->query("SELECT * FROM groups WHERE room_pub = ? AND door_pub IS NULL LIMIT 1", a);
  co_return firstOf(rows);
}

Task<void> RoomRows::setRoomFc(std::string_view room, std::string_view fcKey) {
  Args a{fcKey, room};
  Db db = co_await open();
  co_await db->execute("UPDATE groups SET fc_pk = ? WHERE group_id = ? AND room_pub IS NOT NULL", a);
}

Task<void> RoomRows::markRoomSeen(std::string_view room) {
  Args a{room};
  Db db = co_await open();
  co_await db->execute("UPDATE groups SET room_seen = 1 WHERE group_id = ?", a);
}

Task<void> RoomRows::setRoomJoining(std::string_view room) {
  Args a{room};
  Db db = co_await open();
  co_await db->execute("UPDATE groups SET joining_at = NULL WHERE group_id = ?", a);
}

Task<bool> RoomRows::restartRoomJoining(std::string_view room, std::int64_t at) {
  Args a{at, room};
  Db db = co_await open();
  co_return co_await db->update("UPDATE groups SET joining_at = ? WHERE group_id = ? AND joining_at IS NOT NULL", a) > 0;
}

Task<bool> RoomRows::failRoomJoining(std::string_view room, std::int64_t attemptAt) {
  Args a{attemptAt - 120'000, room, attemptAt};
  Db db = co_await open();
  co_return co_await db->update("UPDATE groups SET joining_at = ? WHERE group_id = ? AND joining_at = ?", a) > 0;
}

Task<bool> RoomRows::resetRoomDoor(std::string_view roomV, std::string_view fcV, std::int64_t at,
                                   std::string_view doorPrivV, std::string_view doorPubV, bool announce,
                                   std::optional<std::string_view> formerV) {
  const std::string room(roomV), fc(fcV), doorPriv(doorPrivV), doorPub(doorPubV);
  std::optional<std::string> former;
  if (formerV) former = std::string(*formerV);
  Db db = co_await open();
  auto body = [room, fc, at, doorPriv, doorPub, announce, former](Transaction& t) -> Task<bool> {
    Args g{room};
    auto rows =
        co_await t.query("SELECT * FROM groups WHERE group_id = ? AND is_admin = 1 AND room_pub IS NOT NULL LIMIT 1", g);
    if (rows.empty()) co_return false;
    const Row row = rows[0];
    Args u{doorPriv, doorPub, fc, Value(former), room};
    if (co_await t.update("UPDATE groups SET door_priv = ?, door_pub = ?, fc_pk = ?, door_was = ? WHERE group_id = ?",
                          u) == 0)
      co_return false;
    if (!announce) co_return true;
    auto memberRows = co_await t.query("SELECT wrem_id FROM group_members WHERE group_id = ? ORDER BY joined_at ASC", g);
    std::vector<std::string> members;
    for (auto& m : memberRows) members.push_back(m["wrem_id"].text());
    auto roster = co_await rosterRow(t, room);
    const std::int64_t stored = roster ? (*roster)["stamp"].intOr(0) : 0;
    const std::int64_t stamp = std::max(stored + 1, at);
    co_await putRoster(t, room, std::nullopt, std::nullopt, stamp);
    GroupControl create;
    create.kind = "create";
    create.name = row["name"].text();
    create.members = members;
    create.stamp = stamp;
    create.fc = fc;
    const std::string text = create.toWire();
    const std::string own = row["room_pub"].text();
    for (auto& m : members) {
      if (m == own) continue;
      Args i{room, m, text, at, at};
      co_await t.execute(
          "INSERT INTO group_ctl_out (group_id, member, ctl, since, tries, next_at) VALUES (?, ?, ?, ?, 0, ?)", i);
    }
    co_return true;
  };
  co_return co_await db->transaction(body);
}

Task<void> RoomRows::clearRoomDoorWas(std::string_view room, std::string_view former) {
  Args a{room, former};
  Db db = co_await open();
  co_await db->execute("UPDATE groups SET door_was = NULL WHERE group_id = ? AND door_was = ?", a);
}

// ---- roster ------------------------------------------------------------------------------------

Task<std::int64_t> RoomRows::nextRoomSeq(std::string_view roomV) {
  const std::string room(roomV);
  Db db = co_await open();
  auto body = [room](Transaction& t) -> Task<std::int64_t> {
    Args g{room};
    auto rows = co_await t.query("SELECT group_id FROM groups WHERE group_id = ? LIMIT 1", g);
    if (rows.empty()) throw StateError("no room " + room + " here");
    auto roster = co_await rosterRow(t, room);
    const std::int64_t seq = (roster ? (*roster)["seq"].intOr(0) : 0) + 1;
    co_await putRoster(t, room, std::nullopt, seq, std::nullopt);
    co_return seq;
  };
  co_return co_await db->transaction(body);
}

Task<std::int64_t> RoomRows::nextRosterStamp(std::string_view groupV, std::int64_t at) {
  const std::string group(groupV);
  Db db = co_await open();
  auto body = [group, at](Transaction& t) -> Task<std::int64_t> {
    auto roster = co_await rosterRow(t, group);
    const std::int64_t stamp = std::max((roster ? (*roster)["stamp"].intOr(0) : 0) + 1, at);
    co_await putRoster(t, group, std::nullopt, std::nullopt, stamp);
    co_return stamp;
  };
  co_return co_await db->transaction(body);
}

Task<bool> RoomRows::takeRosterStamp(std::string_view groupV, std::int64_t stamp) {
  const std::string group(groupV);
  Db db = co_await open();
  auto body = [group, stamp](Transaction& t) -> Task<bool> {
    auto roster = co_await rosterRow(t, group);
    if ((roster ? (*roster)["stamp"].intOr(0) : 0) >= stamp) co_return false;
    co_await putRoster(t, group, std::nullopt, std::nullopt, stamp);
    co_return true;
  };
  co_return co_await db->transaction(body);
}

Task<void> RoomRows::noteRosterGone(std::string_view groupV, const std::vector<std::string>& idsIn) {
  const std::string group(groupV);
  const std::vector<std::string> ids = idsIn;
  Db db = co_await open();
  auto body = [group, ids](Transaction& t) -> Task<void> {
    auto roster = co_await rosterRow(t, group);
    std::vector<std::string> gone = roomHashes(roster ? (*roster)["gone"].text() : "");
    for (auto& id : ids) {
      if (id.empty() || id.find(',') != std::string::npos) continue;
      if (std::find(gone.begin(), gone.end(), id) == gone.end()) gone.push_back(id);
    }
    co_await putRoster(t, group, joined(gone), std::nullopt, std::nullopt);
  };
  co_await db->transaction(body);
}

Task<std::set<std::string>> RoomRows::rosterGone(std::string_view groupV) {
  const std::string group(groupV);
  Db db = co_await open();
  auto roster = co_await rosterRow(*db, group);
  auto items = roomHashes(roster ? (*roster)["gone"].text() : "");
  co_return std::set<std::string>(items.begin(), items.end());
}

// ---- room keys ----------------------------------------------------------------------------------

Task<bool> RoomRows::inRoom(std::string_view roomV, const RoomBody& bodyIn) {
  const std::string room(roomV);
  const RoomBody body = bodyIn;
  Db db = co_await open();
  auto work = [room, &body](Transaction& t) -> Task<bool> {
    Args g{room};
    auto rows = co_await t.query("SELECT group_id FROM groups WHERE group_id = ? LIMIT 1", g);
    if (rows.empty()) co_return false;
    co_await body(t);
    co_return true;
  };
  co_return co_await db->transaction(work);
}

Task<bool> RoomRows::noteRoomKeys(std::string_view roomV, const std::vector<std::string>& keysIn) {
  const std::string room(roomV);
  const std::vector<std::string> keys = keysIn;
  RoomBody body = [room, keys](Transaction& t) -> Task<void> {
    for (auto& k : keys) {
      Args a{room, k};
      co_await t.execute("INSERT OR IGNORE INTO room_keys (group_id, member) VALUES (?, ?)", a);
    }
  };
  co_return co_await inRoom(room, body);
}

Task<bool> RoomRows::noteRoomEntry(std::string_view roomV, std::string_view memberV, std::string_view entryV) {
  const std::string room(roomV), member(memberV), entry(entryV);
  RoomBody body = [room, member, entry](Transaction& t) -> Task<void> {
    auto row = co_await roomKey(t, room, member);
    std::vector<std::string> recent = roomHashes(row ? (*row)["recent"].text() : "");
    recent.erase(std::remove(recent.begin(), recent.end(), entry), recent.end());
    recent.push_back(entry);
    if (recent.size() > kRoomRecentEntries) recent.erase(recent.begin(), recent.end() - kRoomRecentEntries);
    std::vector<std::pair<std::string, Value>> cols;
    cols.emplace_back("recent", joined(recent));
    co_await putRoomKey(t, room, member, cols);
  };
  co_return co_await inRoom(room, body);
}

Task<std::set<std::string>> RoomRows::noteRoomKeyOut(std::string_view roomV, std::string_view memberV,
                                                     const std::vector<std::string>& listedIn) {
  const std::string room(roomV), member(memberV);
  const std::vector<std::string> listed = listedIn;
  auto owedOut = std::make_shared<std::vector<std::string>>();
  RoomBody body = [room, member, listed, owedOut](Transaction& t) -> Task<void> {
    auto row = co_await roomKey(t, room, member);
    const auto recentList = roomHashes(row ? (*row)["recent"].text() : "");
    const std::set<std::string> recent(recentList.begin(), recentList.end());
    const std::int64_t out = row ? (*row)["out"].intOr(0) : 0;
    std::optional<std::set<std::string>> before;
    if (out != 0) {
      auto was = roomHashes((*row)["owed"].text());
      before = std::set<std::string>(was.begin(), was.end());
    }
    std::vector<std::string> owed;
    for (auto& e : listed) {
      if (recent.count(e) || (before && !before->count(e))) continue;
      if (std::find(owed.begin(), owed.end(), e) == owed.end()) owed.push_back(e);
    }
    std::vector<std::pair<std::string, Value>> cols;
    cols.emplace_back("owed", joined(owed));
    if (out != 2) cols.emplace_back("out", 1);
    co_await putRoomKey(t, room, member, cols);
    *owedOut = owed;
  };
  co_await inRoom(room, body);
  co_return std::set<std::string>(owedOut->begin(), owedOut->end());
}

Task<bool> RoomRows::roomKeyStopped(std::string_view roomV, std::string_view memberV) {
  const std::string room(roomV), member(memberV);
  RoomBody body = [room, member](Transaction& t) -> Task<void> {
    std::vector<std::pair<std::string, Value>> cols;
    cols.emplace_back("owed", "");
    cols.emplace_back("out", 2);
    co_await putRoomKey(t, room, member, cols);
  };
  co_return co_await inRoom(room, body);
}

Task<std::int64_t> RoomRows::roomOwedIn(std::string_view roomV, std::string_view memberV, std::string_view uidV) {
  const std::string room(roomV), member(memberV);
  const std::string part = roomUidPart(room, uidV);
  auto left = std::make_shared<std::int64_t>(0);
  RoomBody body = [room, member, part, left](Transaction& t) -> Task<void> {
    auto row = co_await roomKey(t, room, member);
    if (!row) co_return;
    std::vector<std::string> owed = roomHashes((*row)["owed"].text());
    owed.erase(std::remove_if(owed.begin(), owed.end(),
                              [&](const std::string& e) { return e.compare(0, part.size(), part) == 0; }),
               owed.end());
    std::vector<std::pair<std::string, Value>> cols;
    cols.emplace_back("owed", joined(owed));
    co_await putRoomKey(t, room, member, cols);
    *left = static_cast<std::int64_t>(owed.size());
  };
  co_await inRoom(room, body);
  co_return *left;
}

Task<bool> RoomRows::roomOwes(std::string_view roomV, std::string_view memberV, std::string_view entryV) {
  const std::string room(roomV), member(memberV), entry(entryV);
  Db db = co_await open();
  auto row = co_await roomKey(*db, room, member);
  if (!row) co_return false;
  auto owed = roomHashes((*row)["owed"].text());
  co_return std::find(owed.begin(), owed.end(), entry) != owed.end();
}

Task<bool> RoomRows::roomOwesUid(std::string_view roomV, std::string_view memberV, std::string_view uidV) {
  const std::string room(roomV), member(memberV);
  const std::string part = roomUidPart(room, uidV);
  Db db = co_await open();
  auto row = co_await roomKey(*db, room, member);
  if (!row) co_return false;
  for (auto& e : roomHashes((*row)["owed"].text()))
    if (e.compare(0, part.size(), part) == 0) co_return true;
  co_return false;
}

Task<std::vector<std::string>> RoomRows::roomRecent(std::string_view roomV, std::string_view memberV) {
  const std::string room(roomV), member(memberV);
  Db db = co_await open();
  auto row = co_await roomKey(*db, room, member);
  if (!row) co_return std::vector<std::string>();
  co_return roomHashes((*row)["recent"].text());
}

Task<std::set<std::string>> RoomRows::roomKeysOf(std::string_view room) {
  Args a{room};
  Db db = co_await open();
  co_return co_await keysWhere(*db, "SELECT member FROM room_keys WHERE group_id = ?", a);
}

Task<std::set<std::string>> RoomRows::roomKeysGoing(std::string_view room) {
  Args a{room, 1};
  Db db = co_await open();
  co_return co_await keysWhere(*db, "SELECT member FROM room_keys WHERE group_id = ? AND out = ?", a);
}

}  // namespace velmo::db

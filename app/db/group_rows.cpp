#include "app/db/group_rows.h"

#include <algorithm>

#include "app/db/common.h"
#include "app/db/delete_rows.h"
#include "app/db/gone_rows.h"
#include "app/db/dropped_hellos.h"
#include "app/db/group_owed_rows.h"
#include "app/db/ports.h"
#include "app/db/row_forms.h"
#include "app/db/wrem_db.h"

namespace velmo::db {

RosterInviteRow RosterInviteRow::fromRow(const Row& r) {
  RosterInviteRow o;
  o.groupId = r["group_id"].text();
  o.member = r["member"].text();
  o.id = r["id"].text();
  o.issued = r["issued"].intOr(0);
  if (const Blob* b = r["invite"].blob()) o.invite = *b;
  o.pushed = r["pushed"].intOr(1);
  o.kept = r["kept"].intOr(0);
  return o;
}

namespace {
const char* const kPathCols[] = {"media_path", "file_path"};
const char* const kRosterCols = "group_id, member, id, issued, invite, pushed, kept";

std::string groupKey(const std::string& group) { return "group:" + group; }

Task<void> deleteCtlRows(Executor& ex, std::string_view groupV, bool (*keep)(const std::string& ctl)) {
  const std::string group(groupV);
  Args g{group};
  auto rows = co_await ex.query("SELECT id, ctl FROM group_ctl_out WHERE group_id = ?", g);
  for (auto& r : rows) {
    if (keep && keep(r["ctl"].text())) continue;
    Args i{r["id"].intOr(0)};
    co_await ex.execute("DELETE FROM group_ctl_out WHERE id = ?", i);
  }
}

bool survivesWipe(const std::string& ctl) {
  return groupUnsendOf(ctl).has_value() || groupEndOut(ctl) || groupRemoveOut(ctl);
}
bool survivesDelete(const std::string& ctl) { return groupUnsendOf(ctl).has_value() || groupEndOut(ctl); }
}  // namespace

Task<void> dropGroupGoneMarks(Executor& ex, std::string_view groupV) {
  const std::string prefix = "group:" + std::string(groupV) + ":";
  Args a{prefix, static_cast<std::int64_t>(prefix.size())};
  auto rows = co_await ex.query("SELECT DISTINCT peer_id FROM gone_in WHERE substr(peer_id, 1, ?2) = ?1", a);
  for (auto& r : rows) {
    const std::string peer = r["peer_id"].text();
    if (peer.compare(0, prefix.size(), prefix) != 0) continue;
    Args p{peer};
    co_await ex.execute("DELETE FROM gone_in WHERE peer_id = ?", p);
  }
}

// ---- reads ----------------------------------------------------------------------------------

Task<std::vector<std::string>> GroupRows::getGroupMembers(std::string_view groupV) {
  const std::string group(groupV);
  Db db = co_await open();
  Args a{group};
  auto rows = co_await db->query("SELECT wrem_id FROM group_members WHERE group_id = ? ORDER BY joined_at ASC", a);
  std::vector<std::string> out;
  for (auto& r : rows) out.push_back(r["wrem_id"].text());
  co_return out;
}

Task<std::optional<Row>> GroupRows::getGroup(std::string_view groupV) {
  const std::string group(groupV);
  Db db = co_await open();
  Args a{group};
  auto rows = co_await db->query("SELECT * FROM groups WHERE group_id = ? LIMIT 1", a);
  if (rows.empty()) co_return std::nullopt;
  co_return rows[0];
}

Task<bool> GroupRows::groupExists(std::string_view groupV) {
  const std::string group(groupV);
  Db db = co_await open();
  Args a{group};
  auto rows = co_await db->query("SELECT group_id FROM groups WHERE group_id = ? LIMIT 1", a);
  co_return !rows.empty();
}

Task<std::optional<std::string>> GroupRows::groupAdminId(std::string_view groupV) {
  const std::string group(groupV);
  Db db = co_await open();
  Args a{group};
  auto rows = co_await db->query("SELECT admin_id FROM groups WHERE group_id = ? LIMIT 1", a);
  if (rows.empty()) co_return std::nullopt;
  co_return rows[0]["admin_id"].asText();
}

Task<std::optional<std::int64_t>> GroupRows::groupJoinedAt(std::string_view groupV) {
  const std::string group(groupV);
  Db db = co_await open();
  Args a{group};
  auto rows = co_await db->query("SELECT MIN(joined_at) AS t FROM group_members WHERE group_id = ?", a);
  if (rows.empty()) co_return std::nullopt;
  co_return rows[0]["t"].asInt();
}

Task<Rows> GroupRows::loadGroups() {
  Db db = co_await open();
  co_return co_await db->query("SELECT * FROM groups ORDER BY created_at DESC");
}

// ---- members ------------------------------------------------------------------------------------

Task<void> GroupRows::createGroup(std::string_view groupV, std::string_view nameV,
                                  const std::vector<std::string>& membersIn, std::optional<std::string_view> adminV,
                                  bool isAdmin) {
  const std::string group(groupV), name(nameV);
  const std::vector<std::string> members = membersIn;
  std::optional<std::string> admin;
  if (adminV) admin = std::string(*adminV);
  Db db = co_await open();
  const std::int64_t now = nowMs();
  // A create for a group that exists here keeps what the group holds (room
  // keys, its end, unread state, settings); only what a create carries changes.
  Args a{group, name, now, isAdmin ? 1 : 0, Value(admin)};
  co_await db->execute(
      "INSERT INTO groups (group_id, name, created_at, is_admin, admin_id) VALUES (?, ?, ?, ?, ?) "
      "ON CONFLICT(group_id) DO UPDATE SET name = excluded.name, is_admin = excluded.is_admin, "
      "admin_id = excluded.admin_id",
      a);
  std::vector<Stmt> batch;
  for (auto& m : members)
    batch.push_back(
        Stmt{"INSERT OR IGNORE INTO group_members (group_id, wrem_id, joined_at) VALUES (?, ?, ?)", Args{group, m, now}});
  if (!batch.empty()) co_await db->batch(std::move(batch));
}

Task<void> GroupRows::addGroupMember(std::string_view groupV, std::string_view memberV) {
  const std::string group(groupV), member(memberV);
  Db db = co_await open();
  Args a{group, member, nowMs()};
  co_await db->execute("INSERT OR IGNORE INTO group_members (group_id, wrem_id, joined_at) VALUES (?, ?, ?)", a);
}

Task<void> GroupRows::removeGroupMember(std::string_view groupV, std::string_view memberV) {
  const std::string group(groupV), member(memberV);
  Db db = co_await open();
  Args a{group, member};
  co_await db->execute("DELETE FROM group_members WHERE group_id = ? AND wrem_id = ?", a);
  RosterDrop one;
  one.member = member;
  co_await dropRosterInvites(*db, group, one);
  auto body = [group, member](Transaction& t) -> Task<void> {
    co_await owedGone(t, group, member);
    Args gm{group, member};
    auto rows = co_await t.query("SELECT id, ctl FROM group_ctl_out WHERE group_id = ? AND member = ?", gm);
    for (auto& r : rows) {
      const std::string ctl = r["ctl"].text();
      if (!groupFrameOf(ctl) && !groupWrappedOf(ctl)) continue;
      Args i{r["id"].intOr(0)};
      co_await t.execute("DELETE FROM group_ctl_out WHERE id = ?", i);
    }
  };
  co_await db->transaction(body);
}

Task<void> GroupRows::syncGroupMembers(std::string_view groupV, const std::vector<std::string>& membersIn) {
  const std::string group(groupV);
  const std::vector<std::string> members = membersIn;
  co_await db_.keepGroupOwedTo(group, members);
  Db db = co_await open();
  std::vector<Stmt> batch;
  if (members.empty()) {
    batch.push_back(Stmt{"DELETE FROM group_members WHERE group_id = ?", Args{group}});
  } else {
    Args a{group};
    for (auto& m : members) a.push_back(m);
    batch.push_back(Stmt{"DELETE FROM group_members WHERE group_id = ? AND wrem_id NOT IN (" +
                             placeholders(members.size()) + ")",
                         std::move(a)});
  }
  const std::int64_t now = nowMs();
  for (auto& m : members)
    batch.push_back(
        Stmt{"INSERT OR IGNORE INTO group_members (group_id, wrem_id, joined_at) VALUES (?, ?, ?)", Args{group, m, now}});
  co_await db->batch(std::move(batch));
  RosterDrop others;
  others.keep = members;
  co_await dropRosterInvites(*db, group, others);
}

Task<void> GroupRows::renameGroup(std::string_view groupV, std::string_view nameV) {
  const std::string group(groupV), name(nameV);
  Db db = co_await open();
  Args a{name, group};
  co_await db->execute("UPDATE groups SET name = ? WHERE group_id = ?", a);
}

// ---- roster invites ---------------------------------------------------------------------------------

rt::Subject<std::string>& droppedHelloInvites() {
  static auto* s = new rt::Subject<std::string>();
  return *s;
}

Task<void> GroupRows::dropRosterInvites(Executor& ex, std::string_view groupV, const RosterDrop& which) {
  const std::string group(groupV);
  const RosterDrop w = which;
  std::exception_ptr err;
  try {
    Rows rows;
    if (w.member) {
      Args a{group, *w.member};
      const std::string sql = std::string("SELECT ") + kRosterCols +
                              " FROM roster_invites WHERE group_id = ? AND member = ? LIMIT 1";
      rows = co_await ex.query(sql, a);
    } else {
      Args a{group};
      const std::string sql = std::string("SELECT ") + kRosterCols + " FROM roster_invites WHERE group_id = ?";
      rows = co_await ex.query(sql, a);
    }
    for (auto& r : rows) {
      const RosterInviteRow row = RosterInviteRow::fromRow(r);
      if (!w.member && w.keep && std::find(w.keep->begin(), w.keep->end(), row.member) != w.keep->end()) continue;
      Args gm{group, row.member};
      co_await ex.execute("DELETE FROM roster_invites WHERE group_id = ? AND member = ?", gm);
      Args i{row.id};
      auto still = co_await ex.query("SELECT group_id, member FROM roster_invites WHERE id = ?", i);
      if (!still.empty()) continue;
      Args wi{"want", row.id};
      co_await ex.execute("DELETE FROM hellos WHERE way = ? AND invite_id = ?", wi);
      co_await dropRosterHelloOut(ex, row);
    }
  } catch (...) {
    err = std::current_exception();
  }
  if (err) note("roster invite: not dropped (" + errorType(err) + ")");
}

Task<void> GroupRows::dropRosterHelloOut(Executor& ex, const RosterInviteRow& rowIn) {
  const RosterInviteRow row = rowIn;
  if (!(db_.container() == WremContainer::everyday())) co_return;
  auto network = ports().groups;
  if (!network->mainSessionServesZero()) co_return;
  std::optional<InviteKeys> keys;
  try {
    keys = network->readInviteTimeless(row.invite);
  } catch (...) {
    keys.reset();
  }
  if (!keys) co_return;
  Args a{0, "out", lowerTrimmed(keys->identityKey), lowerTrimmed(keys->fcKey)};
  auto hellos = co_await ex.query("SELECT invite_id FROM hellos WHERE ident = ? AND way = ? AND peer = ? AND fc = ?", a);
  for (auto& h : hellos) {
    const std::string id = h["invite_id"].text();
    co_await network->spendInvite(ex, id);
    Args d{0, "out", id};
    co_await ex.execute("DELETE FROM hellos WHERE ident = ? AND way = ? AND invite_id = ?", d);
    droppedHelloInvites().add(id);
  }
}

// ---- ending and wiping -----------------------------------------------------------------------------

Task<void> GroupRows::dropDraftOf(std::string_view groupV) {
  const std::string group(groupV);
  auto drafts = ports().drafts;
  co_await drafts->drop(db_, group, true);
}

Task<bool> GroupRows::endGroup(std::string_view groupV, std::int64_t endAt, std::string_view byV) {
  const std::string group(groupV), by(byV);
  Db db = co_await open();
  Args a{endAt, by, group};
  const std::int64_t changed = co_await db->update(
      "UPDATE groups SET ended_at = ?, ended_by = ?, unread = 0, mentioned = 0 WHERE group_id = ? AND ended_at IS NULL "
      "AND room_pub IS NULL",
      a);
  if (changed == 0) co_return false;
  co_await wipeEnded(group);
  co_return true;
}

Task<void> GroupRows::queueGroupEnd(std::string_view groupV, const std::vector<std::string>& membersIn,
                                    std::string_view envelopeV, std::int64_t now) {
  const std::string group(groupV), envelope(envelopeV);
  const std::vector<std::string> members = membersIn;
  GroupControl end;
  end.kind = "end";
  const std::string control = end.toWire();
  const std::string wrapped = groupWrappedRow(envelope);
  Db db = co_await open();
  auto body = [group, members, control, wrapped, now](Transaction& t) -> Task<void> {
    const std::string* const texts[] = {&control, &wrapped};
    for (const std::string* text : texts) {
      for (auto& m : members) {
        Args a{group, m, *text, now, now};
        co_await t.execute(
            "INSERT INTO group_ctl_out (group_id, member, ctl, since, tries, next_at) VALUES (?, ?, ?, ?, 0, ?)", a);
      }
    }
  };
  co_await db->transaction(body);
}

Task<void> GroupRows::wipeEnded(std::string_view groupV) {
  const std::string group(groupV);
  co_await dropDraftOf(group);
  co_await db_.clearGroupConversation(group, false);
  Db db = co_await open();
  Args g{group};
  auto row = co_await db->query("SELECT atmosphere FROM groups WHERE group_id = ? LIMIT 1", g);
  std::optional<std::string> atmosphere;
  if (!row.empty()) atmosphere = row[0]["atmosphere"].asText();
  co_await db->execute(
      "UPDATE groups SET atmosphere = NULL, unread = 0, mentioned = 0 WHERE group_id = ? AND (atmosphere IS NOT NULL "
      "OR unread != 0 OR mentioned != 0)",
      g);
  if (atmosphere) {
    const std::vector<std::optional<std::string>> former{atmosphere};
    co_await db_.dropPhotos(former);
  }
  co_await db->execute("DELETE FROM group_media_owed WHERE group_id = ?", g);
  co_await db->execute("DELETE FROM group_resent WHERE group_id = ?", g);
  co_await dropRosterInvites(*db, group);
  co_await dropGroupGoneMarks(*db, group);
  co_await deleteCtlRows(*db, group, &survivesWipe);
  Args k{groupKey(group)};
  co_await db->execute("DELETE FROM notif_tags WHERE chat = ?", k);
}

Task<std::vector<std::string>> GroupRows::endedGroupIds() {
  Db db = co_await open();
  auto rows = co_await db->query(
      "SELECT g.group_id FROM groups g WHERE g.ended_at IS NOT NULL AND (g.atmosphere IS NOT NULL OR g.unread != 0 OR "
      "g.mentioned != 0 OR EXISTS (SELECT 1 FROM messages m WHERE m.group_id = g.group_id) OR EXISTS (SELECT 1 FROM "
      "media_chunks c WHERE c.group_id = g.group_id) OR EXISTS (SELECT 1 FROM group_media_owed o WHERE o.group_id = "
      "g.group_id) OR EXISTS (SELECT 1 FROM group_resent r WHERE r.group_id = g.group_id) OR EXISTS (SELECT 1 FROM "
      "notif_tags n WHERE n.chat = 'group:' || g.group_id))");
  std::vector<std::string> out;
  for (auto& r : rows) out.push_back(r["group_id"].text());
  co_return out;
}

Task<std::int64_t> GroupRows::finishEndedWipes(const ClearNotifications& clearIn) {
  const ClearNotifications clear = clearIn;
  auto ids = co_await endedGroupIds();
  std::int64_t count = 0;
  for (auto& id : ids) {
    std::exception_ptr err;
    try {
      const std::string key = groupKey(id);
      std::set<std::string> tags;
      if (auto tag = co_await db_.notifTagOf(key)) tags.insert(*tag);
      co_await wipeEnded(id);
      ++count;
      if (clear) co_await clear(key, tags);
    } catch (...) {
      err = std::current_exception();
    }
    if (err) note("groups: an ended one not swept (" + errorType(err) + ")");
  }
  co_return count;
}

// ---- deleting --------------------------------------------------------------------------------------------

Task<void> GroupRows::deleteGroup(std::string_view groupV) {
  const std::string group(groupV);
  co_await dropDraftOf(group);
  Db db = co_await open();
  Database& d = *db;
  co_await ports().ownDevices->goneUpTo(d, db_.container(), true, group, true);
  Args g{group};
  auto row = co_await d.query("SELECT room_pub FROM groups WHERE group_id = ? LIMIT 1", g);
  const bool room = !row.empty() && !row[0]["room_pub"].isNull();
  std::vector<std::string> keys;
  if (room) {
    std::set<std::string> all;
    auto members = co_await getGroupMembers(group);
    auto listened = co_await db_.roomKeysOf(group);
    all.insert(members.begin(), members.end());
    all.insert(listened.begin(), listened.end());
    keys.assign(all.begin(), all.end());
  }
  co_await dropGroupFiles(d, db_, group, keys);
  static const char* const kTables[] = {"DELETE FROM group_media_owed WHERE group_id = ?",
                                        "DELETE FROM group_roster WHERE group_id = ?",
                                        "DELETE FROM room_keys WHERE group_id = ?",
                                        "DELETE FROM group_resent WHERE group_id = ?"};
  for (const char* sql : kTables) co_await d.execute(sql, g);
  co_await dropTaken(d, std::nullopt, std::nullopt, group);
  co_await dropRosterInvites(d, group);
  co_await dropGroupGoneMarks(d, group);
  co_await deleteCtlRows(d, group, room ? nullptr : &survivesDelete);
  co_await d.execute("DELETE FROM group_members WHERE group_id = ?", g);
  Args k{groupKey(group)};
  co_await d.execute("DELETE FROM notif_tags WHERE chat = ?", k);
  co_await d.execute("DELETE FROM groups WHERE group_id = ?", g);
}

Task<void> GroupRows::deleteGroupMessages(std::string_view groupV) {
  const std::string group(groupV);
  Db db = co_await open();
  Args g{group};
  auto rows = co_await db->query("SELECT msg_uid, group_id FROM messages WHERE group_id = ?", g);
  co_await ports().ownDevices->dropWaiting(*db, rows);
  for (auto& r : rows) {
    auto uid = r["msg_uid"].asText();
    if (!uid) continue;
    Args u{*uid};
    co_await db->execute("DELETE FROM reactions WHERE msg_uid = ?", u);
  }
  co_await db->execute("DELETE FROM group_media_owed WHERE group_id = ?", g);
  co_await db->execute("DELETE FROM messages WHERE group_id = ?", g);
}

Task<std::vector<std::string>> GroupRows::groupFilePaths(std::string_view groupV) {
  const std::string group(groupV);
  Db db = co_await open();
  Args g{group};
  auto rows = co_await db->query("SELECT media_path, file_path FROM messages WHERE group_id = ?", g);
  std::vector<std::string> out;
  for (auto& r : rows) {
    for (const char* col : kPathCols) {
      auto p = r[col].asText();
      if (p && !p->empty()) out.push_back(*p);
    }
  }
  co_return out;
}

}  // namespace velmo::db

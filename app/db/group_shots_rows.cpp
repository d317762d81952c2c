#include "app/db/group_shots_rows.h"

#include <algorithm>

#include "app/db/common.h"
#include "app/db/message_rules.h"
#include "app/db/wrem_db.h"

namespace velmo::db {

namespace {
const char* const kShotsCols =
    "SELECT shots_on, shots_at, shots_all, shots_by, shots_when, shots_line, shots_told, room_pub, ended_at, "
    "ended_by, is_admin, admin_id FROM groups WHERE group_id = ? LIMIT 1";

Task<void> writeChanges(Executor& ex, std::string_view groupV, const ColumnChanges& changesIn) {
  const std::string group(groupV);
  const ColumnChanges changes = changesIn;
  Args a;
  const std::string sql = changesSql("groups", changes, "group_id", a);
  a.push_back(group);
  co_await ex.execute(sql, a);
}

bool closed(const std::optional<GroupShots>& s) { return !s || s->room || s->ended; }
}  // namespace

bool quietContainer(const WremContainer& c) {
  return c == WremContainer::quiet() || c == WremContainer::decoyVault();
}

Task<std::optional<GroupShots>> shotsIn(Executor& ex, std::string_view groupV) {
  const std::string group(groupV);
  Args a{group};
  auto rows = co_await ex.query(kShotsCols, a);
  if (rows.empty()) co_return std::nullopt;
  co_return GroupShots::ofRow(rows[0], false);
}

Task<GroupShots> GroupShotsRows::groupShotsOf(std::string_view groupV) {
  const std::string group(groupV);
  Db db = co_await open();
  Args a{group};
  auto rows = co_await db->query(kShotsCols, a);
  std::optional<Row> row;
  if (!rows.empty()) row = rows[0];
  co_return GroupShots::ofRow(row, quietContainer(db_.container()));
}

Task<bool> GroupShotsRows::takeGroupShots(std::string_view groupV, GroupShotsWord word) {
  const std::string group(groupV);
  Db db = co_await open();
  auto body = [group, word](Transaction& t) -> Task<bool> {
    auto rule = co_await shotsIn(t, group);
    if (closed(rule)) co_return false;
    auto changes = groupShotsTaken(*rule, word, nowMs());
    if (!changes) co_return false;
    co_await writeChanges(t, group, *changes);
    co_return true;
  };
  co_return co_await db->transaction(body);
}

Task<std::optional<GroupShotsWord>> GroupShotsRows::turnGroupShots(std::string_view groupV, bool everyone, bool on) {
  const std::string group(groupV);
  Db db = co_await open();
  auto body = [group, everyone, on](Transaction& t) -> Task<std::optional<GroupShotsWord>> {
    auto rule = co_await shotsIn(t, group);
    if (closed(rule) || rule->on == on) co_return std::nullopt;
    auto changes = groupShotsTurned(*rule, everyone, nowMs(), on);
    co_await writeChanges(t, group, changes);
    co_return GroupShotsWord{on, on && everyone, changeOf(changes, "shots_at").value_or(0)};
  };
  co_return co_await db->transaction(body);
}

Task<std::optional<GroupShotsWord>> GroupShotsRows::moveGroupShotsAll(std::string_view groupV, bool everyone) {
  const std::string group(groupV);
  Db db = co_await open();
  auto body = [group, everyone](Transaction& t) -> Task<std::optional<GroupShotsWord>> {
    auto rule = co_await shotsIn(t, group);
    if (closed(rule)) co_return std::nullopt;
    auto changes = groupShotsAllMoved(*rule, everyone, nowMs());
    if (!changes) co_return std::nullopt;
    co_await writeChanges(t, group, *changes);
    co_return GroupShotsWord{true, everyone, changeOf(*changes, "shots_at").value_or(0)};
  };
  co_return co_await db->transaction(body);
}

Task<void> GroupShotsRows::shotsTold(std::string_view groupV, std::int64_t stamp) {
  const std::string group(groupV);
  Db db = co_await open();
  Args a{stamp, group, stamp};
  co_await db->execute("UPDATE groups SET shots_told = ? WHERE group_id = ? AND shots_told < ?", a);
}

Task<bool> GroupShotsRows::capsToldVia(std::string_view adminV) {
  const std::string admin(adminV);
  Db db = co_await open();
  Args a{admin};
  auto rows = co_await db->query(
      "SELECT group_id FROM groups WHERE admin_id = ? AND shots_told > 0 AND room_pub IS NULL LIMIT 1", a);
  co_return !rows.empty();
}

Task<std::vector<CapsUntold>> GroupShotsRows::capsUntold() {
  Db db = co_await open();
  auto rows = co_await db->query(
      "SELECT group_id, admin_id, shots_on, shots_at, shots_told FROM groups WHERE (shots_told = 0 OR (shots_on = 1 "
      "AND shots_all = 0 AND shots_told < shots_at)) AND is_admin = 0 AND room_pub IS NULL AND ended_at IS NULL AND "
      "admin_id IS NOT NULL");
  std::vector<CapsUntold> out;
  for (auto& r : rows) {
    const std::int64_t at = r["shots_at"].intOr(0);
    std::int64_t stamp = at;
    if (r["shots_told"].intOr(0) == 0) stamp = std::max<std::int64_t>(1, r["shots_on"].intOr(0) == 1 ? at : 1);
    out.push_back(CapsUntold{r["admin_id"].text(), stamp, r["group_id"].text()});
  }
  co_return out;
}

Task<std::map<std::string, std::set<std::string>>> GroupShotsRows::capsOfPeople(
    const std::vector<std::string>& peersIn) {
  const std::set<std::string> distinct(peersIn.begin(), peersIn.end());
  std::map<std::string, std::set<std::string>> out;
  if (distinct.empty()) co_return out;
  const std::vector<std::string> ids(distinct.begin(), distinct.end());
  Db db = co_await open();
  for (std::size_t i = 0; i < ids.size(); i += kInSlice) {
    Args a;
    for (std::size_t k = i; k < ids.size() && k < i + kInSlice; ++k) a.push_back(ids[k]);
    const std::string sql = "SELECT wrem_id, caps FROM contacts WHERE wrem_id IN (" + placeholders(a.size()) + ")";
    auto rows = co_await db->query(sql, a);
    for (auto& r : rows) out[r["wrem_id"].text()] = capsOfText(r["caps"].asText());
  }
  co_return out;
}

Task<bool> GroupShotsRows::takeMemberCaps(std::string_view memberV, const std::optional<std::vector<std::string>>& words,
                                          bool plain, std::optional<std::int64_t> writtenAt) {
  const std::string member(memberV);
  const auto list = words;
  Db db = co_await open();
  auto body = [member, list, plain, writtenAt](Transaction& t) -> Task<bool> {
    Args m{member};
    auto rows = co_await t.query("SELECT caps, caps_at FROM contacts WHERE wrem_id = ? LIMIT 1", m);
    if (rows.empty()) co_return false;
    auto next = capsAfter(rows[0]["caps"].text(), rows[0]["caps_at"].intOr(0), list, plain, writtenAt, nowMs());
    if (!next) co_return false;
    Args u{next->second, next->first, member};
    co_await t.execute("UPDATE contacts SET caps = ?, caps_at = ? WHERE wrem_id = ?", u);
    co_return true;
  };
  co_return co_await db->transaction(body);
}

Task<std::vector<std::string>> GroupShotsRows::shotsRunHere(std::string_view ownV,
                                                            std::optional<std::string_view> memberV) {
  const std::string own(ownV);
  std::optional<std::string> member;
  if (memberV) member = std::string(*memberV);
  Db db = co_await open();
  std::string sql =
      "SELECT g.group_id FROM groups g WHERE g.shots_on = 1 AND g.is_admin = 1 AND g.admin_id = ? AND g.room_pub IS "
      "NULL AND g.ended_at IS NULL";
  Args a{own};
  if (member) {
    sql += " AND EXISTS (SELECT 1 FROM group_members m WHERE m.group_id = g.group_id AND m.wrem_id = ?)";
    a.push_back(*member);
  }
  auto rows = co_await db->query(sql, a);
  std::vector<std::string> out;
  for (auto& r : rows) out.push_back(r["group_id"].text());
  co_return out;
}

Task<void> GroupShotsRows::noteShotsNudged(std::string_view groupV, const std::vector<std::string>& membersIn) {
  const std::string group(groupV);
  const std::vector<std::string> members = membersIn;
  if (members.empty()) co_return;
  Db db = co_await open();
  for (std::size_t i = 0; i < members.size(); i += kInSlice) {
    Args a{group};
    std::size_t n = 0;
    for (std::size_t k = i; k < members.size() && k < i + kInSlice; ++k, ++n) a.push_back(members[k]);
    const std::string sql =
        "UPDATE group_members SET shots_nudged = 1 WHERE group_id = ? AND wrem_id IN (" + placeholders(n) + ")";
    co_await db->execute(sql, a);
  }
}

Task<std::set<std::string>> GroupShotsRows::shotsNudged(std::string_view groupV) {
  const std::string group(groupV);
  Db db = co_await open();
  Args a{group};
  auto rows = co_await db->query("SELECT wrem_id FROM group_members WHERE group_id = ? AND shots_nudged = 1", a);
  std::set<std::string> out;
  for (auto& r : rows) out.insert(r["wrem_id"].text());
  co_return out;
}

}  // namespace velmo::db

#include "contacts/roster_invites.h"

#include "app/db/common.h"

namespace velmo::contacts {

Task<void> NotYetRosterGroupHooks::passRosterOwed() {
  asked("passRosterOwed");
  return rt::ready();
}
Task<void> NotYetRosterGroupHooks::tellRosterInviteAll() {
  asked("tellRosterInviteAll");
  return rt::ready();
}

namespace {
constexpr const char* kRosterInviteSelect = "SELECT group_id, member, id, issued, invite, pushed, kept FROM roster_invites";
}

Task<std::optional<OwnRosterInvite>> currentRosterInvite(db::Executor& ex) {
  db::Rows rows = co_await ex.query(
      "SELECT id, issued, link FROM invites WHERE ident = 0 AND kind = 'roster' AND retired_at IS NULL "
      "ORDER BY issued DESC, rowid DESC LIMIT 1");
  if (rows.empty()) co_return std::nullopt;
  OwnRosterInvite own;
  own.id = rows[0]["id"].text();
  own.issued = rows[0]["issued"].intOr(0);
  if (const db::Blob* b = rows[0]["link"].blob()) own.frame = *b;
  co_return own;
}

Task<std::optional<db::RosterInviteRow>> rosterInviteOf(db::Executor& ex, std::string group, std::string member) {
  const db::Args a{group, member};
  const std::string sql = std::string(kRosterInviteSelect) + " WHERE group_id = ? AND member = ? LIMIT 1";
  auto reading = ex.query(sql, a);
  db::Rows rows = co_await reading;
  if (rows.empty()) co_return std::nullopt;
  co_return db::RosterInviteRow::fromRow(rows[0]);
}

Task<std::map<std::string, db::RosterInviteRow>> rosterInvitesIn(db::Executor& ex, std::string group) {
  const db::Args a{group};
  const std::string sql = std::string(kRosterInviteSelect) + " WHERE group_id = ?";
  auto reading = ex.query(sql, a);
  db::Rows rows = co_await reading;
  std::map<std::string, db::RosterInviteRow> out;
  for (const db::Row& r : rows) {
    db::RosterInviteRow row = db::RosterInviteRow::fromRow(r);
    std::string member = row.member;
    out.emplace(std::move(member), std::move(row));
  }
  co_return out;
}

Task<std::vector<std::pair<std::string, std::string>>> rosterInviteHolders(db::Executor& ex, std::string inviteId) {
  const db::Args a{inviteId};
  db::Rows rows = co_await ex.query("SELECT group_id, member FROM roster_invites WHERE id = ? ORDER BY group_id, member", a);
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(rows.size());
  for (const db::Row& r : rows) out.emplace_back(r["group_id"].text(), r["member"].text());
  co_return out;
}

Task<bool> keepRosterInvite(db::Executor& ex, std::string group, std::string member, db::Blob frame,
                            std::string inviteId, std::int64_t issuedHour, bool passOn) {
  const std::int64_t now = db::nowMs();
  auto reading = rosterInviteOf(ex, group, member);
  std::optional<db::RosterInviteRow> existing = co_await reading;
  if (existing && (existing->id == inviteId || existing->issued >= issuedHour)) co_return false;
  if (passOn && existing) {
    const std::int64_t since = now - existing->kept;
    if (since >= 0 && since < kRosterPassOnGapMs) co_return false;
  }
  std::int64_t pushed = 1;
  if (passOn) pushed = existing && existing->pushed != 0 ? 2 : 0;
  const db::Args a{group, member, inviteId, issuedHour, std::move(frame), pushed, now};
  co_await ex.execute(
      "INSERT OR REPLACE INTO roster_invites (group_id, member, id, issued, invite, pushed, kept) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      a);
  co_return true;
}

Task<void> rosterInvitesPassed(db::Executor& ex, std::string group, std::vector<db::RosterInviteRow> rows) {
  for (const db::RosterInviteRow& r : rows) {
    const db::Args a{group, r.member, r.id};
    co_await ex.execute("UPDATE roster_invites SET pushed = 1 WHERE group_id = ? AND member = ? AND id = ?", a);
  }
}

Task<std::set<std::string>> rosterInvitesToPass(db::Executor& ex) {
  db::Rows rows = co_await ex.query("SELECT DISTINCT group_id FROM roster_invites WHERE pushed IN (0, 2)");
  std::set<std::string> out;
  for (const db::Row& r : rows) out.insert(r["group_id"].text());
  co_return out;
}

}  // namespace velmo::contacts

#include "app/db/group_owed_rows.h"

#include <algorithm>

#include "app/db/common.h"
#include "app/db/taken_rows.h"
#include "app/db/wrem_db.h"

namespace velmo::db {

namespace {
const char* const kInsertCtl =
    "INSERT INTO group_ctl_out (group_id, member, ctl, since, tries, next_at) VALUES (?, ?, ?, ?, 0, ?)";

Task<void> insertForEach(Database& db, std::string_view groupV, const std::vector<std::string>& membersIn,
                         std::string_view textV, std::int64_t now) {
  const std::string group(groupV), text(textV);
  const std::vector<std::string> members = membersIn;
  auto body = [group, members, text, now](Transaction& t) -> Task<void> {
    for (auto& m : members) {
      Args a{group, m, text, now, now};
      co_await t.execute(kInsertCtl, a);
    }
  };
  co_await db.transaction(body);
}
}  // namespace

Task<void> owedGone(Executor& ex, std::string_view groupV, std::string_view memberV) {
  const std::string group(groupV), member(memberV);
  Args gm{group, member};
  auto rows = co_await ex.query("SELECT msg_uid, sent_to FROM group_media_owed WHERE group_id = ? AND member = ?", gm);
  for (auto& r : rows) {
    const std::string uid = r["msg_uid"].text();
    const std::int64_t left = std::max<std::int64_t>(r["sent_to"].intOr(1) - 1, 1);
    Args d{uid, member};
    co_await ex.execute("DELETE FROM group_media_owed WHERE msg_uid = ? AND member = ?", d);
    Args u{left, uid};
    co_await ex.execute("UPDATE group_media_owed SET sent_to = ? WHERE msg_uid = ?", u);
  }
}

Task<void> dropGroupFrames(Executor& ex, std::string_view groupV, std::string_view memberV, std::string_view uidV,
                           std::optional<bool> edits) {
  const std::string group(groupV), member(memberV), uid(uidV);
  Args gm{group, member};
  auto rows = co_await ex.query("SELECT id, ctl FROM group_ctl_out WHERE group_id = ? AND member = ?", gm);
  for (auto& r : rows) {
    auto frame = groupFrameOf(r["ctl"].text());
    if (!frame || frame->uid != uid) continue;
    if (edits && frame->isEdit() != *edits) continue;
    Args i{r["id"].intOr(0)};
    co_await ex.execute("DELETE FROM group_ctl_out WHERE id = ?", i);
  }
}

// ---- the control lanes -----------------------------------------------------------------------

Task<void> GroupOwedRows::queueGroupCtl(std::string_view group, const std::vector<std::string>& members,
                                        const GroupControl& ctl, std::int64_t now) {
  const std::string g(group), text = ctl.toWire();
  const std::vector<std::string> m = members;
  Db db = co_await open();
  co_await insertForEach(*db, g, m, text, now);
}

Task<void> GroupOwedRows::queueGroupWrapped(std::string_view group, const std::vector<std::string>& members,
                                            std::string_view envelope, std::int64_t now) {
  const std::string g(group), text = groupWrappedRow(envelope);
  const std::vector<std::string> m = members;
  Db db = co_await open();
  co_await insertForEach(*db, g, m, text, now);
}

Task<void> GroupOwedRows::queueGroupFrame(std::string_view groupV, const std::vector<std::string>& membersIn,
                                          const nlohmann::ordered_json& frameIn, std::int64_t now, bool noteIt) {
  const std::string group(groupV);
  const std::vector<std::string> members = membersIn;
  const std::string text = frameIn.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const auto frame = groupFrameOf(text);
  if (!frame) co_return;
  Db db = co_await open();
  auto body = [group, members, text, frame, now, noteIt](Transaction& t) -> Task<void> {
    if (noteIt && frame->isEdit()) {
      const std::optional<std::string_view> noPeer;
      const std::optional<std::string_view> inGroup(group);
      co_await noteTaken(t, frame->uid, "edit", now, noPeer, inGroup);
    }
    for (auto& m : members) {
      co_await dropGroupFrames(t, group, m, frame->uid, frame->isEdit());
      Args a{group, m, text, now, now};
      co_await t.execute(kInsertCtl, a);
    }
  };
  co_await db->transaction(body);
}

Task<void> GroupOwedRows::queueGroupUnsend(std::string_view groupV, const std::vector<std::string>& membersIn,
                                           std::string_view uidV, std::int64_t now, bool noteIt) {
  const std::string group(groupV), uid(uidV);
  const std::vector<std::string> members = membersIn;
  const std::string text = groupUnsendRow(uid);
  Db db = co_await open();
  auto body = [group, members, uid, text, now, noteIt](Transaction& t) -> Task<void> {
    if (noteIt) {
      const std::optional<std::string_view> noPeer;
      const std::optional<std::string_view> inGroup(group);
      co_await noteTaken(t, uid, "unsend", now, noPeer, inGroup);
    }
    for (auto& m : members) {
      co_await dropGroupFrames(t, group, m, uid);
      Args q{group, m, text};
      auto have = co_await t.query("SELECT id FROM group_ctl_out WHERE group_id = ? AND member = ? AND ctl = ? LIMIT 1",
                                   q);
      if (!have.empty()) continue;
      Args a{group, m, text, now, now};
      co_await t.execute(kInsertCtl, a);
    }
  };
  co_await db->transaction(body);
}

Task<Rows> GroupOwedRows::groupCtlOut() {
  Db db = co_await open();
  co_return co_await db->query("SELECT * FROM group_ctl_out ORDER BY id ASC");
}

Task<Rows> GroupOwedRows::groupCtlFor(std::string_view groupV, std::string_view memberV) {
  const std::string group(groupV), member(memberV);
  Db db = co_await open();
  Args a{group, member};
  co_return co_await db->query("SELECT * FROM group_ctl_out WHERE group_id = ? AND member = ? ORDER BY id ASC", a);
}

Task<std::set<std::string>> GroupOwedRows::groupCtlWaiting(std::string_view groupV) {
  const std::string group(groupV);
  Db db = co_await open();
  Args a{group};
  auto rows = co_await db->query("SELECT member FROM group_ctl_out WHERE group_id = ?", a);
  std::set<std::string> out;
  for (auto& r : rows) out.insert(r["member"].text());
  co_return out;
}

Task<void> GroupOwedRows::triedGroupCtl(std::int64_t id, std::int64_t now) {
  Db db = co_await open();
  auto body = [id, now](Transaction& t) -> Task<void> {
    Args i{id};
    auto rows = co_await t.query("SELECT tries FROM group_ctl_out WHERE id = ? LIMIT 1", i);
    if (rows.empty()) co_return;
    const std::int64_t tries = rows[0]["tries"].intOr(0) + 1;
    Args u{tries, now + groupRetryDelay(tries), id};
    co_await t.execute("UPDATE group_ctl_out SET tries = ?, next_at = ? WHERE id = ?", u);
  };
  co_await db->transaction(body);
}

Task<void> GroupOwedRows::dropGroupCtl(std::int64_t id) {
  Db db = co_await open();
  Args i{id};
  co_await db->execute("DELETE FROM group_ctl_out WHERE id = ?", i);
}

Task<std::int64_t> GroupOwedRows::groupCtlDueNow(std::string_view memberV) {
  const std::string member(memberV);
  Db db = co_await open();
  auto body = [member](Transaction& t) -> Task<std::int64_t> {
    Args m{member};
    auto rows = co_await t.query("SELECT id, tries FROM group_ctl_out WHERE member = ?", m);
    for (auto& r : rows) {
      Args u{std::min<std::int64_t>(r["tries"].intOr(0), kGroupGiveUpTries - 1), r["id"].intOr(0)};
      co_await t.execute("UPDATE group_ctl_out SET next_at = 0, tries = ? WHERE id = ?", u);
    }
    co_return static_cast<std::int64_t>(rows.size());
  };
  co_return co_await db->transaction(body);
}

// ---- owed group messages ------------------------------------------------------------------------

Task<void> GroupOwedRows::settleGroupOwed(std::string_view uidV, std::string_view groupV, bool oweNew, std::int64_t now,
                                          std::int64_t recipients,
                                          const std::map<std::string, std::set<std::int64_t>>& haveIn,
                                          std::int64_t total, const std::vector<std::string>& recipientIdsIn) {
  const std::string uid(uidV), group(groupV);
  const auto have = haveIn;
  const auto recipientIds = recipientIdsIn;
  Db db = co_await open();
  auto body = [uid, group, oweNew, now, recipients, have, total, recipientIds](Transaction& t) -> Task<void> {
    Args u{uid};
    auto msg = co_await t.query("SELECT 1 FROM messages WHERE msg_uid = ? LIMIT 1", u);
    if (msg.empty()) {
      co_await t.execute("DELETE FROM group_media_owed WHERE msg_uid = ?", u);
      co_return;
    }
    for (auto& r : recipientIds) {
      if (have.count(r)) continue;
      Args d{uid, r};
      co_await t.execute("DELETE FROM group_media_owed WHERE msg_uid = ? AND member = ?", d);
    }
    for (auto& [member, slices] : have) {
      const std::string packed = packSlices(slices);
      Args a{packed, total, uid, member};
      const std::int64_t changed =
          co_await t.update("UPDATE group_media_owed SET have = ?, total = ? WHERE msg_uid = ? AND member = ?", a);
      if (changed != 0 || !oweNew) continue;
      Args i{uid, group, member, total, packed, recipients, now, now + 45'000};
      co_await t.execute(
          "INSERT INTO group_media_owed (msg_uid, group_id, member, total, have, sent_to, since, tries, next_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?)",
          i);
    }
  };
  co_await db->transaction(body);
}

Task<std::vector<GroupOwed>> GroupOwedRows::dueGroupOwed(std::int64_t now) {
  Db db = co_await open();
  Args a{now + 1, kGroupGiveUpTries};
  auto rows = co_await db->query("SELECT * FROM group_media_owed WHERE next_at < ? AND tries < ? ORDER BY next_at ASC", a);
  std::vector<GroupOwed> out;
  for (auto& r : rows) out.push_back(GroupOwed::fromRow(r));
  co_return out;
}

Task<void> GroupOwedRows::triedGroupOwed(std::string_view uidV, const std::vector<std::string>& membersIn,
                                         std::int64_t now) {
  const std::string uid(uidV);
  const std::vector<std::string> members = membersIn;
  Db db = co_await open();
  auto body = [uid, members, now](Transaction& t) -> Task<void> {
    for (auto& m : members) {
      Args q{uid, m};
      auto rows = co_await t.query("SELECT tries FROM group_media_owed WHERE msg_uid = ? AND member = ? LIMIT 1", q);
      if (rows.empty()) continue;
      const std::int64_t tries = rows[0]["tries"].intOr(0) + 1;
      Args u{tries, now + groupRetryDelay(tries), uid, m};
      co_await t.execute("UPDATE group_media_owed SET tries = ?, next_at = ? WHERE msg_uid = ? AND member = ?", u);
    }
  };
  co_await db->transaction(body);
}

Task<void> GroupOwedRows::dropGroupOwed(std::string_view uidV) {
  const std::string uid(uidV);
  Db db = co_await open();
  Args u{uid};
  co_await db->execute("DELETE FROM group_media_owed WHERE msg_uid = ?", u);
}

Task<std::int64_t> GroupOwedRows::groupOwedDueNow(std::string_view memberV) {
  const std::string member(memberV);
  Db db = co_await open();
  auto body = [member](Transaction& t) -> Task<std::int64_t> {
    Args m{member};
    auto rows = co_await t.query("SELECT msg_uid, tries FROM group_media_owed WHERE member = ?", m);
    for (auto& r : rows) {
      Args u{std::min<std::int64_t>(r["tries"].intOr(0), kGroupGiveUpTries - 1), r["msg_uid"].text(), member};
      co_await t.execute("UPDATE group_media_owed SET next_at = 0, tries = ? WHERE msg_uid = ? AND member = ?", u);
    }
    co_return static_cast<std::int64_t>(rows.size());
  };
  co_return co_await db->transaction(body);
}

Task<void> GroupOwedRows::keepGroupOwedTo(std::string_view groupV, const std::vector<std::string>& membersIn) {
  const std::string group(groupV);
  const std::set<std::string> members(membersIn.begin(), membersIn.end());
  Db db = co_await open();
  auto body = [group, members](Transaction& t) -> Task<void> {
    Args g{group};
    auto rows = co_await t.query("SELECT DISTINCT member FROM group_media_owed WHERE group_id = ?", g);
    for (auto& r : rows) {
      const std::string m = r["member"].text();
      if (!members.count(m)) co_await owedGone(t, group, m);
    }
  };
  co_await db->transaction(body);
}

Task<std::map<std::string, FileReach>> GroupOwedRows::groupFileReach(std::string_view groupV) {
  const std::string group(groupV);
  Db db = co_await open();
  Args g{group};
  auto rows = co_await db->query("SELECT msg_uid, sent_to, tries FROM group_media_owed WHERE group_id = ?", g);
  struct Tally {
    std::int64_t rows = 0, sentTo = 0, gaveUp = 0;
  };
  std::map<std::string, Tally> by;
  for (auto& r : rows) {
    auto& t = by[r["msg_uid"].text()];
    t.rows += 1;
    t.sentTo = std::max(t.sentTo, r["sent_to"].intOr(0));
    if (r["tries"].intOr(0) >= kGroupGiveUpTries) t.gaveUp += 1;
  }
  std::map<std::string, FileReach> out;
  for (auto& [uid, t] : by)
    out[uid] = FileReach{t.gaveUp, std::max<std::int64_t>(t.sentTo - t.rows, 0), std::max(t.sentTo, t.rows)};
  co_return out;
}

// ---- resends after a restore ---------------------------------------------------------------------

Task<std::int64_t> GroupOwedRows::oweGroupTextsAfterRestore(std::string_view memberV, std::int64_t from,
                                                            std::string_view ownV, std::int64_t now,
                                                            std::int64_t dayStamp) {
  const std::string member(memberV), own(ownV);
  Db db = co_await open();
  auto body = [member, own, from, now, dayStamp](Transaction& t) -> Task<std::int64_t> {
    Args old{now - 1'382'400'000LL};
    co_await t.execute("DELETE FROM group_resent WHERE at < ?", old);
    Args m{member};
    auto served = co_await t.query("SELECT since, at FROM group_resent WHERE member = ?", m);
    for (auto& r : served)
      if (r["since"].intOr(0) != dayStamp && now - r["at"].intOr(0) < 86'400'000) co_return 0;
    std::int64_t count = 0;
    auto groups = co_await t.query("SELECT group_id, joined_at FROM group_members WHERE wrem_id = ?", m);
    for (auto& g : groups) {
      const std::string group = g["group_id"].text();
      Args gid{group};
      auto row = co_await t.query("SELECT room_pub FROM groups WHERE group_id = ? LIMIT 1", gid);
      if (row.empty() || !row[0]["room_pub"].isNull()) continue;
      Args gms{group, member, dayStamp};
      auto done = co_await t.query(
          "SELECT 1 FROM group_resent WHERE group_id = ? AND member = ? AND since = ? LIMIT 1", gms);
      if (!done.empty()) continue;
      Args ins{group, member, dayStamp, now};
      co_await t.execute("INSERT INTO group_resent (group_id, member, since, at) VALUES (?, ?, ?, ?)", ins);
      Args others{group, own};
      auto n = co_await t.query("SELECT COUNT(*) AS n FROM group_members WHERE group_id = ? AND wrem_id != ?", others);
      const std::int64_t recipients = std::max<std::int64_t>(n.empty() ? 0 : n[0]["n"].intOr(0), 1);
      const std::int64_t floor = std::max(from, g["joined_at"].intOr(now));
      Args q{group, "out", 1, floor};
      auto texts = co_await t.query(
          "SELECT msg_uid, sent_at, burn_at FROM messages WHERE group_id = ? AND direction = ? AND sent = ? AND "
          "msg_uid IS NOT NULL AND media_path IS NULL AND file_path IS NULL AND sent_at >= ?",
          q);
      for (auto& msg : texts) {
        auto burnAt = msg["burn_at"].asInt();
        if (burnAt && now >= *burnAt) continue;
        const std::string uid = msg["msg_uid"].text();
        Args e{uid, member};
        auto owed = co_await t.query("SELECT 1 FROM group_media_owed WHERE msg_uid = ? AND member = ? LIMIT 1", e);
        if (!owed.empty()) continue;
        Args i{uid, group, member, recipients, now, now};
        co_await t.execute(
            "INSERT INTO group_media_owed (msg_uid, group_id, member, total, have, sent_to, since, tries, next_at) "
            "VALUES (?, ?, ?, 1, '', ?, ?, 0, ?)",
            i);
        ++count;
      }
    }
    co_return count;
  };
  co_return co_await db->transaction(body);
}

Task<std::int64_t> GroupOwedRows::requeueGroupTakenSince(std::string_view memberV, std::int64_t now,
                                                         std::int64_t restoreAt) {
  const std::string member(memberV);
  Db db = co_await open();
  const std::optional<std::string_view> groupsOnly;
  auto notes = co_await takenSince(*db, restoreAt, groupsOnly);
  std::map<std::string, std::optional<std::int64_t>> joined;
  std::int64_t count = 0;
  for (auto& n : notes) {
    if (!n.group) continue;
    const std::string group = *n.group;
    auto it = joined.find(group);
    if (it == joined.end()) {
      Args gm{group, member};
      auto rows =
          co_await db->query("SELECT joined_at FROM group_members WHERE group_id = ? AND wrem_id = ? LIMIT 1", gm);
      std::optional<std::int64_t> at;
      if (!rows.empty()) at = rows[0]["joined_at"].intOr(0);
      it = joined.emplace(group, at).first;
    }
    if (!it->second || n.at < *it->second) continue;
    const std::int64_t since = *it->second;
    std::vector<std::string> one;
    one.push_back(member);
    if (n.kind == "unsend") {
      co_await queueGroupUnsend(group, one, n.uid, now, false);
    } else {
      Args q{n.uid, group};
      auto msg = co_await db->query(
          "SELECT plaintext, sent_at FROM messages WHERE msg_uid = ? AND direction = 'out' AND group_id = ? LIMIT 1", q);
      if (msg.empty() || msg[0]["sent_at"].intOr(0) < since) continue;
      nlohmann::ordered_json frame;
      frame["ed"] = n.uid;
      frame["t"] = msg[0]["plaintext"].text();
      co_await queueGroupFrame(group, one, frame, now, false);
    }
    ++count;
  }
  co_return count;
}

}  // namespace velmo::db

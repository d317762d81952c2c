#include "app/db/poll_rows.h"

#include "app/db/common.h"
#include "app/db/wrem_db.h"

namespace velmo::db {

namespace {
std::string choicesText(const std::vector<std::int64_t>& choices) {
  nlohmann::json j = nlohmann::json::array();
  for (auto c : choices) j.push_back(c);
  return j.dump();
}
}  // namespace

Task<std::map<std::string, std::map<std::string, PollVote>>> PollRows::pollVotesFor(
    const std::vector<std::string>& uidsIn) {
  const std::vector<std::string> uids = uidsIn;
  std::map<std::string, std::map<std::string, PollVote>> out;
  if (uids.empty()) co_return out;
  Db db = co_await open();
  for (std::size_t i = 0; i < uids.size(); i += kInSlice) {
    Args a;
    for (std::size_t k = i; k < uids.size() && k < i + kInSlice; ++k) a.push_back(uids[k]);
    const std::string sql = "SELECT * FROM poll_votes WHERE poll_uid IN (" + placeholders(a.size()) + ")";
    auto rows = co_await db->query(sql, a);
    for (auto& r : rows) {
      auto j = nlohmann::json::parse(r["choices"].text(), nullptr, false);
      if (j.is_discarded() || !j.is_array()) continue;
      PollVote v;
      for (auto& e : j)
        if (e.is_number_integer()) v.choices.push_back(e.get<std::int64_t>());
      out[r["poll_uid"].text()][r["voter"].text()] = std::move(v);
    }
  }
  co_return out;
}

Task<std::optional<PollRow>> PollRows::pollRow(std::string_view uidV, const ChatScope& scopeIn) {
  const std::string uid(uidV);
  const ChatScope scope = scopeIn;
  Db db = co_await open();
  Args a{uid};
  const std::string sql =
      "SELECT poll, group_id, direction FROM messages WHERE msg_uid = ? AND poll IS NOT NULL" + scopeWhere(scope, a) +
      " LIMIT 1";
  auto rows = co_await db->query(sql, a);
  if (rows.empty()) co_return std::nullopt;
  auto spec = PollSpec::parse(rows[0]["poll"].text());
  if (!spec) co_return std::nullopt;
  co_return PollRow{rows[0]["group_id"].asText(), rows[0]["direction"].text() == "out", std::move(*spec)};
}

Task<bool> PollRows::putPollVote(std::string_view uidV, std::string_view voterV, std::optional<std::string_view> groupV,
                                 const std::vector<std::int64_t>& choicesIn, std::int64_t seqIn) {
  const std::string uid(uidV), voter(voterV);
  std::optional<std::string> group;
  if (groupV) group = std::string(*groupV);
  const std::string choices = choicesText(choicesIn);
  const std::int64_t seq = clampVoteSeq(seqIn);
  Db db = co_await open();
  auto body = [uid, voter, group, choices, seq](Transaction& t) -> Task<bool> {
    Args q{uid, voter};
    auto rows = co_await t.query("SELECT seq FROM poll_votes WHERE poll_uid = ? AND voter = ? LIMIT 1", q);
    if (!rows.empty() && rows[0]["seq"].intOr(0) >= seq) co_return false;
    Args a{uid, voter, Value(group), choices, seq, nowMs()};
    co_await t.execute(
        "INSERT OR REPLACE INTO poll_votes (poll_uid, voter, group_id, choices, seq, at) VALUES (?, ?, ?, ?, ?, ?)", a);
    co_return true;
  };
  co_return co_await db->transaction(body);
}

Task<std::optional<std::int64_t>> PollRows::pollVoteSeq(std::string_view uidV, std::string_view voterV) {
  const std::string uid(uidV), voter(voterV);
  Db db = co_await open();
  Args q{uid, voter};
  auto rows = co_await db->query("SELECT seq FROM poll_votes WHERE poll_uid = ? AND voter = ? LIMIT 1", q);
  if (rows.empty()) co_return std::nullopt;
  co_return rows[0]["seq"].asInt();
}

Task<bool> PollRows::pollGone(std::string_view uidV) {
  const std::string uid(uidV);
  Db db = co_await open();
  Args q{uid};
  auto rows = co_await db->query("SELECT 1 FROM polls_gone WHERE uid = ? LIMIT 1", q);
  co_return !rows.empty();
}

Task<void> PollRows::closePollRow(std::string_view uidV, const PollSpec& spec,
                                  const std::map<std::string, std::vector<std::int64_t>>& finalIn,
                                  std::optional<std::string_view> groupV, std::optional<std::string_view> peerV) {
  const std::string uid(uidV);
  const std::string stored = spec.closedNow().toRow();
  const auto finalVotes = finalIn;
  std::optional<std::string> group, peer;
  if (groupV) group = std::string(*groupV);
  if (peerV) peer = std::string(*peerV);
  Db db = co_await open();
  auto body = [uid, stored, finalVotes, group, peer](Transaction& t) -> Task<void> {
    const std::int64_t now = nowMs();
    Args m{stored, uid};
    std::string where = "msg_uid = ?";
    std::string votesWhere = "poll_uid = ?";
    Args v{uid};
    if (group) {
      where += " AND group_id = ?";
      m.push_back(*group);
      votesWhere += " AND group_id = ?";
      v.push_back(*group);
    } else if (peer) {
      where += " AND peer_id = ? AND group_id IS NULL";
      m.push_back(*peer);
      votesWhere += " AND group_id IS NULL";
    }
    const std::string upd = "UPDATE messages SET poll = ? WHERE " + where;
    co_await t.execute(upd, m);
    const std::string del = "DELETE FROM poll_votes WHERE " + votesWhere;
    co_await t.execute(del, v);
    for (auto& [voter, choices] : finalVotes) {
      Args a{uid, voter, Value(group), choicesText(choices), kPollClosedSeq, now};
      co_await t.execute(
          "INSERT OR REPLACE INTO poll_votes (poll_uid, voter, group_id, choices, seq, at) VALUES (?, ?, ?, ?, ?, ?)", a);
    }
  };
  co_await db->transaction(body);
}

Task<void> PollRows::purgeStrayVotes() {
  Db db = co_await open();
  Args cut{nowMs() - 3'600'000};
  co_await db->execute(
      "DELETE FROM poll_votes WHERE at < ? AND poll_uid NOT IN (SELECT msg_uid FROM messages WHERE msg_uid IS NOT NULL "
      "AND poll IS NOT NULL)",
      cut);
  co_await db->execute("DELETE FROM polls_gone WHERE at < ?", cut);
}

}  // namespace velmo::db

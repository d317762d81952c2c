#include "app/db/taken_rows.h"

namespace velmo::db {

Task<void> noteTaken(Executor& ex, std::string_view uidV, std::string_view kindV, std::int64_t at,
                     std::optional<std::string_view> peerV, std::optional<std::string_view> groupV) {
  const std::string uid(uidV), kind(kindV);
  std::optional<std::string> peer, group;
  if (peerV) peer = std::string(*peerV);
  if (groupV) group = std::string(*groupV);
  Args old{at - 1'382'400'000LL};
  co_await ex.execute("DELETE FROM taken_out WHERE at < ?", old);
  if (kind == "unsend") {
    Args u{uid};
    co_await ex.execute("DELETE FROM taken_out WHERE msg_uid = ? AND kind = 'edit'", u);
  }
  Args a{uid, kind, Value(peer), Value(group), at};
  co_await ex.execute("INSERT OR REPLACE INTO taken_out (msg_uid, kind, peer_id, group_id, at) VALUES (?, ?, ?, ?, ?)",
                      a);
}

Task<std::vector<Taken>> takenSince(Executor& ex, std::int64_t since, std::optional<std::string_view> peerV) {
  std::optional<std::string> peer;
  if (peerV) peer = std::string(*peerV);
  Rows rows;
  if (peer) {
    Args a{*peer, since};
    rows = co_await ex.query(
        "SELECT msg_uid, kind, group_id, at FROM taken_out WHERE peer_id = ? AND at >= ? ORDER BY at ASC", a);
  } else {
    Args a{since};
    rows = co_await ex.query(
        "SELECT msg_uid, kind, group_id, at FROM taken_out WHERE group_id IS NOT NULL AND at >= ? ORDER BY at ASC", a);
  }
  std::vector<Taken> out;
  for (auto& r : rows) {
    Taken t;
    t.at = r["at"].intOr(0);
    t.group = r["group_id"].asText();
    t.kind = r["kind"].text();
    t.uid = r["msg_uid"].text();
    out.push_back(std::move(t));
  }
  co_return out;
}

Task<std::int64_t> fetchesFrom(Executor& ex, std::string_view senderV, std::string_view uidV) {
  const std::string sender(senderV), uid(uidV);
  Args a{sender, uid};
  auto rows = co_await ex.query("SELECT COUNT(*) AS n FROM file_fetches WHERE sender = ? AND msg_uid != ?", a);
  co_return rows.empty() ? 0 : rows[0]["n"].intOr(0);
}

}  // namespace velmo::db

#include "app/db/hello_rows.h"

namespace velmo::db {

Task<bool> helloSeen(Executor& ex, int ident, std::string_view hash, std::int64_t now) {
  const Args a{now - kHelloSeenKeepMs};
  co_await ex.execute("DELETE FROM hello_seen WHERE at < ?", a);
  const Args b{ident, hash};
  Rows rows = co_await ex.query("SELECT 1 FROM hello_seen WHERE ident = ? AND hash = ?", b);
  co_return !rows.empty();
}

Task<void> noteHelloSeen(Executor& ex, int ident, std::string_view hash, std::int64_t now) {
  const Args a{ident, hash, now};
  co_await ex.execute("INSERT OR IGNORE INTO hello_seen (ident, hash, at) VALUES (?, ?, ?)", a);
}

Task<std::vector<OwedHello>> owedHellos(Executor& ex, int ident) {
  const Args a{ident};
  Rows rows = co_await ex.query(
      "SELECT peer, invite_id, fc, at FROM hellos WHERE ident = ? AND way = 'want' ORDER BY at ASC, peer ASC", a);
  std::vector<OwedHello> out;
  out.reserve(rows.size());
  for (const Row& r : rows)
    out.push_back(OwedHello{r["peer"].text(), r["invite_id"].text(), r["fc"].text(), r["at"].intOr(0)});
  co_return out;
}

Task<std::int64_t> dropOwedBefore(Executor& ex, int ident, std::int64_t before) {
  const Args a{ident, before};
  co_return co_await ex.remove("DELETE FROM hellos WHERE ident = ? AND way = 'want' AND at < ?", a);
}

Task<void> dropOwed(Executor& ex, int ident, std::string_view peer, std::string_view inviteId) {
  const Args a{ident, peer, inviteId};
  co_await ex.execute("DELETE FROM hellos WHERE ident = ? AND way = 'want' AND peer = ? AND invite_id = ?", a);
}

Task<void> putSentHello(Executor& ex, int ident, std::string_view peer, std::string_view inviteId,
                        std::string_view fc, std::int64_t now) {
  const Args a{ident, peer, inviteId, fc, now};
  co_await ex.execute(
      "INSERT OR REPLACE INTO hellos (ident, way, peer, invite_id, fc, at) VALUES (?, 'out', ?, ?, ?, ?)", a);
}

Task<void> dropSentOfInvite(Executor& ex, int ident, std::string_view inviteId) {
  const Args a{ident, inviteId};
  co_await ex.execute("DELETE FROM hellos WHERE ident = ? AND way = 'out' AND invite_id = ?", a);
}

Task<std::vector<std::string>> sentHelloInvites(Executor& ex, int ident, std::string_view peer) {
  const Args a{ident, peer};
  Rows rows = co_await ex.query("SELECT invite_id FROM hellos WHERE ident = ? AND way = 'out' AND peer = ?", a);
  std::vector<std::string> out;
  for (const Row& r : rows) out.push_back(r["invite_id"].text());
  co_return out;
}

Task<void> dropHelloRowsOf(Executor& ex, int ident, std::string_view peer) {
  const Args a{ident, peer};
  co_await ex.execute("DELETE FROM hellos WHERE ident = ? AND peer = ?", a);
}

Task<std::optional<std::string>> openedInviteOf(Executor& ex, int ident, std::string_view peer) {
  const Args a{ident, peer};
  Rows rows = co_await ex.query(
      "SELECT invite_id FROM hellos WHERE ident = ? AND way = 'open' AND peer = ? ORDER BY at DESC LIMIT 1", a);
  if (rows.empty()) co_return std::nullopt;
  co_return rows[0]["invite_id"].text();
}

Task<void> dropOpened(Executor& ex, int ident, std::string_view peer) {
  const Args a{ident, peer};
  co_await ex.execute("DELETE FROM hellos WHERE ident = ? AND way = 'open' AND peer = ?", a);
}

Task<bool> hasHelloRow(Executor& ex, int ident, std::string_view way, std::string_view peer) {
  const Args a{ident, way, peer};
  Rows rows = co_await ex.query("SELECT 1 FROM hellos WHERE ident = ? AND way = ? AND peer = ? LIMIT 1", a);
  co_return !rows.empty();
}

Task<void> putWaitingHello(Executor& ex, int ident, std::string_view peer, std::string_view inviteId,
                           const Blob& frame, std::int64_t now) {
  const Args a{ident, peer, inviteId, frame, now};
  co_await ex.execute(
      "INSERT OR REPLACE INTO hellos (ident, way, peer, invite_id, hello, at) VALUES (?, 'in', ?, ?, ?, ?)", a);
}

Task<std::optional<Blob>> waitingHello(Executor& ex, int ident, std::string_view peer) {
  const Args a{ident, peer};
  Rows rows = co_await ex.query(
      "SELECT hello FROM hellos WHERE ident = ? AND way = 'in' AND peer = ? AND hello IS NOT NULL ORDER BY at DESC LIMIT 1", a);
  if (rows.empty() || !rows[0]["hello"].blob()) co_return std::nullopt;
  co_return *rows[0]["hello"].blob();
}

Task<void> dropWaitingAndOwed(Executor& ex, int ident, std::string_view peer) {
  const Args a{ident, peer};
  co_await ex.execute("DELETE FROM hellos WHERE ident = ? AND way IN ('in', 'want') AND peer = ?", a);
}

Task<std::optional<HelloContact>> helloContactOf(Executor& ex, std::string_view id) {
  const Args a{id};
  Rows rows = co_await ex.query(
      "SELECT accepted, blocked, ikey, xpub, ident, back_paired FROM contacts WHERE wrem_id = ?", a);
  if (rows.empty()) co_return std::nullopt;
  const Row& r = rows[0];
  co_return HelloContact{r["accepted"].intOr(0) == 1, r["blocked"].intOr(0) == 1, r["ikey"].text(), r["xpub"].text(),
                         static_cast<int>(r["ident"].intOr(0)), r["back_paired"].intOr(0) == 1};
}

}  // namespace velmo::db

#include "app/db/old_peer_rows.h"

#include "app/db/hello_rows.h"

namespace velmo::db {

namespace {
OldPeerRow oldPeerOfRow(const Row& r) {
  OldPeerRow o;
  o.peer = r["peer"].text();
  o.fc = r["fc"].text();
  o.at = r["at"].intOr(0);
  o.wentAt = r["went_at"].asInt();
  o.once = r["once"].intOr(0) == 1;
  return o;
}
}  // namespace

Task<std::vector<OldPeerRow>> oldPeers(Executor& ex, int ident) {
  const Args a{ident};
  Rows rows = co_await ex.query(
      "SELECT peer, fc, at, went_at, once FROM hellos WHERE ident = ? AND way = 'old' ORDER BY at ASC, peer ASC", a);
  std::vector<OldPeerRow> out;
  out.reserve(rows.size());
  for (const Row& r : rows) out.push_back(oldPeerOfRow(r));
  co_return out;
}

Task<std::optional<OldPeerRow>> oldPeerOf(Executor& ex, int ident, std::string_view peer) {
  const Args a{ident, peer};
  Rows rows =
      co_await ex.query("SELECT peer, fc, at, went_at, once FROM hellos WHERE ident = ? AND way = 'old' AND peer = ?", a);
  if (rows.empty()) co_return std::nullopt;
  co_return oldPeerOfRow(rows[0]);
}

Task<void> putOldPeer(Executor& ex, int ident, std::string_view peer, std::string_view fc, std::int64_t now,
                      bool once) {
  const Args a{ident, peer, kNoInviteId, fc, now, now, once ? 1 : 0};
  co_await ex.execute(
      "INSERT OR REPLACE INTO hellos (ident, way, peer, invite_id, fc, at, went_at, once) "
      "VALUES (?, 'old', ?, ?, ?, ?, ?, ?)",
      a);
}

Task<void> dropOldPeer(Executor& ex, int ident, std::string_view peer) {
  const Args a{ident, peer};
  co_await ex.execute("DELETE FROM hellos WHERE ident = ? AND way = 'old' AND peer = ?", a);
}

Task<void> setOldPeerWent(Executor& ex, int ident, std::string_view peer, std::int64_t now) {
  const Args a{now, ident, peer};
  co_await ex.execute("UPDATE hellos SET went_at = ? WHERE ident = ? AND way = 'old' AND peer = ?", a);
}

Task<void> putOwedHello(Executor& ex, int ident, std::string_view peer, std::string_view fc, std::int64_t now) {
  const Args a{ident, peer, kNoInviteId, fc, now};
  co_await ex.execute(
      "INSERT OR REPLACE INTO hellos (ident, way, peer, invite_id, fc, at) VALUES (?, 'want', ?, ?, ?, ?)", a);
}

Task<std::vector<std::string>> sentHellosNewestFirst(Executor& ex, int ident, std::string_view peer) {
  const Args a{ident, peer};
  Rows rows = co_await ex.query(
      "SELECT invite_id FROM hellos WHERE ident = ? AND way = 'out' AND peer = ? ORDER BY at DESC, rowid DESC", a);
  std::vector<std::string> out;
  out.reserve(rows.size());
  for (const Row& r : rows) out.push_back(r["invite_id"].text());
  co_return out;
}

Task<std::vector<HelloWayRow>> openHelloRowsOf(Executor& ex, int ident, std::string_view peer) {
  const Args a{ident, peer};
  Rows rows = co_await ex.query(
      "SELECT way, at, once FROM hellos WHERE ident = ? AND peer = ? AND way IN ('want', 'out', 'old')", a);
  std::vector<HelloWayRow> out;
  out.reserve(rows.size());
  for (const Row& r : rows) out.push_back(HelloWayRow{r["way"].text(), r["at"].intOr(0), r["once"].intOr(0) == 1});
  co_return out;
}

}  // namespace velmo::db

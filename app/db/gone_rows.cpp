#include "app/db/gone_rows.h"

#include "app/db/common.h"

namespace velmo::db {

Task<void> noteGone(Executor& ex, const Rows& rows, bool burned) {
  const std::int64_t now = nowMs();
  std::vector<Stmt> batch;
  for (const auto& r : rows) {
    auto uid = r["msg_uid"].asText();
    auto peer = r["peer_id"].asText();
    if (!uid || !peer || r["direction"].text() != "in") continue;
    auto sent = r["sent_at"].asInt();
    if (sent && *sent < now - 1'382'400'000LL) continue;
    std::string key = *peer;
    if (auto g = r["group_id"].asText()) {
      if (g->find(':') != std::string::npos) continue;
      key = "group:" + *g + ":" + *peer;
    }
    batch.push_back({"INSERT OR REPLACE INTO gone_in (msg_uid, peer_id, at) VALUES (?, ?, ?)", Args{*uid, key, now}});
    if (burned) {
      if (auto album = r["album_id"].asText()) {
        batch.push_back(
            {"INSERT OR REPLACE INTO gone_in (msg_uid, peer_id, at) VALUES (?, ?, ?)", Args{"al:" + *album, key, now}});
      }
    }
  }
  if (batch.empty()) co_return;
  co_await ex.batch(std::move(batch));
}

Task<void> dropTaken(Executor& ex, std::optional<std::string_view> uid, std::optional<std::string_view> peer,
                     std::optional<std::string_view> group) {
  std::optional<std::string> u, p, g;
  if (uid) u = std::string(*uid);
  if (peer) p = std::string(*peer);
  if (group) g = std::string(*group);
  std::exception_ptr err;
  try {
    if (u) {
      Args a{*u};
      co_await ex.execute("DELETE FROM taken_out WHERE msg_uid = ? AND kind = 'edit'", a);
    }
    if (p) {
      Args a{*p};
      co_await ex.execute("DELETE FROM taken_out WHERE peer_id = ?", a);
    }
    if (g) {
      Args a{*g};
      co_await ex.execute("DELETE FROM taken_out WHERE group_id = ?", a);
    }
  } catch (...) {
    err = std::current_exception();
  }
  if (err) note("restore: taken rows not dropped (" + errorType(err) + ")");
}

}  // namespace velmo::db

#include "app/db/onion_retry_rows.h"

namespace velmo::db {

namespace {
constexpr const char* kTable =
    "CREATE TABLE IF NOT EXISTS onion_retry (id INTEGER PRIMARY KEY AUTOINCREMENT, hash TEXT NOT NULL UNIQUE, "
    "frame TEXT NOT NULL, at INTEGER NOT NULL, came_from INTEGER NOT NULL, came_until INTEGER NOT NULL, "
    "tries INTEGER NOT NULL DEFAULT 0, peer TEXT, plain TEXT, parked INTEGER NOT NULL DEFAULT 0)";
}  // namespace

Task<void> onionRetryTable(Executor& ex) {
  co_await ex.execute(kTable);
}

Task<std::vector<std::string>> keepForRetry(Executor& ex, std::vector<std::pair<std::string, std::string>> frames,
                                            std::int64_t at, std::int64_t cameFrom, std::int64_t cameUntil) {
  std::vector<Stmt> stmts;
  stmts.push_back(Stmt{kTable, {}});
  for (const auto& [hash, frame] : frames) {
    stmts.push_back(Stmt{"INSERT OR IGNORE INTO onion_retry (hash, frame, at, came_from, came_until) VALUES (?, ?, ?, ?, ?)",
                         Args{hash, frame, at, cameFrom, cameUntil}});
  }
  // One worker job in one transaction: every frame is stored before any is handled.
  co_await ex.batch(std::move(stmts));
  Rows rows = co_await ex.query("SELECT id, hash, length(frame) AS n FROM onion_retry ORDER BY id DESC");
  std::vector<std::string> trimmed;
  std::int64_t chars = 0;
  std::size_t count = 0;
  std::vector<Stmt> drops;
  for (const Row& r : rows) {
    chars += r["n"].intOr(0);
    ++count;
    if (count > kRetryMaxRows || (chars > kRetryMaxChars && count > 1)) {
      trimmed.push_back(r["hash"].text());
      drops.push_back(Stmt{"DELETE FROM onion_retry WHERE id = ?", Args{r["id"].intOr(0)}});
    }
  }
  if (!drops.empty()) co_await ex.batch(std::move(drops));
  co_return trimmed;
}

Task<std::vector<RetryFrame>> framesToRetry(Executor& ex) {
  co_await onionRetryTable(ex);
  Rows rows = co_await ex.query(
      "SELECT id, hash, frame, at, came_from, came_until, tries, peer, plain, parked FROM onion_retry ORDER BY id ASC");
  std::vector<RetryFrame> out;
  out.reserve(rows.size());
  for (const Row& r : rows) {
    out.push_back(RetryFrame{r["id"].intOr(0), r["hash"].text(), r["frame"].text(), r["at"].intOr(0),
                             r["came_from"].intOr(0), r["came_until"].intOr(0), r["tries"].intOr(0),
                             r["peer"].asText(), r["plain"].asText(), r["parked"].intOr(0) == 1});
  }
  co_return out;
}

Task<void> retryOpened(Executor& ex, std::string_view hash, std::string_view peer, std::string_view plain, bool parked) {
  co_await onionRetryTable(ex);
  Args a{std::string(peer), std::string(plain), parked, std::string(hash)};
  co_await ex.execute("UPDATE onion_retry SET peer = ?, plain = ?, parked = ? WHERE hash = ?", a);
}

Task<void> retryDone(Executor& ex, std::string_view hash) {
  co_await onionRetryTable(ex);
  Args a{std::string(hash)};
  co_await ex.execute("DELETE FROM onion_retry WHERE hash = ?", a);
}

Task<void> retryFailed(Executor& ex, std::string_view hash, std::int64_t tries) {
  co_await onionRetryTable(ex);
  Args a{tries, std::string(hash)};
  co_await ex.execute("UPDATE onion_retry SET tries = ? WHERE hash = ?", a);
}

}  // namespace velmo::db

#include "app/db/door_rows.h"

namespace velmo::db {

Task<std::vector<std::pair<std::string, std::int64_t>>> doorServedPeers(Executor& ex) {
  auto reading = ex.query("SELECT wrem_id, ident FROM contacts WHERE ident IS NOT NULL AND ident != 0");
  Rows rows = co_await reading;
  std::vector<std::pair<std::string, std::int64_t>> out;
  out.reserve(rows.size());
  for (const Row& r : rows) {
    std::optional<std::string> id = r.textOf("wrem_id");
    std::optional<std::int64_t> ident = r.intOf("ident");
    if (id && ident) out.emplace_back(std::move(*id), *ident);
  }
  co_return out;
}

Task<std::optional<std::int64_t>> doorIdentOf(Executor& ex, std::string peer) {
  const Args args{Value(peer)};
  auto reading = ex.query("SELECT ident FROM contacts WHERE wrem_id = ?", args);
  Rows rows = co_await reading;
  if (rows.empty()) co_return std::nullopt;
  co_return rows[0]["ident"].intOr(0);
}

Task<void> retireIdentity(Executor& ex, std::int64_t ident, std::int64_t at) {
  const Args args{Value(at), Value(ident)};
  auto writing = ex.execute("UPDATE identities SET retired_at = ? WHERE id = ?", args);
  co_await writing;
}

}  // namespace velmo::db

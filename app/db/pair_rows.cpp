#include "app/db/pair_rows.h"

namespace velmo::db {

Task<void> putPairHello(Executor& ex, std::int64_t ident, std::string way, std::string peer, std::string inviteId,
                        std::string fc, std::int64_t at) {
  Args args{ident, way, peer, inviteId, fc.empty() ? Value() : Value(fc), at};
  co_await ex.execute(
      "INSERT OR REPLACE INTO hellos (ident, way, peer, invite_id, fc, at) VALUES (?, ?, ?, ?, ?, ?)", args);
}

Task<void> dropPairHellos(Executor& ex, std::int64_t ident, std::string inviteId) {
  Args args{ident, inviteId};
  co_await ex.execute("DELETE FROM hellos WHERE ident = ? AND way IN ('pair', 'out') AND invite_id = ?", args);
}

Task<std::vector<HeldPair>> pairsHeldBefore(Executor& ex, std::int64_t before) {
  Args args{before};
  Rows rows = co_await ex.query(
      "SELECT ident, peer, invite_id, at FROM hellos WHERE way = 'pair' AND at < ? ORDER BY at", args);
  std::vector<HeldPair> out;
  for (const auto& r : rows) {
    auto ident = r.intOf("ident");
    auto id = r.textOf("invite_id");
    if (!ident || !id) continue;
    out.push_back(HeldPair{*ident, r.textOf("peer").value_or(""), *id, r.intOf("at").value_or(0)});
  }
  co_return out;
}

}  // namespace velmo::db

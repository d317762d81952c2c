#include "app/db/opening_rows.h"

namespace velmo::db {

namespace {
std::vector<std::string> idsOfRows(const Rows& rows) {
  std::vector<std::string> out;
  out.reserve(rows.size());
  for (const Row& r : rows) out.push_back(r["wrem_id"].text());
  return out;
}
}  // namespace

Task<std::vector<std::string>> acceptedIdsBySeen(Executor& ex) {
  Rows rows = co_await ex.query("SELECT wrem_id FROM contacts WHERE accepted = 1 ORDER BY last_seen DESC");
  co_return idsOfRows(rows);
}

Task<std::vector<std::string>> pendingIdsBySeen(Executor& ex) {
  Rows rows = co_await ex.query(
      "SELECT wrem_id FROM contacts WHERE accepted = 0 AND blocked = 0 AND IFNULL(archived, 0) = 0 "
      "ORDER BY last_seen DESC");
  co_return idsOfRows(rows);
}

}  // namespace velmo::db

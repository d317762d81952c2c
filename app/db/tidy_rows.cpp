#include "app/db/tidy_rows.h"

#include "app/db/common.h"
#include "app/db/wrem_db_core.h"

namespace velmo::db {

Task<bool> tidyIfOwed(Database& db) {
  auto reading = metaGet(db, "tidy_owed");
  std::optional<std::string> owed = co_await reading;
  if (!owed) co_return false;
  std::exception_ptr err;
  try {
    auto has = co_await db.query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'msg_fts'");
    if (!has.empty()) co_await db.execute("INSERT INTO msg_fts(msg_fts) VALUES('optimize')");
  } catch (...) {
    err = std::current_exception();
  }
  if (err) note("tidy: index not merged (" + errorType(err) + ")");
  co_await db.execute("VACUUM");
  auto clearing = metaPut(db, "tidy_owed", std::nullopt);
  co_await clearing;
  co_return true;
}

}  // namespace velmo::db

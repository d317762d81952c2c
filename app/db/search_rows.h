#pragma once
// Search rows of a container database: the background fill of the index and
// the search of one database.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/db/rows_base.h"
#include "app/db/search.h"

namespace velmo::db {

class SearchRows : protected RowsBase {
 public:
  // One background fill pass (at most 300 rows).
  Task<FillProgress> fillSearchIndex();
  Task<Rows> searchMessages(std::optional<std::string> match, SearchKind kind);

 protected:
  explicit SearchRows(WremDb& db) : RowsBase(db) {}
};

// Runs fill passes until the index is full (60 ms apart) and publishes the
// progress; the vault's fill stops before a pass when keepGoing answers false.
class WremDb;
Task<void> fillSearchRun(std::shared_ptr<WremDb> db, bool vault, std::function<bool()> keepGoing = nullptr);
// Sets the vault's share of the progress back to (0, 0) and publishes the sum.
void resetVaultFill();

}  // namespace velmo::db

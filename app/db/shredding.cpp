#include "app/db/shredding.h"

#include "app/db/common.h"

namespace velmo::db {

Task<void> shredAfterCommit(std::vector<std::string> paths) {
  for (auto& path : paths) {
    std::exception_ptr err;
    try {
      auto shredder = ports().shredder;  // kept while its shred runs
      auto shredding = shredder->shred(std::move(path));
      co_await shredding;
    } catch (...) {
      err = std::current_exception();
    }
    if (err) note("shred: not done (" + errorType(err) + ")");
  }
}

}  // namespace velmo::db

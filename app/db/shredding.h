#pragma once
// Shredding as the data layer reaches it. Files that held user content are
// erased by the one shredder of the vault layer (overwritten on a worker through
// the file layer, inside the application's own folders only), which the
// composition root installs here. Row operations collect the files of the rows
// they remove and hand them over only once those rows are committed away.
#include <memory>
#include <string>
#include <vector>

#include "app/db/sql.h"

namespace velmo::db {

class FileShredder {
 public:
  virtual ~FileShredder() = default;
  // Erases one file and its ".blur" companion.
  virtual Task<void> shred(std::string path) = 0;
};

// The shredder in use; nullptr goes back to none. Without one, every file asked
// for stays where it is and one line is traced.
void installFileShredder(std::shared_ptr<FileShredder> shredder);

// Erases the files one after another; a file that fails is traced and the next
// one is done. Never fails. Callers run it after their commit.
Task<void> shredAfterCommit(std::vector<std::string> paths);

}  // namespace velmo::db

#pragma once
// Shredding as the data layer reaches it. Files that held user content are
// erased by the one shredder of the vault layer (overwritten on a worker through
// the file layer, inside the application's own folders only), which the
// composition root binds as the FileShredder port (app/db/ports.h). Row
// operations collect the files of the rows they remove and hand them over only
// once those rows are committed away.
#include <string>
#include <vector>

#include "app/db/ports.h"
#include "app/db/sql.h"

namespace velmo::db {

// Erases the files one after another through the bound shredder (without one,
// every file stays where it is and one line is traced); a file that fails is
// traced and the next one is done. Never fails. Callers run it after their commit.
Task<void> shredAfterCommit(std::vector<std::string> paths);

}  // namespace velmo::db

#pragma once
// Emptying the desktop data folder: the wipe's clear (everything, retried for a
// while), the start-up clear of a data folder that holds no vault, and the
// zero-filling clear of a folder's files. Nothing here follows a symbolic link:
// a link is removed, never what it points to. No routine here fails. The
// zero-fill is the vault layer's one shredder (its blocking form, inside the
// folder each routine is handed), so these are blocking calls for a worker or
// the start before the loop turns.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace velmo::desktop {

// Top-level names the start-up clear leaves in place.
const std::set<std::string>& startKeptNames();
// Top-level names of the data folder that this program itself makes.
const std::set<std::string>& ownDataNames();

// Clears the folder except the kept top-level names, passes repeated every
// 200 ms until nothing is left or the patience has passed; with no kept names
// the emptied folder itself goes too. Answers what is left, relative, sorted.
std::vector<std::string> clearDataDir(const std::string& folder, const std::set<std::string>& kept = {},
                                      std::int64_t patienceMs = 2000);
// Every entry under the folder (any depth) whose first component is not kept.
std::vector<std::string> leftIn(const std::string& folder, const std::set<std::string>& kept);

struct ClearWithoutVault {
  bool cleared = false;               // something of this program's was cleared
  std::vector<std::string> unknown;   // top-level entries this program did not make, left alone
};
// With no vault file in the data folder: zero-fills and removes what this
// program made there (its folders and files), and leaves every other entry,
// listed in the answer. With a vault file: nothing.
ClearWithoutVault clearWithoutVault(const std::string& dataDir);
// Zero-fills and removes "crash.dmp" in the data folder, which may hold memory contents.
void dropCrashDump(const std::string& dataDir);

// Zero-fills every file under the folder in place (not the database files, not
// links), in the shredder's blocks, flushed.
void zeroUnder(const std::string& folder, const std::set<std::string>& keptRelative = {});
// Overwrites one regular file with zeros in place; answers whether it was done.
bool zeroInPlace(const std::string& path);
// Zero-fills and deletes every file under folder except those equal to or
// inside one of the kept relative paths; folders and links stay.
void clearFolder(const std::string& folder, const std::vector<std::string>& keptRelative);
// Whether a name counts as a database file that its engine seals itself.
bool sealedDatabaseName(const std::string& name);

}  // namespace velmo::desktop

#pragma once
// The rows a restore from a backup cuts: links to other devices (their
// sessions, pairings and device tables) no longer hold, and every contact's
// device list is fetched and checked again. A table that does not exist is
// skipped.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/db/sql.h"

namespace velmo::db {

// Cuts the device links of one database (or transaction). With mine, a backup
// that held the own device list owes its renewal ("own_restore_owed").
// Database errors are raised.
Task<void> restoreCutsLinkedDevicesIn(Executor& ex, bool mine = true);

// The vault database's cut, once per restore: false when the router meta
// "restore_cut" already holds the cut; else, in one transaction, the device
// links are cut (not the own list's renewal) and the cut recorded; true.
Task<bool> restoreCutsVaultDevices(Database& vault, std::int64_t cut);
// A vault made after a restore records the restore's cut, so it is never cut for it.
Task<void> vaultMadeAfterRestore(Executor& vault, std::optional<std::int64_t> restoredAt);

// Accepted, unblocked contacts still on an older app (no capabilities
// announced), as (id, name) in row order: the name is the trimmed nickname,
// else the id. Developers ids are left out.
Task<std::vector<std::pair<std::string, std::string>>> olderContacts(Executor& ex);

}  // namespace velmo::db

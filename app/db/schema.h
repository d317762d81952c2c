#pragma once
// The stored format of every container database at schema version 96: the
// create step and the table makers (also used by the migrations and repairs).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/db/sql.h"

namespace velmo::db {

inline constexpr int kSchemaVersion = 96;

// The chat key of chat-keyed tables: "group:" + id for a group, else the id.
std::string wallKey(const std::string& id, bool group);

// Runs one column-adding statement; "duplicate column name" and "no such table"
// are ignored, any other error is passed on.
Task<void> addColumn(Executor& ex, std::string_view sql);
// Whether a table (or any schema object) of that name exists.
Task<bool> tableExists(Executor& ex, std::string_view name, std::string_view schema = "main");
Task<std::vector<std::string>> columnsOf(Executor& ex, std::string_view table, std::string_view schema = "main");

// The create step: all tables, indexes and triggers of a new file.
Task<void> createSchema(Executor& ex);

// Table makers (each runs its statements in order; IF NOT EXISTS where marked).
Task<void> burnIndex(Executor& ex);
Task<void> writtenOrder(Executor& ex);
Task<void> albumIndex(Executor& ex);
Task<void> vouchTable(Executor& ex);
Task<void> shieldTable(Executor& ex);
Task<void> editsTable(Executor& ex);
Task<void> pinsTable(Executor& ex);
Task<void> framesTable(Executor& ex);
Task<void> mediaWantsTable(Executor& ex);
Task<void> dropFetchTable(Executor& ex);
Task<void> heldTable(Executor& ex);
// The eight Signal store tables. rewrite maps a statement to the one to run
// (none skips it).
using StatementRewrite = std::function<std::optional<std::string>(const std::string&)>;
Task<void> signalTables(Executor& ex, std::string_view prefix = "", const StatementRewrite* rewrite = nullptr);
std::vector<std::string> signalTableStatements(const std::string& prefix);
Task<void> identityTables(Executor& ex);
Task<void> inviteTables(Executor& ex);
Task<void> rosterTable(Executor& ex);
Task<void> pqRestartTables(Executor& ex, bool upgrade);
Task<void> contactKeyIndex(Executor& ex);
Task<void> pollTables(Executor& ex);
Task<void> searchTables(Executor& ex, bool fresh);
Task<void> routerTables(Executor& ex);
Task<void> devChatTables(Executor& ex);
Task<void> supportTables(Executor& ex);
Task<void> groupOwedTables(Executor& ex);
Task<void> groupCtlTables(Executor& ex);
Task<void> goneTable(Executor& ex);
Task<void> blockTables(Executor& ex, bool seeding);
Task<void> firstContactTables(Executor& ex);
Task<void> roomKeysTable(Executor& ex);
Task<void> frameOrderTable(Executor& ex);
Task<void> notifTagTables(Executor& ex);
Task<void> groupResentTables(Executor& ex);
Task<void> notifRingTables(Executor& ex);
Task<void> blockedKeysTable(Executor& ex);
Task<void> groupEndIndexes(Executor& ex);
Task<void> wallpaperTable(Executor& ex);
Task<void> draftsTable(Executor& ex);
Task<void> photoTables(Executor& ex);
Task<void> healTables(Executor& ex);
Task<void> healTablesAtOpen(Executor& ex);
Task<void> takenTables(Executor& ex);
Task<void> takenTablesAtOpen(Executor& ex);
Task<void> deviceTables(Executor& ex);
Task<void> deviceTablesAtOpen(Executor& ex);

// The table makers that catch their own failures; the repair at open makes
// what they left missing.
Task<void> optionalTablesAtOpen(Executor& ex);

// Column definitions of the base tables (the fixture builder of the tests and
// the migrations use them).
const std::vector<std::string>& groupsColumns();

}  // namespace velmo::db

#pragma once
// Migrations of older container databases (versions 1 to 95) to version 96, and
// the two repairs that run after every open.
#include <optional>
#include <string>
#include <vector>

#include "app/db/container.h"
#include "app/db/sql.h"

namespace velmo::db {

// The upgrade step; answers the old wallpaper files it adopted (shredded by the
// opener once the upgrade has committed).
// Steps that lead beyond the target version are left out (the fixture builder
// of the tests brings a baseline file to an older version this way).
Task<std::vector<std::string>> upgradeSchema(Executor& ex, int v, WremContainer container, std::string dbFolder,
                                             int target = 96);

// Hex text to bytes: none for none, odd length or a pair that is not hex.
std::optional<Blob> unhex(const std::optional<std::string>& text);

Task<void> identColumns(Executor& ex, std::string_view prefix);
Task<void> tieVerifiedToKeys(Executor& ex);
Task<std::vector<std::string>> adoptWallpaperFiles(Executor& ex, std::string_view oldFolder);
Task<void> claimContactKeys(Executor& ex, std::optional<std::string_view> only = std::nullopt);

// Repairs at open.
Task<void> dropOrphanWallpapers(Executor& ex);
Task<void> rosterTableAtOpen(Executor& ex);

}  // namespace velmo::db

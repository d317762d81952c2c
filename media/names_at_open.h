#pragma once
// Neutral media names, brought up to date at every open of a container
// database: the container's media and wallpaper folders move from its older
// letter suffix ("_d", "_v", "_dv") to its number suffix ("_k2", "_k3",
// "_k4"), and incoming files whose names still carry the sender's file name
// ("in_" + 32 hex digits or "f_" + letters and digits, "_", the name) are cut
// to the prefix and the type suffix. Files move before rows change and every
// step skips what is done, so a stop half way is finished by the next open.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/db/container.h"
#include "app/db/ports.h"
#include "app/db/sql.h"

namespace velmo::media {

inline constexpr std::size_t kLeafBatch = 100;

// Both moves, folders first.
rt::Task<void> mediaNamesAtOpen(db::Executor& ex, const db::WremContainer& container, std::string baseFolder);
rt::Task<void> foldersByNumber(db::Executor& ex, const db::WremContainer& container, std::string baseFolder);
rt::Task<void> neutralLeaves(db::Executor& ex, const db::WremContainer& container);

// The container's older folder suffix when it differs from its number suffix.
std::string oldFolderSuffix(const db::WremContainer& container);
// Table name → its column names (none for a missing table).
rt::Task<std::map<std::string, std::set<std::string>>> columnsOf(db::Executor& ex);
// Merges the old folder into the new one; an entry present on both sides stays.
void mergeFolder(const std::string& oldFolder, const std::string& newFolder);
// Moves a file unless the target exists; true when the file is at the new path.
bool moveFileOnce(const std::string& oldPath, const std::string& newPath);
// The neutral name of a base name with a tell-tale leaf; none otherwise.
std::optional<std::string> neutralName(const std::string& baseName);

// Called at each point where a stop could cut the work (tests stop there by
// throwing).
std::function<void(const std::string& point)>& namesCutHook();

// The data layer's media port with the names at open served here; the other
// calls go to the port given.
std::shared_ptr<db::MediaFiles> namingMediaFiles(std::shared_ptr<db::MediaFiles> rest);

}  // namespace velmo::media

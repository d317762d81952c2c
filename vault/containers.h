#pragma once
// The four data containers (everyday, decoy, vault, decoy vault) as the vault
// and lock code sees them: their binding, setting prefix and the container they
// extend, the setting keys that exist once per container, whether anything of a
// container is on disk, the removal of its files, and the container list item
// "wrem.containers" with the sweep of containers that are gone.
//
// The constants themselves (ids, files, key items, folder suffixes) are the
// database core's db::WremContainer.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/db/container.h"
#include "runtime/task.h"

namespace velmo::vault {

using db::WremContainer;
using rt::Task;

enum class Binding { live, quiet, extending };
std::string bindingText(Binding b);  // "Binding.live"

inline constexpr const char* kContainersItem = "wrem.containers";

// The constants in their order.
const std::vector<const WremContainer*>& allContainers();
const WremContainer* containerById(std::string_view id);

Binding bindingOf(const WremContainer& c);
// The decoy and the decoy vault.
bool isQuiet(const WremContainer& c);
// The container that this one extends (the vaults), or none.
const WremContainer* extendedOf(const WremContainer& c);
// The key is handed in by whoever opens the container (the vaults).
bool keyGiven(const WremContainer& c);
std::string settingPrefix(const WremContainer& c);
std::string oldFolderSuffix(const WremContainer& c);
// "media" and then "wallpapers", each with the folder suffix and then (when it
// differs) the old suffix.
std::vector<std::string> folderNames(const WremContainer& c);

// The per-container name of a setting: the prefix before a per-container key, a
// shared key unchanged; any other name is an error (db::ArgumentError
// "setting <name> is on neither list").
std::string settingKey(const WremContainer& c, std::string_view name);
const std::vector<std::string>& perContainerKeys();
const std::vector<std::string>& sharedKeys();

// Whether anything of the container is on disk (the database or a companion, or
// a file in one of its folders; an unreadable folder counts as holding files).
Task<bool> onDisk(const WremContainer& c);
// Removes everything of the container but the everyday one's: its database files,
// its folders (shredded) and, for the decoy, its key item and its settings.
Task<void> wipeFiles(const WremContainer& c);

// "wrem.containers": the listed ids.
Task<std::set<std::string>> listedContainers();
// Lists (on) or unlists the decoy.
Task<void> listContainer(bool on);
// Wipes the containers that are stale at start: the decoy when it is not
// listed, the vaults when the PIN table is gone (and the decoy vault with the
// decoy). Then runs afterSweepHook.
Task<void> sweepContainers(std::set<std::string> listed, bool pinTableExists);
std::function<void()>& afterSweepHook();

}  // namespace velmo::vault

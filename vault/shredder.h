#pragma once
// File shredding: every file that held user content is overwritten with zeros,
// flushed and only then unlinked. Links are removed, never followed. The
// shredder works one file at a time and only inside the application's own
// folders (the documents folder and the folders the platform named to it, see
// addShredRoot): a path that resolves elsewhere is left untouched.
//
// Plaintext hand-over copies ("open" and "share_q" in the temporary folder) are
// swept by age (sweepHanded) and dropped on lock and unlock (dropOpenCopies).
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/db/container.h"
#include "app/db/ports.h"
#include "runtime/task.h"

namespace velmo::vault {

using rt::Task;

inline constexpr std::int64_t kShredBlock = 65536;
inline constexpr std::int64_t kHandedOldMs = 600'000;
inline constexpr std::int64_t kHandedAheadMs = 60'000;

// Erases one file (and its ".blur" companion unless it is one): overwritten,
// flushed, unlinked. Never fails.
Task<void> shredFile(std::string path);
// Erases a file, or a folder tree file by file and then the folder itself.
// Fails when listing or removing the folder fails.
Task<void> shredTree(std::string path);
// Erases the aged copies of a hand-over folder (older than 600 s or dated more
// than 60 s ahead); with unlinkYoung the young ones are unlinked and the folder
// removed. File-layer errors of single entries are swallowed.
Task<void> sweepHanded(std::string folder, bool unlinkYoung = false);
// "open" and "share_q" of the temporary folder: all shredded, or swept with
// unlinkYoung. Never fails.
Task<void> dropOpenCopies(bool all = false);

// The same work on one file for code that already runs on a worker (the
// desktop's clears of its data folder): blocking, on the stored bytes, and only
// where shredAllowed. A plain file is overwritten with zeros and flushed, then
// (with unlink) unlinked; a link is only unlinked. Answers whether a file was
// overwritten. Never on the interface thread.
bool shredNow(const std::string& path, bool unlink = true);

// A chat file given relative to its container ("media/…" or "wallpapers/…"), or
// already resolved inside one of the container's folders, shredded when it lies
// there (links in the way refused; the data layer's chatFileOf decides); anything
// else is left alone.
Task<void> shredChatFile(std::string path, const db::WremContainer& container);

// This shredder as the data layer reaches it (bound by the composition root as
// the data layer's FileShredder port, db::bindPorts).
std::shared_ptr<db::FileShredder> dataLayerShredder();

// The folders the shredder may work in, besides the documents folder.
void addShredRoot(const std::string& folder);
void clearShredRootsForTesting();
// Whether the shredder would act on the path (its folder, with links resolved,
// lies inside a root).
bool shredAllowed(const std::string& path);

// Hooks: the in-memory blur placeholder of a picture path (kept by the media
// layer; forgotten and zeroed), the platform's temporary folder, and the test of
// sealed-layer errors (a locked area, a damaged sealed file), which sweeps and
// moves treat like file-system errors.
std::function<void(const std::string& path)>& forgetBlurHook();
std::function<Task<std::string>()>& temporaryFolderHook();
std::function<bool(std::exception_ptr)>& sealedLayerErrorTest();
// A file-system error or a sealed-layer error.
bool isFileLayerError(std::exception_ptr e);

// Test hook: called with each block size the shredder writes.
std::function<void(const std::string& path, std::int64_t bytes)>& shredWriteProbe();

}  // namespace velmo::vault

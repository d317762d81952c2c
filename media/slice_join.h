#pragma once
// Media in slices, the receiving half: the names of joined files and the join
// itself. Slices of one media arrive in any order and are held as rows of the
// chat's database (app/db/media_rows.h) until all are there; then they are
// joined, in index order, into a new file of the container's media folder,
// written through the file layer (which seals it as it is written). A failed
// join leaves no file behind.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/db/container.h"
#include "media/slice_text.h"
#include "runtime/task.h"

namespace velmo::db {
class WremDb;
}

namespace velmo::media {

using rt::Task;

// "in_" and 16 bytes of the secure random source as 32 lower-case hex digits.
std::string freshLeaf();
// A new file "<media folder>/<fresh leaf>.jpg" for a received picture (the
// suffix is ".jpg" whatever the picture's format).
std::string receivedImageFor(const db::WremContainer& container);
// A new file in the media folder named by a fresh leaf and the file name's type
// suffix (typeLeaf: "." and the lower-cased last extension, else nothing).
std::string receivedFileFor(const std::string& fileName, const db::WremContainer& container);

// The stored base64 text of one index, none when it is not held.
using ReadSlice = std::function<Task<std::optional<std::string>>(std::int64_t index)>;

// Writes slices 0 .. count-1 into the file, in order; the file's path. A
// missing slice fails with "slice <index> missing", bad base64 with "slice
// <index> unreadable"; on any failure the partly written file is shredded and
// the failure passes on. Decoding and writing run on workers, a batch of
// slices at a time.
Task<std::string> saveSlices(std::string file, std::int64_t count, ReadSlice read);

// The held slices of a media id joined into a new received picture (no file
// name) or file of the database's container.
Task<std::string> joinHeldSlices(std::shared_ptr<db::WremDb> db, std::string mediaId, std::int64_t count,
                                 std::optional<std::string> fileName);

}  // namespace velmo::media

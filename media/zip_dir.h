#pragma once
// The central directory of a ZIP archive found at the end of a file (also one
// appended to another file): its end record, the Zip64 locator and record,
// and the entry names. Every length and offset is 64-bit and checked against
// the bytes held before anything is read; a crafted archive gives an answer
// without names, never a read outside the bytes.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runtime/task.h"

namespace velmo::media {

inline constexpr std::uint64_t kZipTail = 65'557;  // 22 + the longest comment
inline constexpr std::uint64_t kZipDirMax = 16'777'216;
inline constexpr std::uint64_t kZipEntriesMax = 100'000;

struct ZipDir {
  std::optional<std::vector<std::string>> names;
  // An archive ends exactly at the end of the file but its directory cannot be
  // listed.
  bool broken = false;
  bool operator==(const ZipDir&) const = default;
};

// Little-endian integers; none for a read outside the bytes.
std::optional<std::uint64_t> zipU16(std::span<const std::uint8_t> b, std::uint64_t at);
std::optional<std::uint64_t> zipU32(std::span<const std::uint8_t> b, std::uint64_t at);
std::optional<std::uint64_t> zipU64(std::span<const std::uint8_t> b, std::uint64_t at);

// The position in the tail of an end record whose comment ends exactly at the
// end of the tail (zipEndIn) or before it (zipEndLooseIn), searched backwards.
std::optional<std::uint64_t> zipEndIn(std::span<const std::uint8_t> tail);
std::optional<std::uint64_t> zipEndLooseIn(std::span<const std::uint8_t> tail);

// The names of count directory records; none when a record does not fit or
// lacks its signature, or count exceeds the entry limit.
std::optional<std::vector<std::string>> zipNamesIn(std::span<const std::uint8_t> dir, std::uint64_t count);

// Where the directory lies, from the file's tail.
struct ZipPlan {
  ZipDir fallback;       // the answer when the directory is not listed
  bool listable = false;  // start, size and count below hold
  std::uint64_t start = 0;
  std::uint64_t size = 0;
  std::uint64_t count = 0;
};
// readAt(position, n) reads n bytes of the file (fewer when they do not come).
using ZipReadAt = std::function<std::vector<std::uint8_t>(std::uint64_t position, std::uint64_t n)>;
ZipPlan zipPlanOf(std::span<const std::uint8_t> tail, std::uint64_t fileLength, const ZipReadAt& readAt);

// The whole walk over bytes held in memory.
ZipDir zipDirIn(std::span<const std::uint8_t> file);
// The walk over a file of the file layer: the tail on the calling thread, the
// directory on a worker. Fails when the file does not open or read.
rt::Task<ZipDir> zipDirOf(std::string path);

}  // namespace velmo::media

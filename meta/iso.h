#pragma once
// ISO base media files (MP4, MOV, 3GP, HEIF, AVIF) as a tree of boxes: the one
// place where a box header is decoded and checked, payload reads with limits,
// big-endian fields, and sets of byte ranges with their gaps. Strict: a
// malformed header never yields a box, it raises IsoError. Every offset is an
// absolute, signed 64-bit file offset.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "meta/byte_source.h"
#include "meta/meta_reader.h"

namespace velmo::meta {

struct IsoBox {
  std::string type;  // the four type bytes, one char per byte (Latin-1)
  std::int64_t start = 0;         // first header byte
  std::int64_t payloadStart = 0;  // just past the 8- or 16-byte header
  std::int64_t end = 0;           // one past the last byte
  std::int64_t payloadLength() const { return end - payloadStart; }
};

// The boxes walked for one file, over every level. Whoever starts reading or
// stripping a file makes one and passes it to every walk of that file.
struct BoxCounter {
  std::int64_t boxes = 0;
};

inline constexpr std::int64_t kMaxBoxes = 200000;
inline constexpr std::int64_t kPayloadMax = 16777216;        // 16 MiB, the default
inline constexpr std::int64_t kMetaValueMax = 1048576;       // key lists, value atoms
inline constexpr std::int64_t kChunkTableMax = 67108864;     // chunk offsets, size tables, runs

// The boxes that tile [from, to) one after another, in file order.
std::vector<IsoBox> isoBoxes(ByteSource& source, std::int64_t from, std::int64_t to, BoxCounter& counter);
// The whole payload of a box; "box too large to read" above max bytes.
Block isoPayload(ByteSource& source, const IsoBox& box, std::int64_t max = kPayloadMax);

// Big-endian fields of a block; a field past its end is a ByteRangeError.
std::uint16_t be16(std::span<const std::uint8_t> b, std::int64_t pos);
std::uint32_t be32(std::span<const std::uint8_t> b, std::int64_t pos);
// "offset too large" when the upper 32 bits exceed 0x7FFF (every value is below 2^47).
std::int64_t be64(std::span<const std::uint8_t> b, std::int64_t pos);
std::string fourcc(std::span<const std::uint8_t> b, std::int64_t pos);

const IsoBox* firstOf(const std::vector<IsoBox>& boxes, std::string_view type);
// True when a byte of [offset, offset + length) is not zero; read 64 KiB at a time.
bool nonZero(ByteSource& source, std::int64_t offset, std::int64_t length);
inline bool payloadNonZero(ByteSource& source, const IsoBox& box) {
  return nonZero(source, box.payloadStart, box.payloadLength());
}

// Half-open byte ranges [start, end) in the order added.
class Ranges {
 public:
  using Pair = std::pair<std::int64_t, std::int64_t>;
  // An empty or reversed range is ignored.
  void add(std::int64_t start, std::int64_t end);
  void addAll(const Ranges& other);
  // Ascending, none empty, none overlapping or touching another.
  std::vector<Pair> merged() const;
  // The parts of [from, to) that no range of a merged list covers.
  static std::vector<Pair> gaps(const std::vector<Pair>& merged, std::int64_t from, std::int64_t to);

  const std::vector<std::int64_t>& starts() const { return starts_; }
  const std::vector<std::int64_t>& ends() const { return ends_; }
  bool sorted() const { return sorted_; }
  bool empty() const { return starts_.empty(); }

 private:
  std::vector<std::int64_t> starts_;
  std::vector<std::int64_t> ends_;
  bool sorted_ = true;
};

}  // namespace velmo::meta

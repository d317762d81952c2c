#pragma once
// Cleaning the movie box of an MP4, MOV or 3GP file (or of a HEIF picture
// sequence) without moving a byte: time stamps, handler and compressor names
// are zeroed where they lie, and every box that goes (user data, metadata,
// unknown boxes, the tracks of timecode and sensor data with their fragments
// and references) becomes a "free" box of the same size full of zeros. The
// changes go through a patch, so the same cleaning runs on a file in place and
// on bytes in memory.
#include <cstdint>
#include <span>
#include <vector>

#include "meta/iso.h"
#include "meta/mp4_tracks.h"

namespace velmo::meta {

class Mp4Patch {
 public:
  virtual ~Mp4Patch() = default;
  // The bytes [from, to) become 0.
  virtual void zero(std::int64_t from, std::int64_t to) = 0;
  // "free" over the box's type, its payload zeroed; the size field stays.
  virtual void neuter(const IsoBox& box) = 0;
};

// The memory form: patches a byte array the caller owns (same length always).
class MemoryPatch final : public Mp4Patch {
 public:
  explicit MemoryPatch(std::span<std::uint8_t> bytes) : bytes_(bytes) {}
  void zero(std::int64_t from, std::int64_t to) override;
  void neuter(const IsoBox& box) override;

 private:
  std::span<std::uint8_t> bytes_;
};

// Cleans the movie box and the fragments of one file through the patch; raises
// IsoError on a structural fault (changes already made stay made). Reads only
// box headers, the first bytes of header boxes, reference payloads and the
// track IDs of "trex", "tfhd" and "tfra".
void cleanMoov(ByteSource& source, Mp4Patch& patch, const Mp4Layout& layout);

}  // namespace velmo::meta

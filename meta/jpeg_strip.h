#pragma once
// The JPEG stripper: a file rebuilt from its own segments, keeping only what a
// decoder needs (tables, frame headers, scans), a slimmed JFIF and Adobe header,
// the colour profile with its identifying texts scrubbed, and the orientation in
// a minimal Exif segment of its own. Everything after the end of image goes.
//
// Pictures are shared immutable arrays; every stripper answers nullptr
// (refused: must not be sent), the very same pointer (nothing had to change) or
// a new array (cleaned).
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace velmo::meta {

using Picture = std::shared_ptr<const std::vector<std::uint8_t>>;

inline Picture pictureOf(std::vector<std::uint8_t> bytes) {
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

// The input itself when it is not a JPEG (under 4 bytes or no FF D8), nullptr
// when it cannot be walked to its end of image, otherwise a new array.
Picture stripJpegMetadata(const Picture& bytes);
// True for a JPEG that holds an APP1 other than the stripper's own orientation
// segment, or that cannot be walked to its end of image; false for anything else.
bool jpegHasExif(const std::vector<std::uint8_t>& bytes);
// The 26-byte big-endian TIFF structure holding only the orientation v.
std::array<std::uint8_t, 26> orientationTiff(int v);

}  // namespace velmo::meta

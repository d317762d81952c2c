#pragma once
// Picture decoding: the bytes of an encoded picture (JPEG, PNG, the first frame
// of a GIF, and WebP, HEIC and AVIF where their loaders are installed) read at
// a requested size, never enlarged, as straight (not premultiplied) RGBA. The
// size is known from the header before anything is decoded, so a large picture
// asked for a thumbnail is decoded small. Runs on the calling thread: callers
// put it on a worker.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace velmo::media {

struct PictureSize {
  int width = 0, height = 0;
};

// Straight RGBA, four bytes a pixel, row by row. The owner zero-fills it when done.
struct DecodedPicture {
  int width = 0, height = 0;  // of the pixels
  PictureSize picture;        // the picture's own size, from its header
  std::vector<std::uint8_t> rgba;
  void wipe();
};

// The picture's size from its header, or none when the bytes are no picture.
std::optional<PictureSize> pictureSizeOf(const std::uint8_t* bytes, std::size_t n);

// Decodes at the size `fit` gives for the picture's own size (clamped so that
// neither side grows and both are at least 1); none when the bytes do not
// decode.
using SizeFit = std::function<PictureSize(PictureSize)>;
std::optional<DecodedPicture> decodePicture(const std::uint8_t* bytes, std::size_t n, const SizeFit& fit);

// The fit that keeps the aspect and brings the longer side to at most `longest`.
PictureSize fitLongest(PictureSize picture, int longest);

}  // namespace velmo::media

#pragma once
// The application's side of the desktop clipboard: copied files and a lone
// copied picture asked of the runner over "velmo/desktop", a picture put on
// the clipboard, and the conversion of pictures to PNG, device-independent
// bitmaps included. Nothing here throws to its caller: a failure gives the
// empty list, none or false.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/codec.h"
#include "runtime/task.h"

namespace velmo::desktop {

inline constexpr std::int64_t kMaxPicturePixels = 33'554'432;
inline constexpr std::int64_t kMaxBitmapSide = 65'536;

// The copied files of the desktop clipboard as local paths ("clipFiles").
rt::Task<std::vector<std::string>> clipboardFiles();
// The copied picture as PNG bytes ("clipPicture"), or none.
rt::Task<std::optional<std::vector<std::uint8_t>>> clipboardPicture();
// Checks a "clipPicture" answer: {"kind": "png"|"dib", "bytes": ..., "text"?}.
rt::Task<std::optional<std::vector<std::uint8_t>>> pictureOf(const codec::Value& answer);
// Puts a picture (any format the decoder knows) on the clipboard as PNG.
rt::Task<bool> copyPicture(std::vector<std::uint8_t> bytes);

bool looksPng(std::span<const std::uint8_t> bytes);
// The bytes when they are PNG already, else decoded and encoded as PNG; none
// for pictures above 33,554,432 pixels and for anything undecodable.
std::optional<std::vector<std::uint8_t>> pngOf(std::span<const std::uint8_t> bytes);
// A single http or https link with a host, nothing else (white space trimmed).
bool loneLink(std::string_view text);

struct DibPixels {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::vector<std::uint8_t> rgba;  // rows from the top, 4 bytes a pixel
};
// Reads a bitmap information header and its pixels; every size is checked
// against the data before it is read. None for anything refused.
std::optional<DibPixels> dibToRgba(std::span<const std::uint8_t> bytes);
// dibToRgba on a worker, then PNG.
rt::Task<std::optional<std::vector<std::uint8_t>>> dibToPng(std::vector<std::uint8_t> bytes);
// Encodes RGBA pixels as PNG; none on failure.
std::optional<std::vector<std::uint8_t>> pngOfRgba(const DibPixels& pixels);

}  // namespace velmo::desktop

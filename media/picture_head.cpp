#include "media/picture_head.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace velmo::media {

namespace {
bool beginsWith(std::span<const std::uint8_t> b, std::string_view sig) {
  return b.size() >= sig.size() && std::memcmp(b.data(), sig.data(), sig.size()) == 0;
}
bool tagAt(std::span<const std::uint8_t> b, std::size_t at, std::string_view tag) {
  return b.size() >= at + 4 && std::memcmp(b.data() + at, tag.data(), 4) == 0;
}

// The brands of the first box: the major brand at 8, then the compatible ones
// from 16 up to the box's end (its size clamped to 16 up to the bytes held).
bool heifBrands(std::span<const std::uint8_t> b) {
  static constexpr std::array<std::string_view, 12> kBrands = {"heic", "heix", "hevc", "hevx", "heim", "heis",
                                                               "mif1", "mif2", "mif3", "msf1", "avif", "avis"};
  auto known = [&](std::size_t at) {
    return std::any_of(kBrands.begin(), kBrands.end(), [&](std::string_view t) { return tagAt(b, at, t); });
  };
  const std::uint64_t size = (std::uint64_t(b[0]) << 24) | (std::uint64_t(b[1]) << 16) | (std::uint64_t(b[2]) << 8) |
                             std::uint64_t(b[3]);
  const std::uint64_t end = std::clamp<std::uint64_t>(size, 16, b.size());
  if (known(8)) return true;
  for (std::uint64_t at = 16; at + 4 <= end; at += 4) {
    if (known(static_cast<std::size_t>(at))) return true;
  }
  return false;
}
}  // namespace

PictureKind pictureKind(std::span<const std::uint8_t> b) {
  if (b.size() > 5 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return PictureKind::jpeg;
  if (b.size() > 15 && beginsWith(b, std::string_view("\x89PNG\r\n\x1a\n", 8))) return PictureKind::png;
  if (b.size() > 11 && (beginsWith(b, "GIF87a") || beginsWith(b, "GIF89a"))) return PictureKind::gif;
  if (b.size() > 23 && tagAt(b, 0, "RIFF") && tagAt(b, 8, "WEBP")) return PictureKind::webp;
  if (b.size() > 31 && tagAt(b, 4, "ftyp") && heifBrands(b)) return PictureKind::heif;
  return PictureKind::other;
}

std::vector<std::uint8_t> pictureHead(rt::OpenFile& file) {
  file.setPosition(0);
  std::vector<std::uint8_t> head = file.read(256);
  if (head.size() == 256 && tagAt(head, 4, "ftyp")) {
    const std::uint64_t size = (std::uint64_t(head[0]) << 24) | (std::uint64_t(head[1]) << 16) |
                               (std::uint64_t(head[2]) << 8) | std::uint64_t(head[3]);
    if (size > 256) {
      file.setPosition(0);
      head = file.read(static_cast<std::int64_t>(std::min<std::uint64_t>(size, 4096)));
    }
  }
  return head;
}

}  // namespace velmo::media

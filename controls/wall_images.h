#pragma once
// The wallpaper image cache: for each wallpaper key (a chat key, or
// "appearance" for the preview) one image source that decodes the photo's
// bytes once, to the size that covers the screen, handed back as long as the
// bytes stay the same. Only the wallpapers used most recently keep a source
// (the chats on screen and a few before them); older ones give their decoded
// frame back. Interface thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/geometry.h"
#include "ui/images.h"

namespace velmo::controls {

inline constexpr std::size_t kWallsKept = 4;

struct WallDecode {
  ui::MemoryImage::Side side = ui::MemoryImage::Side::width;
  int px = 0;
};
// The side a cover fit matches to the target, never larger than the photo.
WallDecode wallDecodeOf(ui::Size photo, ui::Size target);

class WallImages {
 public:
  using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;
  // The source to draw for the key: the cached one when its bytes are the
  // same list or equal ones, else a new one (the old one's frame evicted).
  static ui::SourcePtr of(const std::string& key, const Bytes& bytes, ui::Size photoSize, ui::Size screenPx);
  // Evicts every entry's frame and empties the map.
  static void clear();
  static std::size_t size();
};

}  // namespace velmo::controls

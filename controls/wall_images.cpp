#include "controls/wall_images.h"

#include <cmath>
#include <list>

namespace velmo::controls {

namespace {

struct WallEntry {
  std::string key;
  WallImages::Bytes bytes;
  ui::SourcePtr source;
};

// Most recently used first.
std::list<WallEntry>& wallEntries() {
  static std::list<WallEntry> entries;
  return entries;
}

int ceilSide(double v) { return v > 0 && std::isfinite(v) ? static_cast<int>(std::ceil(v - 1e-9)) : 1; }

}  // namespace

WallDecode wallDecodeOf(ui::Size photo, ui::Size target) {
  if (photo.width * target.height > target.width * photo.height) {
    return {ui::MemoryImage::Side::height, ceilSide(std::min(target.height, photo.height))};
  }
  return {ui::MemoryImage::Side::width, ceilSide(std::min(target.width, photo.width))};
}

ui::SourcePtr WallImages::of(const std::string& key, const Bytes& bytes, ui::Size photoSize, ui::Size screenPx) {
  auto& entries = wallEntries();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->key != key) continue;
    const bool same = it->bytes == bytes || (it->bytes && bytes && *it->bytes == *bytes);
    if (same) {
      entries.splice(entries.begin(), entries, it);
      return entries.front().source;
    }
    ui::imageCache().evict(it->source->key());
    entries.erase(it);
    break;
  }
  const WallDecode d = wallDecodeOf(photoSize, screenPx);
  auto source = std::make_shared<const ui::MemoryImage>(bytes, d.side, d.px);
  entries.push_front({key, bytes, source});
  // Screen-sized frames add up: only the most recent wallpapers stay.
  while (entries.size() > kWallsKept) {
    ui::imageCache().evict(entries.back().source->key());
    entries.pop_back();
  }
  return source;
}

void WallImages::clear() {
  auto& entries = wallEntries();
  for (auto& e : entries) ui::imageCache().evict(e.source->key());
  entries.clear();
}

std::size_t WallImages::size() { return wallEntries().size(); }

}  // namespace velmo::controls

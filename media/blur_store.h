#pragma once
// The store of blur placeholders: a bounded in-memory map from a media file's
// path to its blur (or a remembered miss), the sealed sibling file P + ".blur"
// beside each media file, and a queue that makes one blur at a time in the
// background. Placeholders exist only under the sealed-file layer: without
// its port, or for a path outside its sealed areas, nothing is made, read or
// stored and every query answers none. Shutting the pictures raises the
// generation (work under way becomes stale), empties the queue and wipes
// every blur in memory. Interface thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "media/photo_blur.h"
#include "runtime/task.h"

namespace velmo::media {

inline constexpr std::size_t kBlursKept = 600;
inline constexpr const char* kBlurSuffix = ".blur";

// What a read through the sealed-file layer gives.
struct BlurFileRead {
  std::optional<std::vector<std::uint8_t>> bytes;  // none: the read failed
  bool locked = false;                             // the area's key is not there
};

// The sealed-file layer as the store needs it (filled by the composition
// root; media does not reach the desktop itself).
class BlurFiles {
 public:
  virtual ~BlurFiles() = default;
  // True when the sealed layer is the file-system override and the path lies
  // in one of its sealed areas.
  virtual bool sealedAt(const std::string& path) = 0;
  virtual bool exists(const std::string& path) = 0;
  // The whole file, or its first maxBytes bytes when given.
  virtual BlurFileRead read(const std::string& path, std::optional<std::size_t> maxBytes = std::nullopt) = 0;
  // Writes the file whole, sealed and flushed; throws on failure.
  virtual void write(const std::string& path, std::span<const std::uint8_t> bytes) = 0;
};
std::shared_ptr<BlurFiles>& blurFiles();

using BlurRef = std::shared_ptr<PhotoBlur>;  // null: none

bool blurSealedAt(const std::string& path);
// The blur of a stored file now, from memory or from its sibling; never
// starts work.
BlurRef blurNow(const std::string& path);
// Asks for a blur to be made in the background; returns at once.
void makeBlurSoon(const std::string& path);
// Makes, stores and gives one blur (the queue's step); none when the work
// went stale, the file is no picture or does not decode.
rt::Task<BlurRef> makeBlur(std::string path, std::optional<std::vector<std::uint8_t>> bytes,
                           std::uint64_t generation);
// Drops the path's blur from memory and wipes it.
void forgetBlurOf(const std::string& path);
// Wipes and forgets every blur in memory.
void forgetBlurs();
// Makes work under way stale and empties the queue.
void stopBlurs();

std::uint64_t blurGeneration();
std::size_t blursInMemory();
std::size_t blursQueued();
bool blursDraining();
// Forgets everything, the generation included (tests).
void resetBlurStore();

}  // namespace velmo::media

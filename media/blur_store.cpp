#include "media/blur_store.h"

#include <list>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "media/clean_copies.h"
#include "media/file_kinds.h"
#include "media/video_facts.h"
#include "meta/image_strip.h"
#include "runtime/secure.h"
#include "vault/pictures.h"

namespace velmo::media {

namespace {

struct BlurTables {
  // Insertion order: the oldest entry is the first to go at the cap.
  std::list<std::pair<std::string, BlurRef>> order;
  std::unordered_map<std::string, std::list<std::pair<std::string, BlurRef>>::iterator> byPath;
  std::list<std::pair<std::string, std::optional<std::vector<std::uint8_t>>>> queue;
  std::unordered_set<std::string> queued;
  bool draining = false;
  std::uint64_t generation = 0;

  const BlurRef* find(const std::string& path) const {
    auto it = byPath.find(path);
    return it == byPath.end() ? nullptr : &it->second->second;
  }
  // Every insertion keeps the map within its cap.
  void remember(const std::string& path, BlurRef blur) {
    if (auto it = byPath.find(path); it != byPath.end()) {
      if (it->second->second && it->second->second != blur) it->second->second->wipe();
      order.erase(it->second);
      byPath.erase(it);
    }
    while (order.size() >= kBlursKept) {
      if (order.front().second) order.front().second->wipe();
      byPath.erase(order.front().first);
      order.pop_front();
    }
    order.emplace_back(path, std::move(blur));
    byPath[path] = std::prev(order.end());
  }
};

BlurTables& blurTables() {
  static auto* t = new BlurTables();  // process-wide, never freed
  return *t;
}

bool blurPicturesShut() { return vault::picturesShut().value(); }

void blurMissing(const std::string& path, const std::string& reason) {
  if (!mediaTraceSink()) return;
  mediaTraceOnce("blur " + path, "blur missing: " + reason + " " + mediaKindOf(path));
}

// The first 32 bytes name a picture kind.
bool blurLooksLikePicture(BlurFiles& files, const std::string& path) {
  try {
    BlurFileRead head = files.read(path, 32);
    if (!head.bytes) return false;
    const bool picture = meta::pictureKind(*head.bytes) != meta::PictureKind::other;
    rt::secureZero(*head.bytes);
    return picture;
  } catch (...) {
    return false;
  }
}

// The sibling's blur, or none; nullopt when nothing may be remembered (the
// area's key is not there).
std::optional<BlurRef> blurRead(const std::string& path) {
  auto& files = blurFiles();
  if (!files || !files->sealedAt(path)) return BlurRef();
  const std::string sibling = path + kBlurSuffix;
  try {
    if (!files->exists(sibling)) return BlurRef();
    BlurFileRead got = files->read(sibling);
    if (got.locked) {
      if (got.bytes) rt::secureZero(*got.bytes);
      return std::nullopt;
    }
    if (!got.bytes) return BlurRef();
    auto blur = PhotoBlur::decode(*got.bytes);
    rt::secureZero(*got.bytes);
    if (!blur) return BlurRef();
    return std::make_shared<PhotoBlur>(std::move(*blur));
  } catch (...) {
    return BlurRef();
  }
}

rt::Task<void> blurDrain() {
  BlurTables& t = blurTables();
  t.draining = true;
  try {
    while (!t.queue.empty() && !blurPicturesShut()) {
      auto [path, bytes] = std::move(t.queue.front());
      t.queue.pop_front();
      t.queued.erase(path);
      try {
        co_await makeBlur(path, std::move(bytes), t.generation);
      } catch (...) {
        // one failed blur does not hold up the rest
      }
    }
  } catch (...) {
    t.draining = false;
    throw;
  }
  t.draining = false;
}

}  // namespace

std::shared_ptr<BlurFiles>& blurFiles() {
  static auto* files = new std::shared_ptr<BlurFiles>();
  return *files;
}

bool blurSealedAt(const std::string& path) {
  auto& files = blurFiles();
  try {
    return files && files->sealedAt(path);
  } catch (...) {
    return false;
  }
}

BlurRef blurNow(const std::string& path) {
  if (blurPicturesShut()) return nullptr;
  BlurTables& t = blurTables();
  if (const BlurRef* known = t.find(path)) return *known;
  auto read = blurRead(path);
  if (!read) return nullptr;
  t.remember(path, *read);
  return *read;
}

void makeBlurSoon(const std::string& path) {
  if (blurPicturesShut() || !blurSealedAt(path)) return;
  BlurTables& t = blurTables();
  if (const BlurRef* known = t.find(path); known && *known) return;
  if (!t.queued.insert(path).second) return;
  t.queue.emplace_back(path, std::nullopt);
  if (!t.draining) rt::detach(blurDrain(), "blur drain");
}

rt::Task<BlurRef> makeBlur(std::string path, std::optional<std::vector<std::uint8_t>> bytes,
                           std::uint64_t generation) {
  BlurTables& t = blurTables();
  auto stale = [&t, generation] { return generation != t.generation || blurPicturesShut(); };
  std::shared_ptr<BlurFiles> files = blurFiles();
  if (stale() || !files || !blurSealedAt(path)) co_return nullptr;
  if (BlurRef known = blurNow(path)) co_return known;
  if (!bytes) {
    if (nameSaysVideo(path)) {
      VideoFacts facts = co_await videoInfoFor(path);
      if (facts && facts->jpeg && !facts->wiped) bytes = *facts->jpeg;
    } else if (!blurLooksLikePicture(*files, path)) {
      blurMissing(path, "not a picture");
      co_return nullptr;
    } else {
      BlurFileRead whole = files->read(path);
      bytes = std::move(whole.bytes);
    }
  }
  if (!bytes || stale()) {
    if (bytes) rt::secureZero(*bytes);
    co_return nullptr;
  }
  std::optional<PhotoBlur> made;
  try {
    made = co_await blurOfPicture(std::move(*bytes));
  } catch (...) {
    made.reset();
  }
  rt::secureZero(*bytes);
  if (!made) {
    blurMissing(path, "no decode");
    co_return nullptr;
  }
  auto blur = std::make_shared<PhotoBlur>(std::move(*made));
  if (stale()) {
    blur->wipe();
    co_return nullptr;
  }
  if (!files->exists(path)) {
    blur->wipe();
    co_return nullptr;
  }
  auto record = blur->encode();
  try {
    files->write(path + kBlurSuffix, record);
  } catch (...) {
    rt::secureZero(record.data(), record.size());
    blur->wipe();
    throw;
  }
  rt::secureZero(record.data(), record.size());
  if (stale()) {
    blur->wipe();
    co_return nullptr;
  }
  t.remember(path, blur);
  if (mediaTraceSink()) mediaTraceOnce("blur made " + path, "blur made");
  co_return blur;
}

void forgetBlurOf(const std::string& path) {
  BlurTables& t = blurTables();
  auto it = t.byPath.find(path);
  if (it == t.byPath.end()) return;
  if (it->second->second) it->second->second->wipe();
  t.order.erase(it->second);
  t.byPath.erase(it);
}

void forgetBlurs() {
  BlurTables& t = blurTables();
  for (auto& [path, blur] : t.order)
    if (blur) blur->wipe();
  t.order.clear();
  t.byPath.clear();
}

void stopBlurs() {
  BlurTables& t = blurTables();
  t.generation += 1;
  for (auto& [path, bytes] : t.queue)
    if (bytes) rt::secureZero(*bytes);
  t.queue.clear();
  t.queued.clear();
}

std::uint64_t blurGeneration() { return blurTables().generation; }
std::size_t blursInMemory() { return blurTables().order.size(); }
std::size_t blursQueued() { return blurTables().queue.size(); }
bool blursDraining() { return blurTables().draining; }

void resetBlurStore() {
  forgetBlurs();
  stopBlurs();
  blurTables().generation = 0;
}

}  // namespace velmo::media

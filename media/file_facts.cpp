#include "media/file_facts.h"

#include <list>
#include <map>
#include <utility>

#include "meta/image_strip.h"
#include "meta/mp4_strip.h"
#include "media/zip_dir.h"
#include "runtime/files.h"

namespace velmo::media {

namespace {
using Key = std::pair<std::string, std::string>;  // path, name ("\x01" marks no name)

Key keyOf(const std::string& path, const std::optional<std::string>& name) {
  return {path, name ? "n" + *name : std::string("\x01")};
}

struct FactsMemory {
  std::list<std::pair<Key, FileFacts>> order;  // oldest first
  std::map<Key, std::list<std::pair<Key, FileFacts>>::iterator> known;
  std::map<Key, rt::Task<FileFacts>> reading;
  rt::ValueNotifier<std::int64_t> read{0};

  void remember(const Key& k, FileFacts f) {
    if (auto it = known.find(k); it != known.end()) {
      it->second->second = std::move(f);  // a later read of the same key wins
    } else {
      if (known.size() >= kFactsKept) {
        known.erase(order.front().first);
        order.pop_front();
      }
      order.emplace_back(k, std::move(f));
      known[k] = std::prev(order.end());
    }
    read.setValue(read.value() + 1);
  }
};

// Made at first use and kept for the life of the process.
FactsMemory& memory() {
  static FactsMemory* m = new FactsMemory();
  return *m;
}

rt::Task<FileFacts> rememberedRead(Key k, std::string path, std::optional<std::string> name) {
  std::optional<FileFacts> fresh;
  try {
    auto reading = readFileFactsFresh(path, name);
    fresh = co_await reading;
  } catch (...) {
    fresh.reset();
  }
  FactsMemory& m = memory();
  m.reading.erase(k);
  if (!fresh) co_return nameOnlyFacts(name);
  m.remember(k, *fresh);
  co_return *fresh;
}
}  // namespace

std::optional<std::vector<std::uint8_t>> fileHead(const std::string& path) {
  try {
    auto f = rt::file(path)->open(rt::FileMode::read);
    std::vector<std::uint8_t> head;
    try {
      head = meta::pictureHead(*f);
    } catch (...) {
      f->close();
      throw;
    }
    f->close();
    return head;
  } catch (...) {
    return std::nullopt;
  }
}

rt::Task<std::optional<FileFacts>> readFileFactsFresh(std::string path, std::optional<std::string> name) {
  auto head = fileHead(path);
  if (!head) co_return std::nullopt;
  ZipDir dir;
  try {
    auto walk = zipDirOf(path);
    dir = co_await walk;
  } catch (...) {
    co_return std::nullopt;
  }
  std::optional<std::vector<std::string>> names = dir.names;
  if (!names && !dir.broken) names = firstZipEntry(*head);
  co_return factsOf(name, *head, names, dir.broken);
}

rt::Task<FileFacts> readFileFacts(std::string path, std::optional<std::string> name) {
  const Key k = keyOf(path, name);
  FactsMemory& m = memory();
  if (auto it = m.known.find(k); it != m.known.end()) co_return it->second->second;
  if (auto it = m.reading.find(k); it != m.reading.end()) {
    rt::Task<FileFacts> joined = it->second;
    co_return co_await joined;
  }
  rt::Task<FileFacts> t = rememberedRead(k, path, name);
  if (!t.done()) m.reading.emplace(k, t);
  co_return co_await t;
}

std::optional<FileFacts> fileFactsNow(const std::string& path, const std::optional<std::string>& name) {
  FactsMemory& m = memory();
  if (auto it = m.known.find(keyOf(path, name)); it != m.known.end()) return it->second->second;
  return std::nullopt;
}

FileShape fileShapeNow(const std::optional<std::string>& path, const std::optional<std::string>& name) {
  if (path) {
    if (auto f = fileFactsNow(*path, name)) return fileShapeOf(*f);
    // The read lands in the memory; fileFactsRead tells the views.
    rt::detach(readFileFacts(*path, name), "file facts");
  }
  const std::string n = name.value_or("");
  if (nameSaysInstaller(n)) return FileShape::card;
  if (nameSaysVideo(name)) return FileShape::video;
  if (pictureShapedExt(nameExt(n))) return FileShape::picture;
  return FileShape::card;
}

bool knownInstaller(const std::string& path, const std::optional<std::string>& name) {
  if (name && nameSaysInstaller(*name)) return true;
  auto f = fileFactsNow(path, name);
  return f && f->kind == FileKind::installer;
}

rt::ValueNotifier<std::int64_t>& fileFactsRead() { return memory().read; }

rt::Task<bool> sendLaneCleans(std::string path, std::optional<std::string> name) {
  auto head = fileHead(path);
  if (!head) co_return false;
  const FileFacts bytes = factsOf(std::nullopt, *head);
  if (bytes.raw) co_return false;
  if (name && meta::videoNameNeedsStrip(*name)) co_return true;
  switch (meta::pictureKind(*head)) {
    case meta::PictureKind::jpeg:
    case meta::PictureKind::png:
    case meta::PictureKind::webp:
    case meta::PictureKind::heif:
    case meta::PictureKind::gif: co_return true;
    case meta::PictureKind::other: break;
  }
  co_return bytes.kind == FileKind::video && bytes.isoMedia;
}

rt::Task<bool> bytesSayIsoVideo(std::string path) {
  auto head = fileHead(path);
  if (!head) co_return false;
  const FileFacts f = factsOf(std::nullopt, *head);
  co_return f.kind == FileKind::video && f.isoMedia;
}

void forgetFileFactsForTesting() {
  FactsMemory& m = memory();
  m.order.clear();
  m.known.clear();
  m.reading.clear();
}

}  // namespace velmo::media

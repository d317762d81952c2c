#include "media/picks.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <map>
#include <regex>
#include <set>

#include "media/capture.h"
#include "media/clean_copies.h"
#include "media/file_kinds.h"
#include "meta/image_strip.h"
#include "runtime/channels.h"
#include "runtime/files.h"
#include "runtime/sealed_layer.h"
#include "runtime/secure.h"
#include "vault/shredder.h"

namespace velmo::media {

namespace {

constexpr const char* kScaled = "scaled_";

// The private temporary folder, or empty when there is none (or it is not
// private: then nothing is shredded by where it lies).
rt::Task<std::string> privateTemporary() {
  std::string tmp;
  try {
    auto& hook = mediaTemporaryFolder();
    if (!hook) co_return std::string();
    auto asking = hook();
    tmp = co_await asking;
  } catch (...) {
    co_return std::string();
  }
  if (tmp.empty() || !privateFolder(tmp)) co_return std::string();
  co_return rt::normalizePath(tmp);
}

struct Entry {
  std::string path;
  rt::EntityType type;
};

// What lies directly in a folder, links not followed.
rt::Task<std::vector<Entry>> entriesIn(std::string folder) {
  auto listing = rt::rawFileAccess([&] {
    return rt::onWorker([folder] {
      std::vector<Entry> out;
      if (rt::typeOf(folder, false) != rt::EntityType::directory) return out;
      for (const rt::DirEntry& e : rt::directory(folder)->list(false, false)) out.push_back({e.path, e.type});
      std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
      return out;
    });
  });
  co_return co_await listing;
}

std::vector<std::string> pathsOf(const std::vector<PickerFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.path);
  return out;
}

bool fitsByRedraw(std::span<const std::uint8_t> bytes) {
  switch (meta::pictureKind(bytes)) {
    case meta::PictureKind::jpeg:
    case meta::PictureKind::heif:
    case meta::PictureKind::other: return true;
    case meta::PictureKind::png:
    case meta::PictureKind::webp:
    case meta::PictureKind::gif: break;
  }
  return false;
}

// The path of a "file" address, or none for any other scheme.
std::optional<std::string> filePathOf(const std::string& uri) {
  static const std::string prefix = "file://";
  if (uri.size() <= prefix.size() || uri.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  const std::string rest = uri.substr(prefix.size());
  if (rest.empty() || rest.front() != '/') return std::nullopt;  // a host part is not a local file
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
      path.push_back(static_cast<char>(std::stoi(rest.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      path.push_back(rest[i]);
    }
  }
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

}  // namespace

bool pickerFolderName(const std::string& name) {
  static const std::regex uuid("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
  return std::regex_match(name, uuid);
}

bool insideFolder(const std::string& folder, const std::string& path) {
  if (folder.empty() || path.empty()) return false;
  return rt::isWithin(rt::normalizePath(folder), rt::normalizePath(path));
}

rt::Task<bool> photoPickerReady() {
  try {
    rt::MethodChannel channel("wrem/platform");
    auto asking = channel.invokeMethod("photoPickerReady");
    const codec::Value answer = co_await asking;
    co_return answer.asBool() == std::optional<bool>(true);
  } catch (...) {
    co_return false;
  }
}

rt::Task<std::vector<PickerFile>> pickGallery(GalleryPicker picker, std::optional<bool> ready) {
  bool mixed = false;
  if (ready) {
    mixed = *ready;
  } else {
    auto asking = photoPickerReady();
    mixed = co_await asking;
  }
  auto picking = picker(mixed);
  co_return co_await picking;
}

rt::Task<std::vector<std::uint8_t>> shrinkPhoto(std::vector<std::uint8_t> bytes) {
  auto drawing = drawAsJpeg(bytes);
  auto drawn = co_await drawing;
  if (!drawn) co_return bytes;
  rt::secureZero(bytes);
  co_return std::move(*drawn);
}

rt::Task<std::vector<std::vector<std::uint8_t>>> readPickedPhotos(std::vector<PickerFile> files) {
  std::vector<std::vector<std::uint8_t>> out;
  std::exception_ptr failure;
  try {
    std::set<std::string> seen;
    for (const auto& f : files) {
      if (!seen.insert(f.path).second) continue;
      auto reading = rt::onFileWorker([p = f.path] { return rt::file(p)->readAsBytes(); });
      std::vector<std::uint8_t> bytes = co_await reading;
      if (fitsByRedraw(bytes)) {
        auto fitting = shrinkPhoto(std::move(bytes));
        bytes = co_await fitting;
      }
      out.push_back(std::move(bytes));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  auto shredding = shredPickedImages(files);
  co_await shredding;
  if (failure) {
    for (auto& b : out) rt::secureZero(b);
    std::rethrow_exception(failure);
  }
  co_return out;
}

rt::Task<std::vector<PickedMedia>> readGalleryPicks(std::vector<PickerFile> files) {
  // One pick per path: the last pick of a path, at the place of its first.
  std::vector<PickerFile> picks;
  std::map<std::string, std::size_t> at;
  for (const auto& f : files) {
    if (auto it = at.find(f.path); it != at.end()) {
      picks[it->second] = f;
    } else {
      at.emplace(f.path, picks.size());
      picks.push_back(f);
    }
  }
  std::vector<PickerFile> pictures;
  for (const auto& p : picks) {
    if (!nameSaysVideo(rt::baseName(p.path))) pictures.push_back(p);
  }
  auto reading = readPickedPhotos(pictures);
  auto bytes = co_await reading;
  std::vector<PickedMedia> out;
  std::size_t next = 0;
  for (const auto& p : picks) {
    if (nameSaysVideo(rt::baseName(p.path))) {
      out.push_back(PickedMedia{std::nullopt, p});
    } else if (next < bytes.size()) {
      out.push_back(PickedMedia{std::move(bytes[next++]), std::nullopt});
    }
  }
  co_return out;
}

rt::Task<void> sendGalleryPicks(std::vector<PickerFile> picks, PickMore pickMore, Review review, SendPicked send,
                                bool videos) {
  auto shredList = std::make_shared<std::vector<PickerFile>>();
  auto itemsOf = [shredList, videos](std::vector<PickerFile> files) -> rt::Task<std::vector<PickedMedia>> {
    std::vector<PickedMedia> items;
    if (videos) {
      for (const auto& f : files) {
        items.push_back(PickedMedia{std::nullopt, f});
        shredList->push_back(f);
      }
      co_return items;
    }
    auto reading = readGalleryPicks(std::move(files));
    items = co_await reading;
    for (const auto& i : items) {
      if (i.file) shredList->push_back(*i.file);
    }
    co_return items;
  };
  std::exception_ptr failure;
  try {
    auto first = itemsOf(std::move(picks));
    std::vector<PickedMedia> items = co_await first;
    if (!items.empty()) {
      AddMore more = [pickMore, itemsOf]() -> rt::Task<std::vector<PickedMedia>> {
        if (!pickMore) co_return std::vector<PickedMedia>{};
        auto picking = pickMore();
        std::vector<PickerFile> again = co_await picking;
        if (again.empty()) co_return std::vector<PickedMedia>{};
        auto reading = itemsOf(std::move(again));
        co_return co_await reading;
      };
      auto reviewing = review(std::move(items), std::move(more));
      std::optional<MediaSendResult> answer = co_await reviewing;
      if (answer && !answer->items.empty()) {
        auto sending = send(std::move(*answer));
        co_await sending;
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  auto shredding = shredPickedImages(*shredList);
  co_await shredding;
  if (failure) std::rethrow_exception(failure);
}

rt::Task<void> shredPickedImages(std::vector<PickerFile> files) {
  const std::string tmp = co_await privateTemporary();
  if (tmp.empty()) co_return;
  auto shredding = shredPickerCopies(tmp, pathsOf(files));
  co_await shredding;
}

rt::Task<void> shredPickerFolder(std::string folder) {
  try {
    auto shredding = vault::shredTree(folder);
    co_await shredding;
  } catch (...) {
    // Swept again at the next launch.
  }
}

rt::Task<void> shredPickerCopies(std::string temporary, std::vector<std::string> paths) {
  if (temporary.empty()) co_return;
  const std::string t = rt::normalizePath(temporary);
  std::set<std::string> noted;
  std::set<std::string> done;
  for (const std::string& raw : paths) {
    if (raw.empty()) continue;
    const std::string p = rt::normalizePath(raw);
    if (!insideFolder(t, p) || !done.insert(p).second) continue;  // the user's own files stay
    const std::string parent = rt::dirName(p);
    if (rt::dirName(parent) == t && pickerFolderName(rt::baseName(parent))) {
      auto shredding = shredPickerFolder(parent);
      co_await shredding;
      continue;
    }
    auto shredding = vault::shredFile(p);
    co_await shredding;
    const std::string name = rt::baseName(p);
    if (parent == t && name.starts_with(kScaled) && name.size() > std::string(kScaled).size())
      noted.insert(name.substr(std::string(kScaled).size()));
  }
  if (noted.empty()) co_return;
  try {
    auto listing = entriesIn(t);
    const auto entries = co_await listing;
    for (const Entry& e : entries) {
      if (e.type != rt::EntityType::directory || !pickerFolderName(rt::baseName(e.path))) continue;
      auto inner = entriesIn(e.path);
      const auto files = co_await inner;
      const bool holds = std::any_of(files.begin(), files.end(), [&](const Entry& f) {
        return f.type == rt::EntityType::file && noted.count(rt::baseName(f.path));
      });
      if (!holds) continue;
      auto shredding = shredPickerFolder(e.path);
      co_await shredding;
    }
  } catch (...) {
    // The full-size copies behind scaled ones are swept at the next launch.
  }
}

rt::Task<void> shredPicked(std::vector<PickerFile> handles) {
  const std::string tmp = co_await privateTemporary();
  if (tmp.empty()) co_return;
  for (const auto& h : handles) {
    if (!h.uri) continue;
    const auto path = filePathOf(*h.uri);
    if (!path || !insideFolder(tmp, *path)) continue;  // the user's own file
    auto shredding = vault::shredFile(rt::normalizePath(*path));
    co_await shredding;
  }
  // The desktop's file picker answers picks where they lie and keeps no
  // temporary files of its own, so there is nothing more to clear.
}

rt::Task<void> sweepPickerLeftovers(std::string temporary) {
  if (temporary.empty() || !privateFolder(temporary)) co_return;
  auto listing = entriesIn(rt::normalizePath(temporary));
  const auto entries = co_await listing;
  for (const Entry& e : entries) {
    const std::string name = rt::baseName(e.path);
    if (e.type == rt::EntityType::directory && pickerFolderName(name)) {
      auto shredding = shredPickerFolder(e.path);
      co_await shredding;
    } else if (e.type == rt::EntityType::file && name.starts_with(kScaled)) {
      auto shredding = vault::shredFile(e.path);
      co_await shredding;
    }
  }
}

rt::Task<void> sweepFilePickerCopies(std::string temporary) {
  if (temporary.empty() || !privateFolder(temporary)) co_return;
  const std::string folder = rt::joinPath(temporary, "file_picker");
  if (rt::typeOf(folder, false) != rt::EntityType::directory) co_return;
  auto shredding = vault::shredTree(folder);
  co_await shredding;
}

rt::Task<void> dropPickerCopies() {
  const std::string tmp = co_await privateTemporary();
  if (tmp.empty()) co_return;
  auto leftovers = sweepPickerLeftovers(tmp);
  co_await leftovers;
  auto copies = sweepFilePickerCopies(tmp);
  co_await copies;
}

}  // namespace velmo::media

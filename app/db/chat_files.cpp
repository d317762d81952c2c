#include "app/db/chat_files.h"

#include "app/db/common.h"
#include "runtime/files.h"

namespace velmo::db {

namespace {
const std::string_view kAreas[] = {kMediaArea, kWallpaperArea};

std::string areaFolder(std::string_view area, const WremContainer& c) {
  return rt::normalizePath(rt::joinPath(documentsDir(), std::string(area) + c.folderSuffix()));
}

// A name inside an area: not empty, not absolute, no empty, "." or ".." step.
bool cleanName(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  std::size_t start = 0;
  while (true) {
    const auto end = name.find('/', start);
    const auto seg = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (seg.empty() || seg == "." || seg == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

rt::EntityType storedType(const std::string& path) {
  return rt::rawFileAccess([&] { return rt::typeOf(path, false); });
}
}  // namespace

std::string storedChatPath(std::string_view area, std::string_view name) {
  return std::string(area) + "/" + std::string(name);
}

std::optional<std::string> relativeChatPath(std::string_view stored, const WremContainer& c,
                                            std::optional<std::string_view> only) {
  if (stored.empty() || stored.find('\0') != std::string_view::npos) return std::nullopt;
  for (auto area : kAreas) {
    if (only && *only != area) continue;
    if (stored.front() == '/') {
      const std::string root = areaFolder(area, c);
      const std::string full = rt::normalizePath(stored);
      if (!rt::isWithin(root, full)) continue;
      const std::string name = full.substr(root.size() + 1);
      if (!cleanName(name)) continue;
      return storedChatPath(area, name);
    }
    if (stored.size() > area.size() + 1 && stored.substr(0, area.size()) == area && stored[area.size()] == '/') {
      const auto name = stored.substr(area.size() + 1);
      if (!cleanName(name)) return std::nullopt;
      return std::string(stored);
    }
  }
  return std::nullopt;
}

bool isRelativeChatPath(std::string_view stored, std::string_view area) {
  return stored.size() > area.size() + 1 && stored.substr(0, area.size()) == area && stored[area.size()] == '/' &&
         cleanName(stored.substr(area.size() + 1));
}

std::optional<std::string> chatFileOf(std::string_view stored, const WremContainer& c,
                                      std::optional<std::string_view> only) {
  auto rel = relativeChatPath(stored, c, only);
  if (!rel) return std::nullopt;
  const auto slash = rel->find('/');
  const std::string area = rel->substr(0, slash);
  const std::string name = rel->substr(slash + 1);
  // The area folder and every folder below it on the way must be real folders.
  std::string dir = areaFolder(area, c);
  if (storedType(dir) != rt::EntityType::directory) return std::nullopt;
  std::size_t start = 0;
  while (true) {
    const auto end = name.find('/', start);
    if (end == std::string::npos) break;
    dir = rt::joinPath(dir, name.substr(start, end - start));
    if (storedType(dir) != rt::EntityType::directory) return std::nullopt;
    start = end + 1;
  }
  return rt::joinPath(dir, name.substr(start));
}

std::optional<std::string> chatFileToShred(std::string_view stored, const WremContainer& c,
                                           std::optional<std::string_view> area) {
  std::optional<std::string> full;
  try {
    full = chatFileOf(stored, c, area);
  } catch (...) {
    note("shred: not resolved (" + errorType(std::current_exception()) + ")");
    return std::nullopt;
  }
  if (!full) note("shred: a file outside the container's folders stayed");
  return full;
}

std::vector<std::string> chatFilesToShred(const Rows& rows, const WremContainer& c) {
  static const char* const kCols[] = {"media_path", "file_path"};
  std::vector<std::string> out;
  for (auto& r : rows) {
    for (const char* col : kCols) {
      auto p = r[col].asText();
      if (!p || p->empty()) continue;
      if (auto f = chatFileToShred(*p, c)) out.push_back(std::move(*f));
    }
  }
  return out;
}

}  // namespace velmo::db

#include "desktop/paths.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <vector>

#include "runtime/encoding.h"
#include "runtime/files.h"
#include "runtime/secure.h"

namespace velmo::desktop {

namespace {
constexpr long kTmpfsMagic = 0x01021994;
constexpr long kRamfsMagic = 0x858458f6;

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

bool isAbsolute(const std::optional<std::string>& p) { return p && !p->empty() && p->front() == '/'; }

struct stat lstatOf(const std::string& path, bool* ok) {
  struct stat st {};
  *ok = ::lstat(path.c_str(), &st) == 0;
  return st;
}

std::map<std::string, int>& locks() {
  static auto* m = new std::map<std::string, int>();
  return *m;
}

bool isRealDir(const std::string& path) {
  bool ok = false;
  auto st = lstatOf(path, &ok);
  return ok && S_ISDIR(st.st_mode);
}

bool usable(const std::string& path, std::uint32_t uid) {
  return isRealDir(path) && ownerOf(path) == uid && modeOf(path) == 0700u && memoryBacked(path);
}

void removeQuietly(const std::string& path) {
  try {
    rt::plainFileSystem()->directory(path)->remove(true);
  } catch (...) {
    // Best-effort removal of an unusable folder of our own.
  }
}

// A made folder "velmo-<tag>-XXXXXX" in base, when it is usable.
std::optional<std::string> madeIn(const std::string& base, const std::string& tag, std::uint32_t uid) {
  try {
    auto made = rt::directory(base)->createTemp("velmo-" + tag + "-");
    const std::string p = made->path();
    makePrivateDir(p);
    if (usable(p, uid)) return p;
    removeQuietly(p);
  } catch (...) {
    // No usable folder here: the caller tries the next place.
  }
  return std::nullopt;
}

bool matchesSweep(const std::string& name, const std::string& tag) {
  // ^velmo-(<tag>-)?[A-Za-z0-9]{6}$
  const std::string head = "velmo-";
  if (name.rfind(head, 0) != 0) return false;
  std::string rest = name.substr(head.size());
  if (rest.size() == tag.size() + 1 + 6 && rest.compare(0, tag.size() + 1, tag + "-") == 0) {
    rest = rest.substr(tag.size() + 1);
  }
  if (rest.size() != 6) return false;
  for (char c : rest) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

void zeroAndRemove(const std::string& folder) {
  try {
    auto dir = rt::plainFileSystem()->directory(folder);
    for (const auto& e : dir->list(true, false)) {
      if (e.type != rt::EntityType::file || !e.file) continue;
      const auto n = e.file->length();
      auto out = e.file->open(rt::FileMode::append);
      out->setPosition(0);
      std::vector<std::uint8_t> zeros(static_cast<std::size_t>(n), 0);
      out->write(zeros);
      out->close();
    }
    dir->remove(true);
  } catch (...) {
    // Best-effort zeroing and removal of a leftover folder.
  }
}
}  // namespace

std::string desktopDataDir() {
  const auto xdg = env("XDG_DATA_HOME");
  if (isAbsolute(xdg)) return rt::joinPath(*xdg, "velmo");
  const auto home = env("HOME");
  return rt::joinPath(rt::joinPath(home ? *home : std::string("/nonexistent"), ".local/share"), "velmo");
}

std::string runtimeTag(const std::string& dataDir) {
  const std::string p = rt::normalizePath(dataDir);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(p.data()), p.size());
  return rt::toHex({digest, 8});
}

bool memoryBacked(const std::string& path) {
  struct statfs fs {};
  if (::statfs(path.c_str(), &fs) != 0) return false;
  return static_cast<long>(fs.f_type) == kTmpfsMagic || static_cast<long>(fs.f_type) == kRamfsMagic;
}

std::optional<std::string> desktopRuntimeDir(const std::string& dataDir, std::uint32_t uid) {
  const std::string tag = runtimeTag(dataDir);
  std::vector<std::pair<std::string, std::string>> candidates;  // base, fixed name
  const auto xdg = env("XDG_RUNTIME_DIR");
  if (isAbsolute(xdg) && isRealDir(*xdg) == true) candidates.emplace_back(*xdg, "velmo-" + tag);
  if (rt::plainFileSystem()->typeOf("/dev/shm", true) == rt::EntityType::directory) {
    candidates.emplace_back("/dev/shm", "velmo-" + std::to_string(uid) + "-" + tag);
  }
  for (const auto& [base, name] : candidates) {
    // A base on a disk would put plaintext on the disk: skip it.
    if (!memoryBacked(base)) continue;
    const std::string path = rt::joinPath(base, name);
    bool ok = false;
    lstatOf(path, &ok);
    if (!ok) ::mkdir(path.c_str(), 0700);
    if (isRealDir(path) && ownerOf(path) == uid) {
      makePrivateDir(path);
      if (usable(path, uid)) return path;
    }
    if (auto made = madeIn(base, tag, uid)) return made;
  }
  return std::nullopt;
}

void sweepOldRuntimeDirs(const std::optional<std::string>& current, const std::string& dataDir, std::uint32_t uid) {
  try {
    const std::string tag = runtimeTag(dataDir);
    std::vector<std::string> bases;
    const auto xdg = env("XDG_RUNTIME_DIR");
    if (isAbsolute(xdg)) bases.push_back(*xdg);
    bases.emplace_back("/dev/shm");
    const std::string own = "velmo-" + std::to_string(uid);
    for (const auto& base : bases) {
      if (!isRealDir(base)) continue;
      std::vector<rt::DirEntry> entries;
      try {
        entries = rt::plainFileSystem()->directory(base)->list(false, false);
      } catch (...) {
        continue;
      }
      for (const auto& e : entries) {
        if (e.type != rt::EntityType::directory) continue;
        const std::string name = rt::baseName(e.path);
        if (!matchesSweep(name, tag) || name == own) continue;
        if (current && rt::normalizePath(*current) == rt::normalizePath(e.path)) continue;
        if (ownerOf(e.path) != uid) continue;
        zeroAndRemove(e.path);
      }
    }
  } catch (...) {
    // Best-effort sweep of stale folders of our own.
  }
}

bool makePrivateDir(const std::string& path) {
  try {
    rt::directory(path)->create(true);
  } catch (...) {
    return false;
  }
  return ::chmod(path.c_str(), 0700) == 0;
}

void privateUmask() { ::umask(077); }

std::optional<std::uint32_t> modeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint32_t>(st.st_mode & 0777);
}

std::optional<std::uint32_t> ownerOf(const std::string& path) {
  bool ok = false;
  auto st = lstatOf(path, &ok);
  if (!ok) return std::nullopt;
  return static_cast<std::uint32_t>(st.st_uid);
}

std::uint32_t getuid() { return static_cast<std::uint32_t>(::getuid()); }

bool folderWritable(const std::string& path) {
  std::string p = path;
  for (;;) {
    bool ok = false;
    const auto st = lstatOf(p, &ok);
    // Something that is no folder is another failure than writing.
    if (ok) return !S_ISDIR(st.st_mode) || ::access(p.c_str(), W_OK | X_OK) == 0;
    const auto slash = p.find_last_of('/');
    if (slash == std::string::npos || p == "/") return false;
    p = slash == 0 ? std::string("/") : p.substr(0, slash);
  }
}

DataDirClaim claimDataDir(const std::string& path, std::uint32_t uid) {
  bool ok = false;
  auto st = lstatOf(path, &ok);
  if (ok) {
    // Ownership first: a folder (or link) of someone else is never re-moded.
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) return DataDirClaim::notPrivate;
    if (static_cast<std::uint32_t>(st.st_uid) != uid) return DataDirClaim::notYours;
  }
  if (!makePrivateDir(path)) return folderWritable(path) ? DataDirClaim::notPrivate : DataDirClaim::notWritable;
  if (ownerOf(path) != uid) return DataDirClaim::notYours;
  if (!isRealDir(path)) return DataDirClaim::notPrivate;
  if (!folderWritable(path)) return DataDirClaim::notWritable;
  return DataDirClaim::ok;
}

bool holdLock(const std::string& path) {
  auto& held = locks();
  if (held.count(path)) return true;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  held[path] = fd;
  return true;
}

void syncFolder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

void execSelf(const std::string& program) {
  std::vector<char> p(program.begin(), program.end());
  p.push_back('\0');
  char* argv[] = {p.data(), nullptr};
  ::execv(p.data(), argv);
}

void setEnvHere() { ::setenv("VELMO_LINK_NEXT", "1", 1); }
void unsetEnvHere() { ::unsetenv("VELMO_LINK_NEXT"); }

std::string DesktopPaths::sub(const std::string& base, const char* name) const {
  makePrivateDir(base);
  const std::string p = rt::joinPath(base, name);
  makePrivateDir(p);
  return p;
}

rt::Task<std::string> DesktopPaths::getApplicationDocumentsPath() const { return rt::ready(sub(data_, "docs")); }
rt::Task<std::string> DesktopPaths::getApplicationSupportPath() const { return rt::ready(sub(data_, "support")); }
rt::Task<std::string> DesktopPaths::getApplicationCachePath() const { return rt::ready(sub(data_, "cache")); }
rt::Task<std::string> DesktopPaths::getTemporaryPath() const {
  if (runtime_) return rt::ready(sub(*runtime_, "tmp"));
  return rt::ready(sub(data_, "tmp"));
}

}  // namespace velmo::desktop

#include "desktop/desk_wipe.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <regex>
#include <thread>

#include "desktop/trace.h"

namespace velmo::desktop {

namespace {

struct Entry {
  std::string rel;
  bool dir = false;
  bool file = false;
};

// Entries directly in a folder (no "." or ".."); false when it cannot be listed.
bool listHere(const std::string& folder, std::vector<std::string>& names) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return false;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    names.push_back(std::move(n));
  }
  ::closedir(d);
  return true;
}

// Everything under folder, depth first, without following links.
bool listAll(const std::string& folder, const std::string& rel, std::vector<Entry>& out, int depth = 0) {
  std::vector<std::string> names;
  if (!listHere(rel.empty() ? folder : folder + "/" + rel, names)) return false;
  for (const auto& n : names) {
    Entry e;
    e.rel = rel.empty() ? n : rel + "/" + n;
    struct stat st {};
    if (::lstat((folder + "/" + e.rel).c_str(), &st) == 0) {
      e.dir = S_ISDIR(st.st_mode);
      e.file = S_ISREG(st.st_mode);
    }
    out.push_back(e);
    if (e.dir && depth < 256) listAll(folder, e.rel, out, depth + 1);
  }
  return true;
}

void drop(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    std::vector<std::string> names;
    if (listHere(path, names)) {
      for (const auto& n : names) drop(path + "/" + n);
    }
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

void clearOnce(const std::string& folder, const std::set<std::string>& kept) {
  std::vector<std::string> names;
  if (!listHere(folder, names)) return;
  for (const auto& n : names) {
    if (!kept.count(n)) drop(folder + "/" + n);
  }
}

std::string firstPart(const std::string& rel) { return rel.substr(0, rel.find('/')); }

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

const std::set<std::string>& startKeptNames() {
  static const std::set<std::string> names{"lock", "trace.txt", "engine-crash.txt"};
  return names;
}

const std::set<std::string>& ownDataNames() {
  static const std::set<std::string> names{"docs",     "support",          "cache",     "tmp",
                                           "databases", "engine-crash.txt", "crash.dmp"};
  return names;
}

bool sealedDatabaseName(const std::string& name) {
  static const std::regex re(R"(\.db(-wal|-shm|-journal)?$)");
  return std::regex_search(name, re);
}

bool zeroInPlace(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  static const std::vector<char> zeros(65536, 0);
  std::int64_t left = st.st_size, at = 0;
  bool ok = true;
  while (left > 0) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, 65536));
    const ssize_t w = ::pwrite(fd, zeros.data(), n, at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      ok = false;
      break;
    }
    left -= w;
    at += w;
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  ::close(fd);
  return ok;
}

std::vector<std::string> leftIn(const std::string& folder, const std::set<std::string>& kept) {
  std::vector<Entry> all;
  if (!listAll(folder, "", all)) return {};
  std::vector<std::string> out;
  for (const auto& e : all) {
    if (!kept.count(firstPart(e.rel))) out.push_back(e.rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> clearDataDir(const std::string& folder, const std::set<std::string>& kept,
                                      std::int64_t patienceMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<std::int64_t>(0, patienceMs));
  std::vector<std::string> left;
  for (;;) {
    clearOnce(folder, kept);
    left = leftIn(folder, kept);
    if (left.empty() || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (kept.empty()) ::rmdir(folder.c_str());
  return left;
}

void zeroUnder(const std::string& folder, const std::set<std::string>& keptRelative) {
  std::vector<Entry> all;
  if (!listAll(folder, "", all)) return;
  for (const auto& e : all) {
    if (!e.file) continue;
    const auto slash = e.rel.find_last_of('/');
    const std::string name = slash == std::string::npos ? e.rel : e.rel.substr(slash + 1);
    if (sealedDatabaseName(name) || keptRelative.count(e.rel)) continue;
    zeroInPlace(folder + "/" + e.rel);
  }
}

void dropCrashDump(const std::string& dataDir) {
  const std::string dump = dataDir + "/crash.dmp";
  struct stat st {};
  if (::lstat(dump.c_str(), &st) != 0) return;
  if (S_ISREG(st.st_mode)) zeroInPlace(dump);
  if (!S_ISDIR(st.st_mode)) ::unlink(dump.c_str());
}

ClearWithoutVault clearWithoutVault(const std::string& dataDir) {
  ClearWithoutVault out;
  if (exists(dataDir + "/vault.kv") || exists(dataDir + "/vault.kv.new")) return out;
  std::vector<std::string> names;
  if (!listHere(dataDir, names)) return out;
  std::sort(names.begin(), names.end());
  std::vector<std::string> own;
  for (const auto& n : names) {
    if (startKeptNames().count(n)) continue;
    if (ownDataNames().count(n)) {
      own.push_back(n);
    } else {
      out.unknown.push_back(n);
    }
  }
  for (const auto& n : own) {
    const std::string path = dataDir + "/" + n;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      zeroUnder(path);
    } else if (S_ISREG(st.st_mode) && !sealedDatabaseName(n)) {
      zeroInPlace(path);
    }
    drop(path);
    out.cleared = true;
  }
  return out;
}

void clearFolder(const std::string& folder, const std::vector<std::string>& keptRelative) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  std::vector<Entry> all;
  if (!listAll(folder, "", all)) {
    trace("clear failed: listing");
    return;
  }
  for (const auto& e : all) {
    if (!e.file) continue;
    bool keep = false;
    for (const auto& k : keptRelative) {
      if (e.rel == k || e.rel.starts_with(k + "/")) keep = true;
    }
    if (keep) continue;
    const std::string path = folder + "/" + e.rel;
    if (zeroInPlace(path)) ::unlink(path.c_str());
  }
}

}  // namespace velmo::desktop

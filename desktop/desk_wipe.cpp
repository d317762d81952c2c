#include "desktop/desk_wipe.h"

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

#include "desktop/trace.h"
#include "runtime/files.h"
#include "vault/shredder.h"

namespace velmo::desktop {

namespace {

// The wipe works on the stored bytes: the plain layer, never the sealed one.
rt::FileSystem& plain() {
  static const std::shared_ptr<rt::FileSystem> fs = rt::plainFileSystem();
  return *fs;
}

rt::EntityType typeHere(const std::string& path) {
  try {
    return plain().typeOf(path, false);
  } catch (const rt::FileSystemError&) {
    return rt::EntityType::notFound;
  }
}

struct Entry {
  std::string rel;
  bool dir = false;
  bool file = false;
};

// Entries directly in a folder (no "." or ".."); false when it cannot be listed.
bool listHere(const std::string& folder, std::vector<std::string>& names) {
  if (typeHere(folder) != rt::EntityType::directory) return false;
  try {
    for (const auto& e : plain().directory(folder)->list(false, false)) names.push_back(rt::baseName(e.path));
  } catch (const rt::FileSystemError&) {
    return false;
  }
  return true;
}

// Everything under folder, depth first, without following links.
bool listAll(const std::string& folder, const std::string& rel, std::vector<Entry>& out, int depth = 0) {
  std::vector<std::string> names;
  if (!listHere(rel.empty() ? folder : folder + "/" + rel, names)) return false;
  for (const auto& n : names) {
    Entry e;
    e.rel = rel.empty() ? n : rel + "/" + n;
    const auto t = typeHere(folder + "/" + e.rel);
    e.dir = t == rt::EntityType::directory;
    e.file = t == rt::EntityType::file;
    out.push_back(e);
    if (e.dir && depth < 256) listAll(folder, e.rel, out, depth + 1);
  }
  return true;
}

void unlinkHere(const std::string& path) {
  try {
    plain().file(path)->remove();
  } catch (const rt::FileSystemError&) {
  }
}

void rmdirHere(const std::string& path) {
  try {
    plain().directory(path)->remove(false);
  } catch (const rt::FileSystemError&) {
  }
}

void drop(const std::string& path) {
  const auto t = typeHere(path);
  if (t == rt::EntityType::notFound) return;
  if (t == rt::EntityType::directory) {
    std::vector<std::string> names;
    if (listHere(path, names)) {
      for (const auto& n : names) drop(path + "/" + n);
    }
    rmdirHere(path);
  } else {
    unlinkHere(path);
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

bool exists(const std::string& path) { return typeHere(path) != rt::EntityType::notFound; }

// The zero-fill is the one shredder's, without its unlink: only a plain file
// is written (a link is never followed), and only inside the shred roots.
bool zeroHere(const std::string& path) {
  if (typeHere(path) != rt::EntityType::file) return false;
  return vault::shredNow(path, false);
}

// The folders these clears are handed are the program's own: the shredder may
// work inside them.
void ownFolder(const std::string& folder) { vault::addShredRoot(rt::normalizePath(folder)); }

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
  // The file's folder is the program's own (the start names files in its data folder).
  vault::addShredRoot(rt::dirName(rt::normalizePath(path)));
  return zeroHere(path);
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
  if (kept.empty()) rmdirHere(folder);
  return left;
}

void zeroUnder(const std::string& folder, const std::set<std::string>& keptRelative) {
  ownFolder(folder);
  std::vector<Entry> all;
  if (!listAll(folder, "", all)) return;
  for (const auto& e : all) {
    if (!e.file) continue;
    const auto slash = e.rel.find_last_of('/');
    const std::string name = slash == std::string::npos ? e.rel : e.rel.substr(slash + 1);
    if (sealedDatabaseName(name) || keptRelative.count(e.rel)) continue;
    zeroHere(folder + "/" + e.rel);
  }
}

void dropCrashDump(const std::string& dataDir) {
  const std::string dump = dataDir + "/crash.dmp";
  const auto t = typeHere(dump);
  if (t == rt::EntityType::notFound) return;
  ownFolder(dataDir);
  if (t == rt::EntityType::file) zeroHere(dump);
  if (t != rt::EntityType::directory) unlinkHere(dump);
}

ClearWithoutVault clearWithoutVault(const std::string& dataDir) {
  ClearWithoutVault out;
  if (exists(dataDir + "/vault.kv") || exists(dataDir + "/vault.kv.new")) return out;
  std::vector<std::string> names;
  if (!listHere(dataDir, names)) return out;
  ownFolder(dataDir);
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
    const auto t = typeHere(path);
    if (t == rt::EntityType::notFound) continue;
    if (t == rt::EntityType::directory) {
      zeroUnder(path);
    } else if (t == rt::EntityType::file && !sealedDatabaseName(n)) {
      zeroHere(path);
    }
    drop(path);
    out.cleared = true;
  }
  return out;
}

void clearFolder(const std::string& folder, const std::vector<std::string>& keptRelative) {
  if (typeHere(folder) != rt::EntityType::directory) return;
  ownFolder(folder);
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
    if (zeroHere(path)) unlinkHere(path);
  }
}

}  // namespace velmo::desktop

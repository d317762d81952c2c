#include "vault/shredder.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "app/db/chat_files.h"
#include "app/db/common.h"
#include "runtime/clock.h"
#include "runtime/files.h"
#include "runtime/real_path.h"
#include "runtime/worker.h"
#include "vault/files_work.h"

namespace velmo::vault {
namespace {

struct Roots {
  std::mutex mu;
  std::vector<std::string> extra;
};
Roots& roots() {
  static Roots* r = new Roots();
  return *r;
}

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The real path of an existing folder, or none.
std::optional<std::string> realFolder(const std::string& path) { return rt::realPath(path); }

// Overwrites a plain file in place: exactly its length in zero blocks, flushed.
void overwrite(const std::string& path) {
  auto f = rt::file(path);
  auto open = f->open(rt::FileMode::append);
  const std::int64_t length = open->length();
  open->setPosition(0);
  std::vector<std::uint8_t> zeros(static_cast<std::size_t>(std::min<std::int64_t>(kShredBlock, std::max<std::int64_t>(length, 0))));
  std::int64_t done = 0;
  while (done < length) {
    const std::int64_t n = std::min<std::int64_t>(kShredBlock, length - done);
    open->write(zeros.data(), n);
    if (auto& probe = shredWriteProbe()) probe(path, n);
    done += n;
  }
  open->flush();
  open->close();
}

// One file beneath the sealed layer: a link is unlinked, a folder left alone,
// anything else overwritten (when it can be) and, with unlink, unlinked.
// Answers whether it was overwritten.
bool shredPlain(const std::string& path, bool unlink = true) {
  const rt::EntityType t = rt::typeOf(path, false);
  if (t == rt::EntityType::notFound || t == rt::EntityType::directory) return false;
  bool overwritten = false;
  if (t != rt::EntityType::link) {
    try {
      overwrite(path);
      overwritten = true;
    } catch (...) {
      // Not writable: it is still unlinked below.
      db::note("shred: not overwritten (" + db::errorType(std::current_exception()) + ")");
    }
  }
  if (!unlink) return overwritten;
  try {
    rt::file(path)->remove();
  } catch (...) {
    db::note("shred: not removed (" + db::errorType(std::current_exception()) + ")");
  }
  return overwritten;
}

// The root check and the erasing both run on the worker: the interface thread
// only waits for the answer.
Task<void> shredOne(std::string path) {
  auto work = rt::rawFileAccess([p = path] {
    return runBlocking([p] {
      if (shredAllowed(p)) shredPlain(p);
    });
  });
  try {
    co_await work;
  } catch (...) {
    db::note("shred: not done (" + db::errorType(std::current_exception()) + ")");
  }
}

class DataLayerShredder final : public db::FileShredder {
 public:
  Task<void> shred(std::string path) override { return shredFile(std::move(path)); }
};

}  // namespace

std::function<void(const std::string&)>& forgetBlurHook() {
  static std::function<void(const std::string&)> h;
  return h;
}
std::function<Task<std::string>()>& temporaryFolderHook() {
  static std::function<Task<std::string>()> h;
  return h;
}
std::function<bool(std::exception_ptr)>& sealedLayerErrorTest() {
  static std::function<bool(std::exception_ptr)> h = [](std::exception_ptr e) {
    // The desktop layer's errors name themselves first ("SealedLocked: …").
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      const std::string_view w = ex.what();
      return w.starts_with("SealedLocked") || w.starts_with("SealedDamaged");
    } catch (...) {
      return false;
    }
  };
  return h;
}
std::function<void(const std::string&, std::int64_t)>& shredWriteProbe() {
  static std::function<void(const std::string&, std::int64_t)> h;
  return h;
}

bool isFileLayerError(std::exception_ptr e) {
  if (!e) return false;
  try {
    std::rethrow_exception(e);
  } catch (const rt::FileSystemError&) {
    return true;
  } catch (...) {
    // Any other error goes to the sealed-layer test below.
  }
  auto& test = sealedLayerErrorTest();
  return test && test(e);
}

void addShredRoot(const std::string& folder) {
  if (folder.empty()) return;
  auto& r = roots();
  std::lock_guard<std::mutex> l(r.mu);
  const std::string n = rt::normalizePath(folder);
  if (std::find(r.extra.begin(), r.extra.end(), n) == r.extra.end()) r.extra.push_back(n);
}

void clearShredRootsForTesting() {
  auto& r = roots();
  std::lock_guard<std::mutex> l(r.mu);
  r.extra.clear();
}

bool shredAllowed(const std::string& path) {
  const std::string full = rt::normalizePath(path);
  auto folder = realFolder(rt::dirName(full));
  if (!folder) return false;  // a folder that is not there holds nothing to shred
  const std::string target = rt::joinPath(*folder, rt::baseName(full));
  std::vector<std::string> list;
  {
    auto& r = roots();
    std::lock_guard<std::mutex> l(r.mu);
    list = r.extra;
  }
  list.push_back(rt::normalizePath(db::documentsDir()));
  for (const auto& root : list) {
    auto real = realFolder(root);
    if (real && rt::isWithin(*real, target)) return true;
  }
  return false;
}

bool shredNow(const std::string& path, bool unlink) {
  return rt::rawFileAccess([&] { return shredAllowed(path) && shredPlain(path, unlink); });
}

Task<void> shredFile(std::string path) {
  if (!endsWith(path, ".blur")) {
    if (auto& forget = forgetBlurHook()) {
      try {
        forget(path);
      } catch (...) {
        // The placeholder forgetting is best-effort; the file is shredded below all the same.
      }
    }
    std::string blur = path + ".blur";
    co_await shredOne(std::move(blur));
  }
  co_await shredOne(std::move(path));
}

Task<void> shredTree(std::string path) {
  // What is there, looked at on the worker.
  struct Tree {
    rt::EntityType type = rt::EntityType::notFound;
    std::vector<std::string> files;
  };
  auto looking = rt::rawFileAccess([&] {
    return runBlocking([p = path] {
      Tree t;
      t.type = rt::typeOf(p, false);
      if (t.type != rt::EntityType::directory) return t;
      for (const auto& e : rt::directory(p)->list(true, false)) {
        if (e.type == rt::EntityType::file) t.files.push_back(e.path);
      }
      return t;
    });
  });
  Tree tree = co_await looking;
  if (tree.type == rt::EntityType::notFound) co_return;
  if (tree.type != rt::EntityType::directory) {
    co_await shredFile(std::move(path));
    co_return;
  }
  for (auto& p : tree.files) co_await shredFile(std::move(p));
  auto removing = rt::rawFileAccess([&] {
    return runBlocking([p = path] {
      if (shredAllowed(rt::joinPath(p, "x"))) rt::directory(p)->remove(true);
    });
  });
  co_await removing;
}

namespace {

// A hand-over folder as the sweep finds it (links already unlinked).
struct HandedScan {
  bool exists = false;
  std::vector<std::string> aged;   // files to shred
  std::vector<std::string> young;  // files unlinked when the young go too
  std::vector<std::pair<std::string, std::int64_t>> folders;  // with their modification times
};

// One entry's file work: a file-layer error is swallowed, any other kept.
template <class F>
void entryWork(F&& f) {
  try {
    f();
  } catch (...) {
    if (!isFileLayerError(std::current_exception())) throw;
  }
}

}  // namespace

Task<void> sweepHanded(std::string folder, bool unlinkYoung) {
  const std::int64_t now = rt::appClock().nowMs();
  const std::int64_t low = now - kHandedOldMs;
  const std::int64_t high = now + kHandedAheadMs;
  auto aged = [low, high](std::int64_t m) { return m < low || m > high; };
  // The listing, the stats and the links' unlinking, on the worker.
  auto scanning = rt::rawFileAccess([&] {
    return runBlocking([folder, aged, unlinkYoung] {
      HandedScan s;
      if (!rt::directory(folder)->exists()) return s;
      s.exists = true;
      for (const auto& e : rt::directory(folder)->list(true, false)) {
        entryWork([&] {
          if (e.type == rt::EntityType::directory) {
            s.folders.emplace_back(e.path, rt::directory(e.path)->stat().modifiedMs);
          } else if (e.type == rt::EntityType::link) {
            rt::file(e.path)->remove();
          } else if (e.type == rt::EntityType::file) {
            if (rt::typeOf(e.path, false) == rt::EntityType::notFound) return;
            const auto st = rt::file(e.path)->stat();
            if (st.type == rt::EntityType::notFound) return;
            if (aged(st.modifiedMs)) {
              s.aged.push_back(e.path);
            } else if (unlinkYoung) {
              s.young.push_back(e.path);
            }
          }
        });
      }
      return s;
    });
  });
  HandedScan scan = co_await scanning;
  if (!scan.exists) co_return;
  for (auto& p : scan.aged) co_await shredFile(std::move(p));
  // The young files and the folders, on the worker.
  auto tidying = rt::rawFileAccess([&] {
    return runBlocking([folder, aged, unlinkYoung, young = std::move(scan.young), folders = std::move(scan.folders)]() mutable {
      for (const auto& p : young) entryWork([&] { rt::file(p)->remove(); });
      if (unlinkYoung) {
        entryWork([&] { rt::directory(folder)->remove(true); });
        return;
      }
      std::sort(folders.begin(), folders.end(),
                [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
      for (const auto& [path, modified] : folders) {
        if (!aged(modified)) continue;
        try {
          rt::directory(path)->remove(false);
        } catch (...) {
          // A folder that is not empty stays.
        }
      }
      try {
        rt::directory(folder)->remove(false);
      } catch (...) {
        // A folder that is not empty stays.
      }
    });
  });
  co_await tidying;
}

Task<void> dropOpenCopies(bool all) {
  std::string tmp;
  try {
    auto& hook = temporaryFolderHook();
    if (!hook) co_return;
    auto asking = hook();
    tmp = co_await asking;
  } catch (...) {
    co_return;
  }
  if (tmp.empty()) co_return;
  addShredRoot(tmp);
  for (const char* name : {"open", "share_q"}) {
    std::string folder = tmp + "/" + name;
    try {
      if (all) {
        co_await shredTree(std::move(folder));
      } else {
        co_await sweepHanded(std::move(folder), true);
      }
    } catch (...) {
      // Best-effort sweep of the hand-over folders: one that cannot be swept stays as it is.
    }
  }
}

Task<void> shredChatFile(std::string path, const db::WremContainer& container) {
  // The one test of a chat file's place: the data layer's (app/db/chat_files.h).
  auto resolving =
      rt::rawFileAccess([&] { return runBlocking([p = path, c = container] { return db::chatFileOf(p, c); }); });
  std::optional<std::string> full;
  try {
    full = co_await resolving;
  } catch (...) {
    db::note("shred: not resolved (" + db::errorType(std::current_exception()) + ")");
  }
  if (!full) co_return;
  co_await shredFile(std::move(*full));
}

std::shared_ptr<db::FileShredder> dataLayerShredder() {
  static const std::shared_ptr<db::FileShredder> s = std::make_shared<DataLayerShredder>();
  return s;
}

}  // namespace velmo::vault

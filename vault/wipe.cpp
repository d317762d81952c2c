#include "vault/wipe.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "app/db/common.h"
#include "app/db/search.h"
#include "runtime/clock.h"
#include "runtime/encoding.h"
#include "runtime/files.h"
#include "runtime/secure.h"
#include "runtime/stores.h"
#include "runtime/utf8.h"
#include "vault/files_work.h"
#include "vault/notes.h"
#include "vault/shredder.h"

namespace velmo::vault {
namespace {

struct WipeRun {
  std::set<std::string> moving;
  Task<void> shredding = rt::ready();
};
WipeRun& wipeRun() {
  static WipeRun r;
  return r;
}

// Waits for a task at most limitMs: true when it ended in time (its error, if
// any, is in the task).
Task<bool> wipeWithin(Task<void> t, std::int64_t limitMs) {
  if (t.done()) co_return true;
  rt::Completer<bool> gate;
  t.onDone([gate] { gate.complete(true); });
  rt::Timer limit = rt::Timer::once(limitMs, [gate] { gate.complete(false); });
  auto g = gate.task();
  co_return co_await g;
}

Task<void> asTask(std::function<Task<void>()> f) {
  if (!f) co_return;
  co_await f();
}

// A platform call bounded to limitMs; its failure or time-out noted.
Task<void> boundedCall(std::shared_ptr<WipePlatform> platform, std::string method, std::int64_t limitMs,
                       std::string line) {
  codec::Value none = nullptr;
  auto call = platform->call(std::move(method), std::move(none));
  auto done = call.then([](std::optional<bool>) {});
  const bool inTime = co_await wipeWithin(done, limitMs);
  if (!inTime) {
    note(line + "TimeoutException)");
  } else if (done.failed()) {
    note(line + errType(done.error()) + ")");
  }
}

std::string rnd() { return rt::toHex(rt::randomBytes(16)); }

bool wipeEndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The engine's key material inside its folder (Tor's keys, its control cookie,
// onion keys) is overwritten before the folder is unlinked.
Task<void> shredEngineKeys(std::string folder) {
  std::vector<rt::DirEntry> entries;
  try {
    auto listing = rt::rawFileAccess([&] { return runBlocking([folder] { return rt::directory(folder)->list(true, false); }); });
    entries = co_await listing;
  } catch (...) {
    co_return;
  }
  for (const auto& e : entries) {
    if (e.type != rt::EntityType::file) continue;
    const std::string name = rt::baseName(e.path);
    const bool key = e.path.find("/keys/") != std::string::npos || name.find("key") != std::string::npos ||
                     name.find("secret") != std::string::npos || name.find("cookie") != std::string::npos;
    if (!key) continue;
    std::string p = e.path;
    co_await shredFile(std::move(p));
  }
}

Task<void> removeEntry(std::string path, bool missingOk) {
  std::exception_ptr err;
  try {
    auto removing = rt::rawFileAccess([&] {
      return runBlocking([path, missingOk] {
        const auto t = rt::typeOf(path, false);
        if (t == rt::EntityType::notFound) {
          if (!missingOk) throw rt::FileSystemError("Deletion failed", path, 2);
          return;
        }
        if (t == rt::EntityType::directory) {
          rt::directory(path)->remove(true);
        } else {
          rt::file(path)->remove();
        }
      });
    });
    co_await removing;
  } catch (...) {
    err = std::current_exception();
  }
  if (err) note("wipe: an entry stayed (" + errType(err) + ")");
  co_return;
}

Task<void> shredOrUnlink(std::string path) {
  if (sealedName(rt::baseName(path))) {
    std::exception_ptr err;
    try {
      auto unlinking = rt::rawFileAccess([&] { return runBlocking([path] { rt::file(path)->remove(); }); });
      co_await unlinking;
    } catch (...) {
      err = std::current_exception();
    }
    if (err) note("wipe: not unlinked (" + errType(err) + ")");
    co_return;
  }
  co_await shredFile(std::move(path));
}

Task<void> shredOneMoved(std::string path) {
  std::exception_ptr err;
  try {
    co_await shredHeld(path);
  } catch (...) {
    err = std::current_exception();
  }
  if (err) note("wipe: not shredded (" + errType(err) + ")");
  wipeRun().moving.erase(path);
}

// Removes a folder that is empty, on the worker; fails when it is not.
Task<void> removeFolderIfEmpty(std::string folder) {
  auto removing = rt::rawFileAccess([&] { return runBlocking([folder] { rt::directory(folder)->remove(false); }); });
  co_await removing;
}

// A folder's entries, on the worker; none when it is not there.
Task<std::vector<rt::DirEntry>> entriesOf(std::string folder) {
  auto listing = rt::rawFileAccess([&] {
    return runBlocking([folder] {
      if (!rt::directory(folder)->exists()) return std::vector<rt::DirEntry>{};
      return rt::directory(folder)->list(false, false);
    });
  });
  co_return co_await listing;
}

Task<void> shredBehindBody(Task<void> before, std::vector<std::string> moved, std::string held) {
  std::vector<Task<void>> all;
  all.push_back(std::move(before));
  for (auto& p : moved) all.push_back(shredOneMoved(p));
  for (auto& t : all) {
    try {
      co_await t;
    } catch (...) {
      // Each shred is best-effort: one that fails does not stop the others.
    }
  }
  try {
    co_await removeFolderIfEmpty(held);
  } catch (...) {
    // A folder that is not empty yet stays.
  }
}

void shredBehind(std::vector<std::string> moved, std::string held) {
  auto& r = wipeRun();
  r.shredding = shredBehindBody(r.shredding, std::move(moved), std::move(held));
}

Task<std::optional<std::string>> readHandle(std::string name) {
  std::exception_ptr err;
  std::optional<std::string> out;
  try {
    auto v = co_await rt::secureStorage().read(name);
    if (v) out = std::string(v->view());
  } catch (...) {
    err = std::current_exception();
  }
  if (err) note("wipe: handle not read (" + errType(err) + ")");
  co_return out;
}

}  // namespace

bool& wipeUnderWay() { return db::wipeStarted(); }

Task<void> wipeShredding() { return wipeRun().shredding; }
const std::set<std::string>& wipeMoving() { return wipeRun().moving; }

std::string heldIn(const std::string& documents) { return rt::joinPath(rt::dirName(documents), "wipe_held"); }

bool sealedName(const std::string& name) {
  return name == "tor" || wipeEndsWith(name, ".db") || wipeEndsWith(name, ".db-wal") || wipeEndsWith(name, ".db-shm") ||
         wipeEndsWith(name, ".db-journal");
}

Task<void> shredHeld(std::string path) {
  // What is there, looked at on the worker.
  struct Held {
    rt::EntityType type = rt::EntityType::notFound;
    std::vector<std::string> files;
  };
  auto looking = rt::rawFileAccess([&] {
    return runBlocking([path] {
      Held h;
      h.type = rt::typeOf(path, false);
      if (h.type != rt::EntityType::directory) return h;
      for (const auto& e : rt::directory(path)->list(true, false)) {
        if (e.type == rt::EntityType::file) h.files.push_back(e.path);
      }
      return h;
    });
  });
  Held held = co_await looking;
  if (held.type == rt::EntityType::notFound) co_return;
  if (held.type == rt::EntityType::directory) {
    for (auto& p : held.files) co_await shredOrUnlink(std::move(p));
    auto removing = rt::rawFileAccess([&] { return runBlocking([path] { rt::directory(path)->remove(true); }); });
    co_await removing;
    co_return;
  }
  co_await shredOrUnlink(std::move(path));
}

Task<void> erasePass(WipePorts ports, std::set<std::string> keep) {
  co_await boundedCall(ports.platform, "bioDisable", 1000, "wipe: finger key left (");
  {
    std::exception_ptr err;
    try {
      co_await rt::secureStorage().deleteAll();
    } catch (...) {
      err = std::current_exception();
    }
    if (err) note("wipe: secrets left (" + errType(err) + ")");
  }
  {
    std::exception_ptr err;
    try {
      auto* prefs = co_await rt::Preferences::instance();
      co_await prefs->clear();
    } catch (...) {
      err = std::current_exception();
    }
    if (err) note("wipe: prefs left (" + errType(err) + ")");
  }
  std::exception_ptr err;
  try {
    const std::string docs = co_await ports.folders->documents();
    const std::string support = co_await ports.folders->support();
    const std::string tmp = co_await ports.folders->temporary();
    const std::string held = heldIn(docs);
    for (const auto& root : {support, tmp, held}) addShredRoot(root);
    std::vector<std::string> moved;
    std::vector<std::string> stayed;
    std::vector<std::string> sealedEntries;
    const std::string folders[] = {docs, support, tmp};
    // A move, asked of the worker: the entry, its kind, and its place in the holding folder.
    struct Move {
      std::string from;
      bool folder = false;
      std::string to;
      std::exception_ptr failed;
    };
    for (const auto& folder : folders) {
      if (folder.empty()) continue;
      std::vector<rt::DirEntry> entries = co_await entriesOf(folder);
      std::vector<Move> moves;
      for (const auto& e : entries) {
        const std::string name = rt::baseName(e.path);
        if (folder == docs && keep.count(name)) continue;
        if (sealedName(name) || e.type == rt::EntityType::link) {
          sealedEntries.push_back(e.path);
          continue;
        }
        Move m{e.path, e.type == rt::EntityType::directory, rt::joinPath(held, rnd()), nullptr};
        wipeRun().moving.insert(m.to);
        moves.push_back(std::move(m));
      }
      if (moves.empty()) continue;
      // The renames, all on the worker, each answering for itself.
      auto moving = rt::rawFileAccess([&] {
        return runBlocking([held, moves = std::move(moves)]() mutable {
          for (auto& m : moves) {
            try {
              rt::directory(held)->create(true);
              if (m.folder) {
                rt::directory(m.from)->rename(m.to);
              } else {
                rt::file(m.from)->rename(m.to);
              }
            } catch (...) {
              m.failed = std::current_exception();
            }
          }
          return std::move(moves);
        });
      });
      std::vector<Move> done = co_await moving;
      for (auto& m : done) {
        if (!m.failed) {
          moved.push_back(m.to);
          continue;
        }
        note("wipe: an entry not moved (" + errType(m.failed) + ")");
        wipeRun().moving.erase(m.to);
        stayed.push_back(m.from);
      }
    }
    // Unlinked at once, the engine's keys overwritten first.
    for (const auto& p : sealedEntries) {
      auto typing = rt::rawFileAccess([&] { return runBlocking([p] { return rt::typeOf(p, false); }); });
      const bool folderEntry = (co_await typing) == rt::EntityType::directory;
      if (folderEntry && rt::baseName(p) == "tor") co_await shredEngineKeys(p);
      co_await removeEntry(p, true);
    }
    shredBehind(moved, held);
    if (!stayed.empty()) {
      std::vector<Task<void>> shreds;
      for (const auto& p : stayed) shreds.push_back(shredOneMoved(p));
      auto all = rt::whenAllDone(std::move(shreds));
      co_await wipeWithin(all, 2000);
      for (const auto& p : stayed) co_await removeEntry(p, true);
    }
  } catch (...) {
    err = std::current_exception();
  }
  if (err) note("wipe error: " + errorText(err));
}

Task<void> wipeFinish(WipePorts ports, bool link) {
  codec::Value args = nullptr;
  if (link) args = codec::mapOf({{"link", true}});
  auto call = ports.platform->call("wipe", std::move(args));
  auto done = call.then([](std::optional<bool>) {});
  bool answer = false;
  const bool inTime = co_await wipeWithin(done, 5000);
  if (inTime) {
    if (call.failed()) {
      note("wipe native: " + errorText(call.error()));
    } else {
      answer = call.get().value_or(false);
    }
  }
  note(std::string("wipe: native refused (") + (answer ? "true" : "false") + "), exiting");
  co_await rt::sleepMs(600);
  ports.exit->exit(0);
}

Task<void> wipeWrem(WipePorts ports, WipeOptions options) {
  const bool onDecoy = ports.side->onDecoySide();
  const bool release = options.releaseHandle && !onDecoy;
  const std::string handleName = ports.side->handleItem();
  wipeUnderWay() = true;
  std::optional<std::string> handle;
  if (ports.desktop && release) handle = co_await readHandle(handleName);
  co_await boundedCall(ports.platform, "pinKeyDrop", 1000, "wipe: pin key left (");
  co_await ports.stores->destroyStore();
  ports.forgetting->forget();
  ports.forgetting->forgetAllDrafts();
  try {
    ports.forgetting->stopRepoint();
  } catch (...) {
    note("wipe: repoint not stopped (" + errType() + ")");
  }
  co_await rt::sleepMs(120);
  co_await ports.stores->closeDatabases();
  if (!ports.desktop && release) handle = co_await readHandle(handleName);
  std::optional<Task<void>> releasing;
  rt::Completer<void> fourSeconds;
  rt::Timer timer;
  if (handle && !handle->empty()) {
    std::string value = *handle;
    releasing = [](std::shared_ptr<WipeEngine> engine, std::string v) -> Task<void> {
      std::exception_ptr err;
      try {
        const std::string answer = co_await engine->releaseHandle(v);
        if (answer.starts_with("error")) throw db::StateError(answer);
      } catch (...) {
        err = std::current_exception();
      }
      if (err) note("wipe: handle not released (" + errType(err) + ")");
    }(ports.engine, std::move(value));
    timer = rt::Timer::once(4000, [fourSeconds] { fourSeconds.complete(); });
  }
  std::set<std::string> keepTor{"tor"};
  co_await erasePass(ports, std::move(keepTor));
  {
    std::exception_ptr err;
    try {
      co_await ports.forgetting->dropClip();
    } catch (...) {
      err = std::current_exception();
    }
    (void)err;
  }
  if (options.afterErase) {
    auto last = asTask(options.afterErase);
    const bool inTime = co_await wipeWithin(last, 8000);
    if (!inTime) {
      note("wipe: the last word not sent (TimeoutException)");
    } else if (last.failed()) {
      note("wipe: the last word not sent (" + errType(last.error()) + ")");
    }
  }
  const std::int64_t stopwatch = rt::appClock().monoMs();
  if (releasing) {
    rt::Completer<void> first;
    releasing->onDone([first] { first.complete(); });
    fourSeconds.task().onDone([first] { first.complete(); });
    auto gate = first.task();
    co_await gate;
  }
  {
    auto holding = [](std::shared_ptr<WipeEngine> engine) -> Task<void> {
      const std::string answer = co_await engine->holdEngine();
      if (answer.starts_with("error")) throw db::StateError(answer);
    }(ports.engine);
    const bool inTime = co_await wipeWithin(holding, 3000);
    if (inTime && holding.failed()) note("wipe: engine not held (" + errType(holding.error()) + ")");
  }
  co_await erasePass(ports);
  const std::int64_t spent = rt::appClock().monoMs() - stopwatch;
  if (spent < 2000) {
    auto behind = wipeRun().shredding;
    co_await wipeWithin(behind, 2000 - spent);
  }
  if (!options.stay) co_await wipeFinish(ports, options.thenLink);
}

Task<void> sweepWipeLeftovers(WipePorts ports) {
  if (wipeUnderWay()) co_return;
  std::exception_ptr err;
  try {
    const std::string docs = co_await ports.folders->documents();
    const std::string held = heldIn(docs);
    addShredRoot(held);
    auto listing = rt::rawFileAccess([&] {
      return runBlocking([held] {
        std::optional<std::vector<rt::DirEntry>> out;
        if (rt::directory(held)->exists()) out = rt::directory(held)->list(false, false);
        return out;
      });
    });
    auto entries = co_await listing;
    if (entries) {
      for (const auto& e : *entries) {
        if (wipeRun().moving.count(e.path)) continue;
        std::string p = e.path;
        co_await shredHeld(std::move(p));
      }
      try {
        co_await removeFolderIfEmpty(held);
      } catch (...) {
        // A folder that is not empty yet stays.
      }
    }
  } catch (...) {
    err = std::current_exception();
  }
  if (err) note("wipe: leftovers stayed (" + errType(err) + ")");
}

// --- The wipe word ---------------------------------------------------------------------------------

std::string bareWipeText(const std::string& text) {
  std::size_t a = 0;
  std::size_t b = text.size();
  auto space = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (a < b && space(static_cast<unsigned char>(text[a]))) ++a;
  while (b > a && space(static_cast<unsigned char>(text[b - 1]))) --b;
  const std::u32string in = rt::toUtf32(text.substr(a, b - a));
  std::u32string folded;
  for (char32_t cp : in) folded += db::foldRune(cp);
  static const char32_t kBase[] = {0x0915, 0x0916, 0x0917, 0x091C, 0x0921, 0x0922, 0x092B, 0x092F};
  std::u32string out;
  for (char32_t cp : folded) {
    if (cp >= 0x0958 && cp <= 0x095F) {
      out += kBase[cp - 0x0958];
    } else if (cp == 0x0901) {
      out += char32_t{0x0902};
    } else if (cp == 0x093C) {
      continue;
    } else {
      out += cp;
    }
  }
  return rt::toUtf8(out);
}

bool isWipeWord(const std::optional<std::string>& typed, const std::string& wipeWord) {
  if (!typed) return false;
  const std::string bare = bareWipeText(*typed);
  if (bare.empty()) return false;
  return bare == bareWipeText(wipeWord) || bare == "wipe";
}

}  // namespace velmo::vault

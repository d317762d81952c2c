#include "app/db/wrem_db_core.h"

#include <regex>

#include "app/db/common.h"
#include "app/db/migrations.h"
#include "app/db/ports.h"
#include "app/db/schema.h"
#include "app/db/secure_store.h"
#include "app/db/shredding.h"
#include "runtime/files.h"
#include "runtime/sealed_layer.h"
#include "runtime/stores.h"

namespace velmo::db {

DbOpened& onDbOpened() {
  static DbOpened h;
  return h;
}
DbClosed& onDbClosed() {
  static DbClosed h;
  return h;
}

WremDbCore::WremDbCore(const WremContainer& container) : WremDbCore(container, std::nullopt) {}

WremDbCore::WremDbCore(const WremContainer& container, std::optional<rt::SecureString> givenKey)
    : container_(container), self_(std::make_shared<WremDbCore*>(this)) {
  if (!givenKey) return;
  std::string hex(givenKey->view());
  givenKey->clear();
  rt::SecureString key("x'");
  key.append(hex);
  key.append("'");
  givenKey_ = std::move(key);
  const bool ok = std::regex_match(hex, std::regex("^[0-9a-fA-F]{64}$"));
  rt::secureZero(hex);
  if (!container_.handedKey) throw ArgumentError(file() + " has a key of its own");
  if (!ok) throw ArgumentError("a raw key is 64 hex characters");
}

WremDbCore::~WremDbCore() { *self_ = nullptr; }

Task<Db> WremDbCore::openSlow() {
  // Overlapping first opens wait for the one that runs, so that a container
  // without key and file never gets two different keys.
  if (opening_.valid() && !opening_.done()) {
    auto running = opening_;
    co_return co_await running;
  }
  opening_ = openOnce();
  auto mine = opening_;
  co_return co_await mine;
}

Task<rt::SecureString> WremDbCore::passphrase() {
  if (givenKey_) co_return *givenKey_;
  if (!container_.hasKeyItem()) throw StateError(file() + " has no key here");
  const std::string item = container_.keyItem;
  auto read = [item]() { return rt::secureStorage().read(item); };
  auto reading = keyStoreCall<std::optional<rt::SecureString>>(read);
  auto stored = co_await reading;
  if (stored && !stored->empty()) co_return std::move(*stored);
  bool there = false;
  try {
    there = rt::plainFileSystem()->typeOf(path()) != rt::EntityType::notFound;
  } catch (const rt::FileSystemError&) {
  }
  if (there) throw StateError(file() + " has no key here");
  rt::SecureString fresh = container_.newKey();
  auto write = [item, fresh]() { return rt::secureStorage().write(item, fresh); };
  auto writing = keyStoreCall<void>(write);
  co_await writing;
  co_return fresh;
}

Task<Db> WremDbCore::openOnce() {
  auto alive = self_;
  if (retired_) throw StateError(file() + " was replaced");
  if (conn_ && conn_->isOpen()) co_return conn_;
  const std::string dbPath = path();
  auto keyTask = passphrase();
  rt::SecureString key = co_await keyTask;
  if (!announced_) {
    // The file layer seals this container's media with a key drawn from the
    // database's own: it learns the key here and forgets it at the close.
    rt::dbOpened(container_.id, container_.folderSuffix(), key);
    if (onDbOpened()) onDbOpened()(container_.id, container_.folderSuffix(), key);
  }
  announced_ = true;

  auto adopted = std::make_shared<std::vector<std::string>>();
  OpenOptions opts;
  opts.path = dbPath;
  opts.key = std::move(key);
  opts.version = kSchemaVersion;
  opts.onConfigure = [](Database& db) -> Task<void> { co_await db.query("PRAGMA secure_delete = 1"); };
  opts.onCreate = [](Transaction& t) -> Task<void> { co_await createSchema(t); };
  const WremContainer container = container_;
  const std::string folder = rt::dirName(dbPath);
  opts.onUpgrade = [adopted, container, folder](Transaction& t, int v) -> Task<void> {
    auto up = upgradeSchema(t, v, container, folder);
    *adopted = co_await up;
  };
  auto opening = openDatabase(std::move(opts));
  Db db = co_await opening;
  if (!*alive) co_return db;

  if (backupsInFlight() <= 0 && !restoreRunning() && !adopted->empty()) {
    co_await shredAfterCommit(*adopted);
    if (!*alive) co_return db;
  }
  auto steps = atOpenSteps(db, container_);
  co_await steps;
  if (!*alive) co_return db;
  if (retired_) {
    co_await close();
    throw StateError(file() + " was replaced");
  }
  conn_ = db;
  scheduleTidy(db);
  co_return db;
}

namespace {
template <class F>
Task<void> guarded(F step, const char* label) {
  std::exception_ptr err;
  try {
    co_await step();
  } catch (...) {
    err = std::current_exception();
  }
  if (err) note(std::string(label) + " (" + errorType(err) + ")");
}
}  // namespace

Task<void> atOpenSteps(Db db, const WremContainer& container) {
  Database& d = *db;
  co_await guarded([&]() { return dropOrphanWallpapers(d); }, "wallpaper: orphans not swept");
  co_await guarded([&]() { return rosterTableAtOpen(d); }, "roster invite: table not made");
  co_await guarded([&]() { return healTablesAtOpen(d); }, "heal: tables not made");
  co_await guarded([&]() { return takenTablesAtOpen(d); }, "restore: taken table not made");
  co_await guarded([&]() { return deviceTablesAtOpen(d); }, "devices: tables not made");
  const std::string folder = rt::dirName(d.path());
  co_await guarded(
      [&]() -> Task<void> {
        auto media = ports().media;
        co_await media->namesAtOpen(d, container, folder);
      },
      "media names: not all renamed");
  co_await guarded([&]() { return optionalTablesAtOpen(d); }, "tables: not all made");
}

void WremDbCore::scheduleTidy(const Db& db) {
  std::weak_ptr<WremDbCore*> weak = self_;
  std::weak_ptr<Database> weakDb = db;
  tidies_.erase(std::remove_if(tidies_.begin(), tidies_.end(), [](const rt::Timer& t) { return !t.active(); }),
                tidies_.end());
  tidies_.push_back(rt::Timer::once(30'000, [weak, weakDb] {
    auto self = weak.lock();
    if (!self || !*self) return;
    WremDbCore* me = *self;
    auto live = weakDb.lock();
    if (me->retired_ || !live || me->conn_ != live || !live->isOpen()) return;
    rt::detach(tidyDatabase(live), "database tidy");
  }));
}

Task<void> tidyDatabase(Db db) {
  Database& d = *db;
  co_await guarded(
      [&]() -> Task<void> {
        auto mark = co_await metaGet(d, "fts_forgets");
        if (mark) co_return;
        auto has = co_await d.query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'msg_fts'");
        if (!has.empty()) {
          co_await d.execute("INSERT INTO msg_fts(msg_fts, rank) VALUES('secure-delete', 1)");
          co_await d.execute("INSERT INTO msg_fts(msg_fts) VALUES('optimize')");
        }
        co_await metaPut(d, "fts_forgets", "1");
      },
      "search: marks not merged");
  co_await guarded(
      [&]() -> Task<void> {
        auto mark = co_await metaGet(d, "freed_wiped");
        if (mark) co_return;
        co_await d.execute("VACUUM");
        co_await metaPut(d, "freed_wiped", "1");
      },
      "freed pages: not wiped");
  co_await guarded(
      [&]() -> Task<void> {
        auto owed = co_await metaGet(d, "tidy_owed");
        if (!owed) co_return;
        co_await guarded([&]() { return d.execute("INSERT INTO msg_fts(msg_fts) VALUES('optimize')"); },
                         "tidy: index not merged");
        co_await d.execute("VACUUM");
        co_await metaPut(d, "tidy_owed", std::nullopt);
      },
      "tidy: not done");
}

Task<void> WremDbCore::close() {
  Db db = conn_;
  if (announced_) {
    rt::dbClosed(container_.id);
    if (onDbClosed()) onDbClosed()(container_.id);
  }
  announced_ = false;
  conn_.reset();
  givenKey_.reset();
  unfinishedFiles.reset();
  strandedLit = false;
  tidies_.clear();
  if (db) co_await db->close();
}

Task<void> WremDbCore::retire() {
  retired_ = true;
  co_await close();
}

Task<void> WremDbCore::attachTo(Database& other) {
  if (!givenKey_) throw StateError(file() + " has no key here");
  const std::string p = path();
  rt::SecureString key = *givenKey_;
  auto job = [p, key](Conn& c) { c.runSecret("ATTACH DATABASE ? AS v KEY ?", Args{p}, key); };
  auto t = other.onConn(std::move(job));
  co_await t;
}

Task<void> WremDbCore::checkpoint() {
  Db db = handleIfOpen();
  if (!db) co_return;
  for (int attempt = 1; attempt <= 5; ++attempt) {
    auto rows = co_await db->query("PRAGMA wal_checkpoint(TRUNCATE)");
    if (rows.empty() || rows[0]["busy"].intOr(0) != 1) co_return;
    if (attempt == 5) throw StateError("the log stayed busy");
    co_await rt::sleepMs(200);
  }
}

namespace {
// Copies a file to the target through a temporary beside it (fsync, rename).
// The database files are the engine's own ciphertext: copied as stored.
void copyFileAtomically(const std::string& from, const std::string& to) {
  auto plain = rt::plainFileSystem();
  const std::string tmp = to + ".part";
  std::unique_ptr<rt::OpenFile> in;
  try {
    in = plain->file(from)->open(rt::FileMode::read);
  } catch (const rt::FileSystemError&) {
    throw std::runtime_error("copy: cannot read " + from);
  }
  try {
    auto out = plain->file(tmp)->open(rt::FileMode::writeOnly);
    std::vector<std::uint8_t> buf(65536);
    for (;;) {
      const auto n = in->readInto(buf.data(), static_cast<std::int64_t>(buf.size()));
      if (n <= 0) break;
      out->write(buf.data(), n);
    }
    out->flush();
    out->close();
    in->close();
  } catch (const rt::FileSystemError&) {
    try {
      plain->file(tmp)->remove();
    } catch (const rt::FileSystemError&) {
    }
    throw std::runtime_error("copy: write failed");
  }
  try {
    plain->file(tmp)->rename(to);
  } catch (const rt::FileSystemError&) {
    try {
      plain->file(tmp)->remove();
    } catch (const rt::FileSystemError&) {
    }
    throw std::runtime_error("copy: cannot rename to " + to);
  }
}
}  // namespace

Task<void> WremDbCore::copyTo(std::string_view targetView) {
  const std::string target(targetView);
  auto opening = open();
  Db db = co_await opening;
  co_await checkpoint();
  const std::string from = path();
  auto body = [from, target](Transaction& t) -> Task<void> {
    co_await t.query("SELECT COUNT(*) FROM sqlite_master");
    auto job = [from, target](Conn&) { copyFileAtomically(from, target); };
    auto copying = t.database().onConn(std::move(job), true);
    co_await copying;
  };
  co_await db->transaction(body);
}

Task<rt::SecureString> WremDbCore::copyWithKey(std::string_view targetView) {
  const std::string target(targetView);
  if (!givenKey_) throw StateError(file() + " has no key here");
  rt::SecureString key = *givenKey_;
  co_await copyTo(target);
  auto v = key.view();
  rt::SecureString hex(v.substr(2, v.size() >= 3 ? v.size() - 3 : 0));
  key.clear();
  co_return hex;
}

std::string keyHex(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  std::size_t start = bytes.size() == 33 ? 1 : 0;
  for (std::size_t i = start; i < bytes.size(); ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

Task<std::optional<std::string>> metaGet(Executor& ex, std::string_view keyView, std::string_view schema) {
  const std::string key(keyView);
  const std::string sql = "SELECT v FROM " + quoteId(schema) + ".vault_meta WHERE k = ? LIMIT 1";
  Args a{key};
  auto rows = co_await ex.query(sql, a);
  if (rows.empty()) co_return std::nullopt;
  co_return rows[0]["v"].asText();
}

Task<void> metaPut(Executor& ex, std::string_view keyView, std::optional<std::string_view> valueView,
                   std::string_view schema) {
  const std::string key(keyView);
  std::optional<std::string> value;
  if (valueView) value = std::string(*valueView);
  if (!value) {
    const std::string sql = "DELETE FROM " + quoteId(schema) + ".vault_meta WHERE k = ?";
    Args a{key};
    co_await ex.execute(sql, a);
  } else {
    const std::string sql = "INSERT OR REPLACE INTO " + quoteId(schema) + ".vault_meta (k, v) VALUES (?, ?)";
    Args a{key, *value};
    co_await ex.execute(sql, a);
  }
}

}  // namespace velmo::db

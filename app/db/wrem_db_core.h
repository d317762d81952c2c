#pragma once
// The container database: finds the file, fetches or makes the key, opens the
// connection at schema version 96 (creating or migrating the schema), runs the
// repairs of every open, tidies the file 30 s later, and closes, retires,
// attaches and copies the database for the vault and backup code.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/db/container.h"
#include "app/db/sql.h"
#include "runtime/clock.h"
#include "runtime/secure.h"

namespace velmo::db {

// Process-wide hooks beside the runtime's sealed layer (which is told first):
// the first open of a container's database (container id, folder suffix, key)
// and the close of an announced one.
using DbOpened = std::function<void(const std::string& id, const std::string& suffix, const rt::SecureString& key)>;
using DbClosed = std::function<void(const std::string& id)>;
DbOpened& onDbOpened();
DbClosed& onDbClosed();
inline DbOpened& dbOpenedHook() { return onDbOpened(); }
inline DbClosed& dbClosedHook() { return onDbClosed(); }

// The unfinished incoming media of a database: media id → (last arrival, bytes).
struct UnfinishedFile {
  std::int64_t lastAt = 0;
  std::int64_t bytes = 0;
};

class WremDbCore {
 public:
  explicit WremDbCore(const WremContainer& container);
  virtual ~WremDbCore();
  WremDbCore(const WremDbCore&) = delete;
  WremDbCore& operator=(const WremDbCore&) = delete;

  const WremContainer& container() const { return container_; }
  std::string path() const { return container_.dbPath(); }
  std::string file() const { return container_.dbFile(); }

  // The open connection; cheap once open.
  Task<Db> open() {
    if (!retired_ && conn_ && conn_->isOpen()) return rt::ready(conn_);
    return openSlow();
  }
  // The connection when it is open now (never opens).
  Db handleIfOpen() const { return conn_ && conn_->isOpen() ? conn_ : nullptr; }
  bool isOpen() const { return handleIfOpen() != nullptr; }
  bool retired() const { return retired_; }

  Task<void> close();
  Task<void> retire();
  // Attaches this database to another connection as schema "v".
  Task<void> attachTo(Database& other);
  Task<void> checkpoint();
  Task<void> copyTo(std::string_view target);
  // The 64 hex digits of the handed key, after copyTo(target).
  Task<rt::SecureString> copyWithKey(std::string_view target);
  // A copy of the handed key ("x'…'"), when one is set (the mover's attach).
  bool hasGivenKey() const { return givenKey_.has_value(); }

  // State that row mixins keep here (see the row mixins).
  std::int64_t lastBlockedPrune = 0;  // block rows: last pruning of the blocked drops
  bool strandedLit = false;           // delete rows: the stranded pass ran on this opening
  std::optional<std::map<std::string, UnfinishedFile>> unfinishedFiles;  // media rows' cache

 protected:
  // With a key: a container whose key is handed over (64 hex digits).
  WremDbCore(const WremContainer& container, std::optional<rt::SecureString> givenKey);

 private:
  Task<Db> openSlow();
  Task<Db> openOnce();
  Task<rt::SecureString> passphrase();
  void scheduleTidy(const Db& db);

  WremContainer container_;
  Db conn_;
  std::optional<rt::SecureString> givenKey_;
  bool announced_ = false;
  bool retired_ = false;
  rt::Task<Db> opening_;
  std::vector<rt::Timer> tidies_;
  std::shared_ptr<WremDbCore*> self_;
};

// Bytes as lower-case hex; 33 bytes lose their leading key-type byte first.
std::string keyHex(const std::vector<std::uint8_t>& bytes);

// The deferred tidy of an open database (run 30 s after each open).
Task<void> tidyDatabase(Db db);
// The guarded at-open steps (exposed for tests).
Task<void> atOpenSteps(Db db, const WremContainer& container);

// Router rows of the vault_meta table (also the home of the once-marks).
Task<std::optional<std::string>> metaGet(Executor& ex, std::string_view key, std::string_view schema = "main");
Task<void> metaPut(Executor& ex, std::string_view key, std::optional<std::string_view> value,
                   std::string_view schema = "main");

}  // namespace velmo::db

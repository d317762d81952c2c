#pragma once
// DesktopDb: the database plug-in's channel answered in process. Every call runs
// on one database worker over SQLCipher: each connection is checked to be
// SQLCipher 4 or later, keyed with the caller's key text and verified by a first
// read before its id is handed out. The ids of open databases are kept so that
// the wipe can close them all.
//
// Methods: "openDatabase" {"path", "password", "readOnly"} -> {"id"};
// "closeDatabase" {"id"}; "query" {"id", "sql", "arguments"} -> {"columns",
// "rows"}; "execute", "insert" (-> the new row id), "update" (-> changes);
// "getDatabasesPath"; "databaseExists" {"path"}; "deleteDatabase" {"path"}.
// Failures on the worker answer the platform error "sqlite_error".
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "runtime/codec.h"
#include "runtime/task.h"

namespace velmo::rt {
class SerialWorker;
}

namespace velmo::desktop {

class DesktopDb {
 public:
  explicit DesktopDb(std::string dataDir);
  ~DesktopDb();
  DesktopDb(const DesktopDb&) = delete;
  DesktopDb& operator=(const DesktopDb&) = delete;

  rt::Task<codec::Value> call(std::string method, codec::Value args);
  // Asks every recorded database to close; never fails; leaves no id recorded.
  rt::Task<void> closeAll();
  const std::set<std::int64_t>& openIds() const { return openIds_; }

  struct Conns;

 private:
  std::string dataDir_;
  std::shared_ptr<rt::SerialWorker> worker_;
  std::shared_ptr<Conns> conns_;  // touched on the worker only
  std::set<std::int64_t> openIds_;
};

}  // namespace velmo::desktop

#include "desktop/desk_db.h"

#include <sqlite3.h>
#include <unistd.h>

#include <map>

#include "app/db/sql.h"
#include "runtime/channels.h"
#include "runtime/secure.h"
#include "runtime/worker.h"

namespace velmo::desktop {

struct DesktopDb::Conns {
  std::map<std::int64_t, sqlite3*> open;
  std::map<std::int64_t, std::string> paths;
  std::int64_t next = 1;
  ~Conns() {
    for (auto& [id, h] : open) sqlite3_close_v2(h);
  }
};

namespace {

using Conns = DesktopDb::Conns;

std::int64_t idOf(const codec::Value& args) {
  const auto* v = args.get("id");
  auto id = v ? v->asInt() : std::nullopt;
  if (!id) throw db::DbError("bad parameters: no database id");
  return *id;
}

sqlite3* connOf(Conns& c, const codec::Value& args) {
  auto it = c.open.find(idOf(args));
  if (it == c.open.end()) throw db::DbError("database_closed");
  return it->second;
}

void bindAll(sqlite3* h, sqlite3_stmt* st, const codec::Value& args) {
  const auto* a = args.get("arguments");
  const auto* list = a ? a->asList() : nullptr;
  if (!list) return;
  int i = 1;
  for (const auto& v : *list) {
    int rc = SQLITE_OK;
    if (v.isNull()) {
      rc = sqlite3_bind_null(st, i);
    } else if (auto b = v.asBool(); b && v.isBool()) {
      rc = sqlite3_bind_int64(st, i, *b ? 1 : 0);
    } else if (v.isInt()) {
      rc = sqlite3_bind_int64(st, i, *v.asInt());
    } else if (v.isDouble()) {
      rc = sqlite3_bind_double(st, i, *v.asDouble());
    } else if (const auto* s = v.asString()) {
      rc = sqlite3_bind_text64(st, i, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else if (const auto* bytes = v.asBytes()) {
      rc = sqlite3_bind_blob64(st, i, bytes->data(), bytes->size(), SQLITE_TRANSIENT);
    } else {
      throw db::DbError("bad parameters: argument " + std::to_string(i) + " has no SQL form");
    }
    if (rc != SQLITE_OK) throw db::DbError(sqlite3_errmsg(h), rc);
    ++i;
  }
}

struct Stmt {
  sqlite3_stmt* st = nullptr;
  ~Stmt() { sqlite3_finalize(st); }
};

// Runs one statement; collects its rows when wanted.
codec::Value runStatement(sqlite3* h, const codec::Value& args, bool collect) {
  const std::string sql = args.text("sql");
  Stmt s;
  int rc = sqlite3_prepare_v2(h, sql.c_str(), static_cast<int>(sql.size()), &s.st, nullptr);
  if (rc != SQLITE_OK) throw db::DbError(sqlite3_errmsg(h), rc);
  if (!s.st) return codec::Value(nullptr);
  bindAll(h, s.st, args);
  codec::List columns, rows;
  const int n = sqlite3_column_count(s.st);
  for (int c = 0; c < n; ++c) columns.emplace_back(std::string(sqlite3_column_name(s.st, c)));
  for (;;) {
    rc = sqlite3_step(s.st);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) throw db::DbError(sqlite3_errmsg(h), rc);
    if (!collect) continue;
    codec::List row;
    for (int c = 0; c < n; ++c) {
      switch (sqlite3_column_type(s.st, c)) {
        case SQLITE_INTEGER: row.emplace_back(std::int64_t(sqlite3_column_int64(s.st, c))); break;
        case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(s.st, c)); break;
        case SQLITE_TEXT: {
          auto p = reinterpret_cast<const char*>(sqlite3_column_text(s.st, c));
          row.emplace_back(std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s.st, c))));
          break;
        }
        case SQLITE_BLOB: {
          auto p = static_cast<const std::uint8_t*>(sqlite3_column_blob(s.st, c));
          const auto len = static_cast<std::size_t>(sqlite3_column_bytes(s.st, c));
          row.emplace_back(codec::Bytes(p, p + len));
          break;
        }
        default: row.emplace_back(nullptr);
      }
    }
    rows.emplace_back(std::move(row));
  }
  if (!collect) return codec::Value(nullptr);
  return codec::Value(codec::mapOf({{"columns", codec::Value(std::move(columns))}, {"rows", codec::Value(std::move(rows))}}));
}

std::int64_t openOne(Conns& c, const std::string& path, rt::SecureString key, bool readOnly) {
  if (path.empty()) throw db::DbError("bad parameters: no path");
  sqlite3* h = nullptr;
  const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &h, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = h ? sqlite3_errmsg(h) : "out of memory";
    if (h) sqlite3_close_v2(h);
    throw db::DbError(msg, rc);
  }
  sqlite3_busy_timeout(h, 5000);
  try {
    db::keyConnection(h, key);
  } catch (...) {
    key.clear();
    sqlite3_close_v2(h);
    throw;
  }
  key.clear();
  const auto id = c.next++;
  c.open[id] = h;
  c.paths[id] = path;
  return id;
}

void closeOne(Conns& c, std::int64_t id) {
  auto it = c.open.find(id);
  if (it == c.open.end()) return;
  sqlite3_close_v2(it->second);
  c.open.erase(it);
  c.paths.erase(id);
}

codec::Value onWorker(Conns& c, const std::string& dataDir, const std::string& method, const codec::Value& args,
                      const std::shared_ptr<rt::SecureString>& key) {
  if (method == "openDatabase") {
    const auto* ro = args.get("readOnly");
    const bool readOnly = ro && ro->asBool() == std::optional<bool>(true);
    const auto id = openOne(c, args.text("path"), std::move(*key), readOnly);
    return codec::Value(codec::mapOf({{"id", id}}));
  }
  if (method == "closeDatabase") {
    closeOne(c, idOf(args));
    return codec::Value(nullptr);
  }
  if (method == "query") return runStatement(connOf(c, args), args, true);
  if (method == "execute") {
    runStatement(connOf(c, args), args, false);
    return codec::Value(nullptr);
  }
  if (method == "insert") {
    sqlite3* h = connOf(c, args);
    runStatement(h, args, false);
    return sqlite3_changes(h) > 0 ? codec::Value(std::int64_t(sqlite3_last_insert_rowid(h))) : codec::Value(std::int64_t(0));
  }
  if (method == "update") {
    sqlite3* h = connOf(c, args);
    runStatement(h, args, false);
    return codec::Value(std::int64_t(sqlite3_changes(h)));
  }
  if (method == "getDatabasesPath") return codec::Value(dataDir + "/databases");
  if (method == "databaseExists") return codec::Value(::access(args.text("path").c_str(), F_OK) == 0);
  if (method == "deleteDatabase") {
    const std::string path = args.text("path");
    std::vector<std::int64_t> ids;
    for (const auto& [id, p] : c.paths) {
      if (p == path) ids.push_back(id);
    }
    for (auto id : ids) closeOne(c, id);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
    return codec::Value(nullptr);
  }
  throw rt::NotImplemented(method, "database");
}

// Keeps only the key out of the arguments that go to the worker.
codec::Value withoutKey(const codec::Value& args, rt::SecureString& key) {
  const auto* m = args.asMap();
  if (!m) return args;
  codec::Map out;
  for (const auto& e : *m) {
    const auto* k = e.key.asString();
    if (k && *k == "password") {
      if (const auto* s = e.value.asString()) key = rt::SecureString(*s);
      continue;
    }
    out.push_back(e);
  }
  return codec::Value(std::move(out));
}

}  // namespace

DesktopDb::DesktopDb(std::string dataDir)
    : dataDir_(std::move(dataDir)),
      worker_(std::make_shared<rt::SerialWorker>("desktop database")),
      conns_(std::make_shared<Conns>()) {}

DesktopDb::~DesktopDb() {
  auto conns = conns_;
  conns_.reset();
  // The connections close on the worker (after what it still runs).
  worker_->run([conns]() mutable { conns.reset(); });
  worker_->stop();
}

rt::Task<codec::Value> DesktopDb::call(std::string method, codec::Value args) {
  auto key = std::make_shared<rt::SecureString>();
  codec::Value sent = method == "openDatabase" ? withoutKey(args, *key) : args;
  auto conns = conns_;
  const std::string dir = dataDir_;
  codec::Value result;
  try {
    auto job = [conns, dir, method, sent, key]() { return onWorker(*conns, dir, method, sent, key); };
    auto running = worker_->run(std::move(job));
    result = co_await running;
  } catch (const rt::NotImplemented&) {
    throw;
  } catch (const std::exception& e) {
    key->clear();
    if (method == "closeDatabase") {
      if (const auto* v = args.get("id"); v && v->asInt()) openIds_.erase(*v->asInt());
    }
    throw rt::PlatformError("sqlite_error", std::string(e.what()), nullptr);
  }
  key->clear();
  if (method == "openDatabase") {
    const auto* id = result.isMap() ? result.get("id") : &result;
    if (id && id->asInt()) openIds_.insert(*id->asInt());
  }
  if (method == "closeDatabase") {
    if (const auto* v = args.get("id"); v && v->asInt()) openIds_.erase(*v->asInt());
  }
  co_return result;
}

rt::Task<void> DesktopDb::closeAll() {
  const std::vector<std::int64_t> ids(openIds_.begin(), openIds_.end());
  for (auto id : ids) {
    try {
      auto closing = call("closeDatabase", codec::Value(codec::mapOf({{"id", id}})));
      co_await closing;
    } catch (...) {
      // Closing: a database that does not answer is forgotten all the same.
    }
    openIds_.erase(id);
  }
  openIds_.clear();
}

}  // namespace velmo::desktop

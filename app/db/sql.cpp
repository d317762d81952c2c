#include "app/db/sql.h"

#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <regex>

#include "runtime/worker.h"

namespace velmo::db {

// ---- values and rows -------------------------------------------------------------

std::optional<std::int64_t> Value::asInt() const {
  if (isInt()) return std::get<1>(v_);
  if (isReal()) return static_cast<std::int64_t>(std::get<2>(v_));
  return std::nullopt;
}

std::optional<std::string> Value::asText() const {
  if (isText()) return std::get<3>(v_);
  return std::nullopt;
}

const std::string& Value::text() const {
  static const std::string empty;
  return isText() ? std::get<3>(v_) : empty;
}

void Value::spendSecret() {
  if (isSecret()) std::get<5>(v_).bytes.clear();
}

std::optional<rt::SecureString> Value::takeSecret() {
  std::optional<rt::SecureString> out;
  auto asView = [](const void* p, std::size_t n) { return std::string_view(static_cast<const char*>(p), n); };
  if (auto* secret = std::get_if<Secret>(&v_)) {
    out.emplace(asView(secret->bytes.data(), secret->bytes.size()));
  } else if (auto* text = std::get_if<std::string>(&v_)) {
    out = rt::SecureString::takeFrom(*text);
  } else if (auto* blob = std::get_if<Blob>(&v_)) {
    out.emplace(asView(blob->data(), blob->size()));
    rt::secureZero(*blob);
  } else {
    return std::nullopt;
  }
  v_ = std::monostate{};  // the secret's own bytes are zeroed as it is released
  return out;
}

const Value* Row::find(std::string_view col) const {
  for (auto& [k, v] : cols_) {
    if (k == col) return &v;
  }
  return nullptr;
}

const Value& Row::operator[](std::string_view col) const {
  static const Value null;
  const Value* v = find(col);
  return v ? *v : null;
}

void Row::set(std::string_view col, Value v) {
  for (auto& [k, old] : cols_) {
    if (k == col) {
      old = std::move(v);
      return;
    }
  }
  cols_.emplace_back(std::string(col), std::move(v));
}

std::optional<rt::SecureString> Row::takeSecret(std::string_view col) {
  for (auto& [k, v] : cols_) {
    if (k == col) return v.takeSecret();
  }
  return std::nullopt;
}

void Row::erase(std::string_view col) {
  for (auto it = cols_.begin(); it != cols_.end(); ++it) {
    if (it->first == col) {
      cols_.erase(it);
      return;
    }
  }
}

const Args& Executor::noArgs() {
  static const Args none;
  return none;
}

// ---- the worker side ---------------------------------------------------------------

Conn::~Conn() { close(); }

void Conn::close() {
  for (auto& [sql, st] : cache_) sqlite3_finalize(st);
  cache_.clear();
  if (db_) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

void Conn::fail(int rc) {
  throw DbError(db_ ? sqlite3_errmsg(db_) : "database_closed", rc);
}

sqlite3_stmt* Conn::prepare(std::string_view sql) {
  if (!db_) throw DbError("database_closed");
  auto it = cache_.find(sql);
  if (it != cache_.end()) return it->second;
  if (cache_.size() >= 400) {
    for (auto& [s, st] : cache_) sqlite3_finalize(st);
    cache_.clear();
  }
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st,
                              nullptr);
  if (rc != SQLITE_OK) fail(rc);
  if (!st) throw DbError("not an SQL statement");
  cache_.emplace(std::string(sql), st);
  return st;
}

namespace {

void bindAll(sqlite3* db, sqlite3_stmt* st, const Args& args) {
  const int n = sqlite3_bind_parameter_count(st);
  if (static_cast<int>(args.size()) > n) {
    throw DbError("bind: " + std::to_string(args.size()) + " values for " + std::to_string(n) + " parameters");
  }
  for (int i = 0; i < static_cast<int>(args.size()); ++i) {
    const auto& v = args[i].var();
    int rc = SQLITE_OK;
    switch (v.index()) {
      case 0: rc = sqlite3_bind_null(st, i + 1); break;
      case 1: rc = sqlite3_bind_int64(st, i + 1, std::get<1>(v)); break;
      case 2: rc = sqlite3_bind_double(st, i + 1, std::get<2>(v)); break;
      case 3: {
        const auto& s = std::get<3>(v);
        rc = sqlite3_bind_text64(st, i + 1, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
      }
      case 4: {
        const auto& b = std::get<4>(v);
        rc = b.empty() ? sqlite3_bind_zeroblob(st, i + 1, 0)
                       : sqlite3_bind_blob64(st, i + 1, b.data(), b.size(), SQLITE_TRANSIENT);
        break;
      }
      case 5: {
        // SQLite takes a copy of its own (SQLITE_TRANSIENT); the caller zeroes
        // ours once the whole statement is bound.
        const auto& sec = std::get<5>(v);
        const auto* p = reinterpret_cast<const char*>(sec.bytes.data());
        if (sec.blob) {
          rc = sec.bytes.empty() ? sqlite3_bind_zeroblob(st, i + 1, 0)
                                 : sqlite3_bind_blob64(st, i + 1, p, sec.bytes.size(), SQLITE_TRANSIENT);
        } else {
          rc = sqlite3_bind_text64(st, i + 1, p ? p : "", sec.bytes.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        break;
      }
    }
    if (rc != SQLITE_OK) throw DbError(sqlite3_errmsg(db), rc);
  }
}

void spendSecrets(Args& args) {
  for (auto& a : args) a.spendSecret();
}

// Binds the arguments, then zeroes their secrets (SQLite holds its own copy),
// also when binding fails.
void bindSpending(sqlite3* db, sqlite3_stmt* st, Args& args) {
  try {
    bindAll(db, st, args);
  } catch (...) {
    spendSecrets(args);
    throw;
  }
  spendSecrets(args);
}

// A text or blob column of a secret: straight into secure memory.
Value secretColumn(sqlite3_stmt* st, int i) {
  const int type = sqlite3_column_type(st, i);
  const void* p = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(st, i)) : sqlite3_column_blob(st, i);
  const int n = sqlite3_column_bytes(st, i);
  rt::SecureBytes bytes(p ? static_cast<const std::uint8_t*>(p) : nullptr, p ? static_cast<std::size_t>(n) : 0);
  if (type == SQLITE_BLOB) return Value(std::move(bytes));
  return Value(Secret{std::move(bytes), false});
}

Value columnValue(sqlite3_stmt* st, int i) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER: return Value(static_cast<long long>(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT: return Value(sqlite3_column_double(st, i));
    case SQLITE_TEXT: {
      auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      return Value(std::string(p ? p : "", sqlite3_column_bytes(st, i)));
    }
    case SQLITE_BLOB: {
      auto p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, i));
      int n = sqlite3_column_bytes(st, i);
      return Value(Blob(p, p + n));
    }
    default: return Value();
  }
}

struct Resetter {
  sqlite3_stmt* st;
  ~Resetter() {
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
  }
};

}  // namespace

Rows Conn::queryBound(sqlite3_stmt* st, const std::vector<std::string>& secretColumns) {
  Rows out;
  eachBound(st, secretColumns, [&out](Row&& r) { out.push_back(std::move(r)); });
  return out;
}

void Conn::eachBound(sqlite3_stmt* st, const std::vector<std::string>& secretColumns,
                     const std::function<void(Row&&)>& each) {
  const int ncol = sqlite3_column_count(st);
  std::vector<std::string> names;
  std::vector<bool> secret;
  // Each column's place in the row: a name met again takes the later value
  // in the first one's place (as Row::set would).
  std::vector<std::size_t> place;
  std::size_t places = 0;
  names.reserve(ncol);
  place.reserve(ncol);
  for (int i = 0; i < ncol; ++i) {
    const char* n = sqlite3_column_name(st, i);
    names.emplace_back(n ? n : "");
    secret.push_back(std::find(secretColumns.begin(), secretColumns.end(), names.back()) != secretColumns.end());
    const auto first = std::find(names.begin(), names.end() - 1, names.back());
    place.push_back(first == names.end() - 1 ? places++ : place[std::size_t(first - names.begin())]);
  }
  for (;;) {
    int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) fail(rc);
    Row r;
    r.cols_.reserve(places);
    for (int i = 0; i < ncol; ++i) {
      const int type = sqlite3_column_type(st, i);
      const bool hidden = secret[i] && (type == SQLITE_TEXT || type == SQLITE_BLOB);
      Value v = hidden ? secretColumn(st, i) : columnValue(st, i);
      if (place[i] == r.cols_.size()) {
        r.cols_.emplace_back(names[i], std::move(v));
      } else {
        r.cols_[place[i]].second = std::move(v);
      }
    }
    each(std::move(r));
  }
}

Rows Conn::query(std::string_view sql, const Args& args, const std::vector<std::string>& secretColumns) {
  sqlite3_stmt* st = prepare(sql);
  Resetter reset{st};
  bindAll(db_, st, args);
  return queryBound(st, secretColumns);
}

Rows Conn::query(std::string_view sql, Args&& args, const std::vector<std::string>& secretColumns) {
  sqlite3_stmt* st = prepare(sql);
  Resetter reset{st};
  bindSpending(db_, st, args);
  return queryBound(st, secretColumns);
}

void Conn::queryEach(std::string_view sql, Args&& args, const std::function<void(Row&&)>& each) {
  sqlite3_stmt* st = prepare(sql);
  Resetter reset{st};
  bindSpending(db_, st, args);
  eachBound(st, {}, each);
}

std::int64_t Conn::stepAll(sqlite3_stmt* st) {
  for (;;) {
    int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) fail(rc);
  }
  return sqlite3_changes64(db_);
}

std::int64_t Conn::run(std::string_view sql, const Args& args) {
  sqlite3_stmt* st = prepare(sql);
  Resetter reset{st};
  bindAll(db_, st, args);
  return stepAll(st);
}

std::int64_t Conn::run(std::string_view sql, Args&& args) {
  sqlite3_stmt* st = prepare(sql);
  Resetter reset{st};
  bindSpending(db_, st, args);
  return stepAll(st);
}

std::int64_t Conn::runSecret(std::string_view sql, const Args& args, const rt::SecureString& secret) {
  if (!db_) throw DbError("database_closed");
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, nullptr);
  if (rc != SQLITE_OK) fail(rc);
  struct Fin {
    sqlite3_stmt* st;
    ~Fin() {
      sqlite3_clear_bindings(st);
      sqlite3_finalize(st);
    }
  } fin{st};
  bindAll(db_, st, args);
  rc = sqlite3_bind_text(st, static_cast<int>(args.size()) + 1, secret.c_str(), static_cast<int>(secret.size()),
                         SQLITE_STATIC);
  if (rc != SQLITE_OK) fail(rc);
  return stepAll(st);
}

void Conn::script(std::string_view sql) {
  if (!db_) throw DbError("database_closed");
  const char* p = sql.data();
  const char* end = sql.data() + sql.size();
  while (p < end) {
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_, p, static_cast<int>(end - p), &st, &tail);
    if (rc != SQLITE_OK) fail(rc);
    if (!st) break;  // only white space or comments left
    for (;;) {
      rc = sqlite3_step(st);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) {
        std::string msg = sqlite3_errmsg(db_);
        sqlite3_finalize(st);
        throw DbError(msg, rc);
      }
    }
    sqlite3_finalize(st);
    p = tail;
  }
}

std::int64_t Conn::lastId() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

// ---- the interface side -------------------------------------------------------------

namespace {
std::atomic<std::size_t>& jobsInFlight() {
  static std::atomic<std::size_t> n{0};
  return n;
}
}  // namespace

std::size_t databaseJobsInFlight() { return jobsInFlight().load(); }

namespace detail {
JobInFlight::JobInFlight() { ++jobsInFlight(); }
JobInFlight::~JobInFlight() { --jobsInFlight(); }
}  // namespace detail

Database::Database(std::string path, std::shared_ptr<Conn> conn, std::shared_ptr<rt::SerialWorker> worker)
    : path_(std::move(path)), conn_(std::move(conn)), worker_(std::move(worker)) {}

Database::~Database() {
  if (worker_) {
    auto conn = conn_;
    worker_->run([conn] { conn->close(); });
    worker_->stop();
  }
}

Task<void> Database::gate(bool fromTxn) {
  while (!fromTxn && txnActive_) {
    rt::Completer<void> c;
    txnWaiters_.push_back(c);
    auto t = c.task();
    co_await t;
  }
}

Task<void> Database::beginTxn() {
  co_await gate(false);
  if (!open_) throw DbError("database_closed");
  txnActive_ = true;
  try {
    auto t = post<std::int64_t>([](Conn& c) { return c.run("BEGIN IMMEDIATE", Args{}); }, true);
    co_await t;
  } catch (...) {
    endTxn();
    throw;
  }
}

void Database::endTxn() {
  txnActive_ = false;
  auto waiters = std::move(txnWaiters_);
  txnWaiters_.clear();
  // Let one waiter through at a time; the rest re-check the flag when resumed.
  for (auto& w : waiters) w.complete();
}

namespace detail {
Task<void> commit(Database& db) {
  auto t = db.onConn([](Conn& c) { c.run("COMMIT", Args{}); }, true);
  co_await t;
}
Task<void> rollbackQuietly(Database& db) {
  try {
    auto t = db.onConn(
        [](Conn& c) {
          if (c.handle() && !sqlite3_get_autocommit(c.handle())) c.run("ROLLBACK", Args{});
        },
        true);
    co_await t;
  } catch (...) {
    // Cleanup on a path that already failed; a connection without a transaction has nothing to roll back.
  }
}
}  // namespace detail

Task<Rows> Database::query(std::string_view sql, const Args& args) {
  return post<Rows>([s = std::string(sql), a = args](Conn& c) mutable { return c.query(s, std::move(a)); }, false);
}

Task<std::shared_ptr<const Rows>> Database::queryShared(std::string_view sql, const Args& args) {
  return post<std::shared_ptr<const Rows>>(
      [s = std::string(sql), a = args](Conn& c) mutable {
        return std::make_shared<const Rows>(c.query(s, std::move(a)));
      },
      false);
}

Task<void> Database::queryEach(std::string_view sql, const Args& args, std::function<void(Row&&)> each) {
  return post<void>([s = std::string(sql), a = args, f = std::move(each)](Conn& c) mutable { c.queryEach(s, std::move(a), f); },
                    false);
}

Task<Rows> Database::querySecrets(std::string_view sql, const Args& args, std::vector<std::string> secretColumns) {
  return post<Rows>(
      [s = std::string(sql), a = args, cols = std::move(secretColumns)](Conn& c) mutable {
        return c.query(s, std::move(a), cols);
      },
      false);
}

Task<void> Database::execute(std::string_view sql, const Args& args) {
  return post<void>(
      [s = std::string(sql), a = args](Conn& c) mutable {
        if (a.empty()) {
          c.script(s);
        } else {
          c.run(s, std::move(a));
        }
      },
      false);
}

Task<std::int64_t> Database::insert(std::string_view sql, const Args& args) {
  return post<std::int64_t>(
      [s = std::string(sql), a = args](Conn& c) mutable -> std::int64_t {
        return c.run(s, std::move(a)) > 0 ? c.lastId() : 0;
      },
      false);
}

Task<std::int64_t> Database::update(std::string_view sql, const Args& args) {
  return post<std::int64_t>([s = std::string(sql), a = args](Conn& c) mutable { return c.run(s, std::move(a)); }, false);
}

namespace {
void runBatch(Conn& c, std::vector<Stmt>& stmts, bool own) {
  if (own) c.run("BEGIN IMMEDIATE", Args{});
  try {
    for (auto& s : stmts) c.run(s.sql, std::move(s.args));
    if (own) c.run("COMMIT", Args{});
  } catch (...) {
    if (own && c.handle() && !sqlite3_get_autocommit(c.handle())) {
      try {
        c.run("ROLLBACK", Args{});
      } catch (...) {
        // Cleanup on a path that already failed: the first error is the one rethrown.
      }
    }
    throw;
  }
}
}  // namespace

Task<void> Database::batch(std::vector<Stmt> stmts) {
  return post<void>([st = std::move(stmts)](Conn& c) mutable { runBatch(c, st, true); }, false);
}

// ---- transactions ------------------------------------------------------------------

void Transaction::check() const {
  if (ended_) throw DbError("the transaction has ended");
}

Task<Rows> Transaction::query(std::string_view sql, const Args& args) {
  check();
  return db_.post<Rows>([s = std::string(sql), a = args](Conn& c) mutable { return c.query(s, std::move(a)); }, true);
}

Task<Rows> Transaction::querySecrets(std::string_view sql, const Args& args, std::vector<std::string> secretColumns) {
  check();
  return db_.post<Rows>(
      [s = std::string(sql), a = args, cols = std::move(secretColumns)](Conn& c) mutable {
        return c.query(s, std::move(a), cols);
      },
      true);
}

Task<void> Transaction::execute(std::string_view sql, const Args& args) {
  check();
  return db_.post<void>(
      [s = std::string(sql), a = args](Conn& c) mutable {
        if (a.empty()) {
          c.script(s);
        } else {
          c.run(s, std::move(a));
        }
      },
      true);
}

Task<std::int64_t> Transaction::insert(std::string_view sql, const Args& args) {
  check();
  return db_.post<std::int64_t>(
      [s = std::string(sql), a = args](Conn& c) mutable -> std::int64_t {
        return c.run(s, std::move(a)) > 0 ? c.lastId() : 0;
      },
      true);
}

Task<std::int64_t> Transaction::update(std::string_view sql, const Args& args) {
  check();
  return db_.post<std::int64_t>([s = std::string(sql), a = args](Conn& c) mutable { return c.run(s, std::move(a)); }, true);
}

Task<void> Transaction::batch(std::vector<Stmt> stmts) {
  check();
  return db_.post<void>([st = std::move(stmts)](Conn& c) mutable { runBatch(c, st, false); }, true);
}

// ---- opening ---------------------------------------------------------------------------

namespace {
std::map<std::string, Db>& registry() {
  static auto* r = new std::map<std::string, Db>();
  return *r;
}
std::map<std::string, Task<Db>>& pending() {
  static auto* p = new std::map<std::string, Task<Db>>();
  return *p;
}

Task<Db> openFresh(OpenOptions opts) {
  auto worker = std::make_shared<rt::SerialWorker>("database");
  auto job = [path = opts.path, key = opts.key]() -> std::shared_ptr<Conn> {
    sqlite3* h = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
      std::string msg = h ? sqlite3_errmsg(h) : "out of memory";
      if (h) sqlite3_close_v2(h);
      throw DbError(msg, rc);
    }
    // Connections of one process may meet on a file (an attached vault):
    // they wait for each other's locks a while instead of failing at once.
    sqlite3_busy_timeout(h, 5000);
    try {
      keyConnection(h, key);
    } catch (...) {
      sqlite3_close_v2(h);
      throw;
    }
    return std::make_shared<Conn>(h);
  };
  opts.key.clear();
  auto opening = worker->run(std::move(job));
  std::shared_ptr<Conn> conn;
  {
    detail::JobInFlight busy;
    conn = co_await opening;
  }
  auto db = std::make_shared<Database>(opts.path, conn, worker);
  std::exception_ptr err;
  try {
    if (opts.onConfigure) co_await opts.onConfigure(*db);
    const int want = opts.version;
    auto body = [&opts, want](Transaction& t) -> Task<void> {
      auto rows = co_await t.query("PRAGMA user_version");
      const int have = rows.empty() ? 0 : static_cast<int>(rows[0]["user_version"].intOr(0));
      if (have > want) {
        throw DbError("the database has schema version " + std::to_string(have) + ", newer than this program's " +
                      std::to_string(want));
      }
      if (have == 0) {
        if (opts.onCreate) co_await opts.onCreate(t);
      } else if (have < want) {
        if (opts.onUpgrade) co_await opts.onUpgrade(t, have);
      }
      if (have != want) {
        const std::string sql = "PRAGMA user_version = " + std::to_string(want);
        co_await t.execute(sql);
      }
    };
    co_await db->transaction(body);
  } catch (...) {
    err = std::current_exception();
  }
  if (err) {
    co_await db->close();
    std::rethrow_exception(err);
  }
  registry()[opts.path] = db;
  co_return db;
}
}  // namespace


Task<Db> openDatabase(OpenOptions opts) {
  const std::string path = opts.path;
  if (auto d = openedDatabase(path)) co_return d;
  auto& pend = pending();
  auto it = pend.find(path);
  if (it != pend.end()) {
    auto t = it->second;
    co_return co_await t;
  }
  auto t = openFresh(std::move(opts));
  if (!t.done()) pend[path] = t;
  std::exception_ptr err;
  Db db;
  try {
    db = co_await t;
  } catch (...) {
    err = std::current_exception();
  }
  auto again = pend.find(path);
  if (again != pend.end()) pend.erase(again);
  if (err) std::rethrow_exception(err);
  co_return db;
}

Db openedDatabase(const std::string& path) {
  auto& r = registry();
  auto it = r.find(path);
  return it == r.end() ? nullptr : it->second;
}

std::size_t openConnections() { return registry().size(); }

Task<void> Database::close() {
  auto keep = shared_from_this();
  if (!open_) co_return;
  co_await gate(false);
  if (!open_) co_return;
  open_ = false;
  auto& r = registry();
  auto it = r.find(path_);
  if (it != r.end() && it->second.get() == this) r.erase(it);
  auto conn = conn_;
  auto t = worker_->run([conn] { conn->close(); });
  detail::JobInFlight busy;
  try {
    co_await t;
  } catch (...) {
    // Closing a database: a failed close leaves nothing the caller could act on.
  }
}

// ---- keying ------------------------------------------------------------------------------

std::optional<int> cipherMajor(std::string_view version) {
  static const std::regex re(R"(^\s*(\d+)\.)");
  std::string s(version);
  std::smatch m;
  if (!std::regex_search(s, m, re)) return std::nullopt;
  try {
    return std::stoi(m[1].str());
  } catch (...) {
    return std::nullopt;
  }
}

#ifdef VELMO_TEST_HOOKS
void setKeyDerivationRoundsForTesting(int rounds) {
  // SQLCipher keeps the default of every later keying process-wide; any
  // connection may set it.
  sqlite3* h = nullptr;
  if (sqlite3_open_v2(":memory:", &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) != SQLITE_OK) {
    if (h) sqlite3_close_v2(h);
    throw DbError("kdf rounds: no connection");
  }
  const std::string sql = "PRAGMA cipher_default_kdf_iter = " + std::to_string(rounds > 0 ? rounds : 256000);
  char* err = nullptr;
  const int rc = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &err);
  std::string msg = err ? err : "";
  sqlite3_free(err);
  sqlite3_close_v2(h);
  if (rc != SQLITE_OK) throw DbError("kdf rounds: " + msg, rc);
}
#endif

void keyConnection(sqlite3* db, const rt::SecureString& key) {
  std::optional<int> major;
  {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA cipher_version", -1, &st, nullptr) == SQLITE_OK && st) {
      if (sqlite3_step(st) == SQLITE_ROW) {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        if (p) major = cipherMajor(p);
      }
    }
    sqlite3_finalize(st);
  }
  if (!major) throw DbError("NoCipherError: the sqlite in this process is not sqlcipher");
  if (*major < 4) throw DbError("NoCipherError: sqlcipher older than 4");
  if (key.empty()) throw DbError("NoCipherError: no key");
  rt::SecureBytes buf(key.size());
  std::memcpy(buf.data(), key.c_str(), key.size());
  const int rc = sqlite3_key(db, buf.data(), static_cast<int>(buf.size()));
  buf.clear();
  if (rc != SQLITE_OK) throw DbError("NoCipherError: the key was refused");
  char* err = nullptr;
  int vrc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &err);
  if (vrc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errmsg(db);
    sqlite3_free(err);
    throw DbError(msg, vrc);
  }
}

std::string quoteId(std::string_view id) {
  std::string out = "\"";
  for (char c : id) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string sqlLit(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

std::string placeholders(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i ? ", ?" : "?";
  return out;
}

}  // namespace velmo::db

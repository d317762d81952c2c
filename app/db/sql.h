#pragma once
// The asynchronous SQLCipher layer. One connection per database file, every
// statement of that file on its own database worker thread, every answer resumed
// on the interface thread. SQL text is fixed; every value is bound.
//
// Executors: a Database and a Transaction both implement Executor, so row code
// takes "a database or a transaction" as an Executor&. A transaction begins with
// BEGIN IMMEDIATE and holds off every other statement of its connection (they
// wait, they do not fail) until it commits or rolls back. Do not call the
// database itself from inside its own transaction's body: use the transaction.
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "runtime/secure.h"
#include "runtime/task.h"
#include "runtime/worker.h"

struct sqlite3;
struct sqlite3_stmt;

namespace velmo::db {

using rt::Task;
using Blob = std::vector<std::uint8_t>;

// A secret text or blob (a private key): its bytes live in secure memory and
// are zeroed when the value is released, spent by binding, or taken.
struct Secret {
  rt::SecureBytes bytes;
  bool blob = false;  // bound and read as a blob; a text otherwise
  bool operator==(const Secret& o) const { return blob == o.blob && bytes == o.bytes; }
};

// One SQL value: NULL, integer, real, text, blob or secret.
class Value {
 public:
  using Var = std::variant<std::monostate, std::int64_t, double, std::string, Blob, Secret>;
  Value() = default;
  Value(std::nullptr_t) {}
  Value(std::nullopt_t) {}
  Value(bool b) : v_(std::int64_t(b ? 1 : 0)) {}
  Value(int i) : v_(std::int64_t(i)) {}
  Value(long i) : v_(std::int64_t(i)) {}
  Value(long long i) : v_(std::int64_t(i)) {}
  Value(unsigned u) : v_(std::int64_t(u)) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Blob b) : v_(std::move(b)) {}
  // A secret text, copied into secure memory (bound as a text).
  explicit Value(const rt::SecureString& s) : v_(Secret{rt::SecureBytes(s.bytes().data(), s.size()), false}) {}
  // A secret blob (bound as a blob).
  explicit Value(rt::SecureBytes b) : v_(Secret{std::move(b), true}) {}
  explicit Value(Secret s) : v_(std::move(s)) {}
  template <class T>
  Value(const std::optional<T>& o) {
    if (o) *this = Value(*o);
  }

  bool isNull() const { return v_.index() == 0; }
  bool isInt() const { return v_.index() == 1; }
  bool isReal() const { return v_.index() == 2; }
  bool isText() const { return v_.index() == 3; }
  bool isBlob() const { return v_.index() == 4; }
  bool isSecret() const { return v_.index() == 5; }
  bool isNumber() const { return isInt() || isReal(); }

  // Integer value (a real is truncated); none for anything else.
  std::optional<std::int64_t> asInt() const;
  std::int64_t intOr(std::int64_t d) const { return asInt().value_or(d); }
  std::optional<std::string> asText() const;  // plain texts only (never a secret)
  const std::string& text() const;             // the text, or "" for anything else
  const Blob* blob() const { return isBlob() ? &std::get<4>(v_) : nullptr; }
  // The bytes of a secret (none for a plain value).
  const rt::SecureBytes* secret() const { return isSecret() ? &std::get<5>(v_).bytes : nullptr; }
  const Var& var() const { return v_; }
  // Zeroes a secret's bytes (and leaves it an empty secret); plain values stay.
  void spendSecret();
  // Moves a secret, text or blob out into secure memory and zeroes this copy;
  // the value is NULL afterwards. None (and the value unchanged) for a NULL or
  // a number.
  std::optional<rt::SecureString> takeSecret();
  bool operator==(const Value& o) const { return v_ == o.v_; }

 private:
  Var v_;
};

using Args = std::vector<Value>;

// A result row: column names and values in select order; lookup by name.
class Row {
 public:
  Row() = default;
  bool has(std::string_view col) const { return find(col) != nullptr; }
  // The value of a column (NULL when the row has no such column).
  const Value& operator[](std::string_view col) const;
  const Value* find(std::string_view col) const;
  void set(std::string_view col, Value v);
  void erase(std::string_view col);
  // Moves a column's text (a secret, or a plain text or blob) out into secure
  // memory and zeroes the row's copy; the column stays, NULL. None when the
  // column is missing, NULL or a number.
  std::optional<rt::SecureString> takeSecret(std::string_view col);
  std::size_t size() const { return cols_.size(); }
  const std::vector<std::pair<std::string, Value>>& columns() const { return cols_; }

  std::optional<std::int64_t> intOf(std::string_view col) const { return (*this)[col].asInt(); }
  std::optional<std::string> textOf(std::string_view col) const { return (*this)[col].asText(); }
  bool operator==(const Row& o) const { return cols_ == o.cols_; }

 private:
  friend class Conn;
  std::vector<std::pair<std::string, Value>> cols_;
};
using Rows = std::vector<Row>;

// An error of SQLite (or of the keying): its text is SQLite's own message.
class DbError : public std::runtime_error {
 public:
  DbError(std::string msg, int code = 1) : std::runtime_error(std::move(msg)), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// One statement of a batch.
struct Stmt {
  std::string sql;
  Args args;
};

class Database;

class Executor {
 public:
  virtual ~Executor() = default;
  virtual Task<Rows> query(std::string_view sql, const Args& args) = 0;
  Task<Rows> query(std::string_view sql) { return query(sql, noArgs()); }
  // A query whose named columns are secrets: their texts and blobs are read
  // from the database straight into secure memory (Value::secret).
  virtual Task<Rows> querySecrets(std::string_view sql, const Args& args, std::vector<std::string> secretColumns) = 0;
  // Runs one statement (or, without arguments, a script of several).
  virtual Task<void> execute(std::string_view sql, const Args& args) = 0;
  Task<void> execute(std::string_view sql) { return execute(sql, noArgs()); }
  // Runs an INSERT; the new row's id (0 when nothing was inserted).
  virtual Task<std::int64_t> insert(std::string_view sql, const Args& args) = 0;
  // Runs an UPDATE or DELETE; the number of rows changed.
  virtual Task<std::int64_t> update(std::string_view sql, const Args& args) = 0;
  Task<std::int64_t> remove(std::string_view sql, const Args& args) { return update(sql, args); }
  // Runs the statements in one worker job; on a database inside a transaction of
  // its own. Results are not collected.
  virtual Task<void> batch(std::vector<Stmt> stmts) = 0;
  // The database this executor belongs to.
  virtual Database& database() = 0;

 protected:
  static const Args& noArgs();
};

// The worker side of a connection: only ever used on its database worker.
class Conn {
 public:
  explicit Conn(sqlite3* db) : db_(db) {}
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Runs a statement. Arguments handed over (an rvalue) have their secrets
  // zeroed as soon as SQLite holds its own copy of them.
  Rows query(std::string_view sql, const Args& args, const std::vector<std::string>& secretColumns = {});
  Rows query(std::string_view sql, Args&& args, const std::vector<std::string>& secretColumns = {});
  // Runs a query and hands each row to each as it is read, keeping none.
  void queryEach(std::string_view sql, Args&& args, const std::function<void(Row&&)>& each);
  std::int64_t run(std::string_view sql, const Args& args);  // changes
  std::int64_t run(std::string_view sql, Args&& args);
  // Runs a statement whose last parameter is a secret, bound without a copy.
  std::int64_t runSecret(std::string_view sql, const Args& args, const rt::SecureString& secret);
  void script(std::string_view sql);
  std::int64_t lastId() const;
  void close();
  sqlite3* handle() const { return db_; }

 private:
  sqlite3_stmt* prepare(std::string_view sql);
  Rows queryBound(sqlite3_stmt* st, const std::vector<std::string>& secretColumns);
  void eachBound(sqlite3_stmt* st, const std::vector<std::string>& secretColumns,
                 const std::function<void(Row&&)>& each);
  std::int64_t stepAll(sqlite3_stmt* st);
  [[noreturn]] void fail(int rc);
  sqlite3* db_;
  std::map<std::string, sqlite3_stmt*, std::less<>> cache_;
};

class Transaction;

class Database final : public Executor, public std::enable_shared_from_this<Database> {
 public:
  Database(std::string path, std::shared_ptr<Conn> conn, std::shared_ptr<rt::SerialWorker> worker);
  ~Database() override;

  Task<Rows> query(std::string_view sql, const Args& args) override;
  using Executor::query;
  Task<Rows> querySecrets(std::string_view sql, const Args& args, std::vector<std::string> secretColumns) override;
  Task<void> execute(std::string_view sql, const Args& args) override;
  using Executor::execute;
  Task<std::int64_t> insert(std::string_view sql, const Args& args) override;
  Task<std::int64_t> update(std::string_view sql, const Args& args) override;
  Task<void> batch(std::vector<Stmt> stmts) override;
  Database& database() override { return *this; }

  const std::string& path() const { return path_; }
  bool isOpen() const { return open_; }
  bool inTransaction() const { return txnActive_; }

  // Runs body(transaction) between BEGIN IMMEDIATE and COMMIT; any failure rolls
  // back and is passed on. Other statements of the connection wait meanwhile.
  template <class F>
  auto transaction(F body) -> std::invoke_result_t<F, Transaction&>;

  // Closes the connection (after queued statements) and forgets the path.
  Task<void> close();

  // A query whose rows come back as one shared answer: a long read reaches
  // its reader without a copy of every row on the way.
  Task<std::shared_ptr<const Rows>> queryShared(std::string_view sql, const Args& args);
  // A query whose rows are handed to each on the database worker as they are
  // read (each must not touch the interface thread's state).
  Task<void> queryEach(std::string_view sql, const Args& args, std::function<void(Row&&)> each);

  // Runs fn(Conn&) on the worker (advanced use: schema reads, copies).
  template <class F, class R = std::invoke_result_t<F, Conn&>>
  Task<R> onConn(F fn, bool fromTxn = false);

 private:
  friend class Transaction;
  Task<void> gate(bool fromTxn);
  Task<void> beginTxn();
  void endTxn();
  template <class R>
  Task<R> post(std::function<R(Conn&)> fn, bool fromTxn);

  std::string path_;
  std::shared_ptr<Conn> conn_;
  std::shared_ptr<rt::SerialWorker> worker_;
  bool open_ = true;
  bool txnActive_ = false;
  std::vector<rt::Completer<void>> txnWaiters_;
};
using Db = std::shared_ptr<Database>;

class Transaction final : public Executor {
 public:
  explicit Transaction(Database& db) : db_(db) {}
  Task<Rows> query(std::string_view sql, const Args& args) override;
  using Executor::query;
  Task<Rows> querySecrets(std::string_view sql, const Args& args, std::vector<std::string> secretColumns) override;
  Task<void> execute(std::string_view sql, const Args& args) override;
  using Executor::execute;
  Task<std::int64_t> insert(std::string_view sql, const Args& args) override;
  Task<std::int64_t> update(std::string_view sql, const Args& args) override;
  Task<void> batch(std::vector<Stmt> stmts) override;
  Database& database() override { return db_; }
  bool ended() const { return ended_; }
  void end() { ended_ = true; }

 private:
  void check() const;
  Database& db_;
  bool ended_ = false;
};

// ---- opening ---------------------------------------------------------------

struct OpenOptions {
  std::string path;
  rt::SecureString key;  // handed to sqlite3_key as its UTF-8 bytes
  int version = 0;
  // Runs right after the connection is keyed (outside any transaction).
  std::function<Task<void>(Database&)> onConfigure;
  // Run inside the one transaction that then writes the version.
  std::function<Task<void>(Transaction&)> onCreate;
  std::function<Task<void>(Transaction&, int oldVersion)> onUpgrade;
};

// Opens (or shares) the connection of a path. A second open of a path that is
// open, or being opened, gets the same connection. A failure holds no
// connection. A file whose stored version is above the asked one is refused.
Task<Db> openDatabase(OpenOptions opts);
// The connection of a path when it is open here.
Db openedDatabase(const std::string& path);
// Number of open connections (tests).
std::size_t openConnections();

// Checks that the library is SQLCipher 4 or later and keys the connection.
// Throws DbError with "NoCipherError: ..." texts, or SQLite's own error of the
// verifying query. Worker side.
void keyConnection(sqlite3* db, const rt::SecureString& key);
std::optional<int> cipherMajor(std::string_view version);

#ifdef VELMO_TEST_HOOKS
// Test builds only: the key derivation rounds of the passphrase-keyed files
// opened (and attached) from now on, for test programs whose tests are not about
// the derivation. Call it before the first open; 0 gives back SQLCipher's own.
// A release build has no such call: its files always take the full cost.
void setKeyDerivationRoundsForTesting(int rounds);
#endif

// Quotes an identifier for SQL ("a""b").
std::string quoteId(std::string_view id);
// A string literal for SQL ('it''s').
std::string sqlLit(std::string_view s);
// "?, ?, ?" for n values.
std::string placeholders(std::size_t n);

// The jobs handed to the database workers (opens, statements, closes) whose
// answers the interface thread has not taken in yet, over every connection.
// Zero is the database side's idle point: nothing queued, nothing running,
// nothing answered and still to be taken in.
std::size_t databaseJobsInFlight();

namespace detail {
// Counts one job from its hand-over until its answer is taken in.
struct JobInFlight {
  JobInFlight();
  ~JobInFlight();
  JobInFlight(const JobInFlight&) = delete;
  JobInFlight& operator=(const JobInFlight&) = delete;
};
}  // namespace detail

// ---- templates ------------------------------------------------------------------

template <class R>
Task<R> Database::post(std::function<R(Conn&)> fn, bool fromTxn) {
  auto keep = shared_from_this();
  co_await gate(fromTxn);
  if (!open_) throw DbError("database_closed");
  auto conn = conn_;
  auto job = [conn, f = std::move(fn)]() -> R { return f(*conn); };
  auto t = worker_->run(std::move(job));
  detail::JobInFlight busy;
  if constexpr (std::is_void_v<R>) {
    co_await t;
  } else {
    co_return co_await t;
  }
}

template <class F, class R>
Task<R> Database::onConn(F fn, bool fromTxn) {
  return post<R>(std::function<R(Conn&)>(std::move(fn)), fromTxn);
}

namespace detail {
Task<void> rollbackQuietly(Database& db);
Task<void> commit(Database& db);
}  // namespace detail

template <class F>
auto Database::transaction(F body) -> std::invoke_result_t<F, Transaction&> {
  using TaskR = std::invoke_result_t<F, Transaction&>;
  using R = typename TaskR::value_type;
  auto keep = shared_from_this();
  co_await beginTxn();
  Transaction txn(*this);
  std::exception_ptr err;
  std::optional<rt::detail::Stored<R>> result;
  try {
    if constexpr (std::is_void_v<R>) {
      co_await body(txn);
      result.emplace();
    } else {
      result.emplace(co_await body(txn));
    }
  } catch (...) {
    err = std::current_exception();
  }
  if (!err) {
    try {
      co_await detail::commit(*this);
    } catch (...) {
      err = std::current_exception();
    }
  }
  if (err) co_await detail::rollbackQuietly(*this);
  txn.end();
  endTxn();
  if (err) std::rethrow_exception(err);
  if constexpr (!std::is_void_v<R>) co_return std::move(*result);
}

}  // namespace velmo::db

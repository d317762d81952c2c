// The SQLCipher layer: keying, versions, shared connections, transactions.
#include <atomic>
#include <thread>

#include "db_fixture.h"

namespace velmo::db::test {
namespace {

class LayerTest : public DbTest {
 protected:
  OpenOptions opts(const std::string& file, const std::string& key, int version = 3) {
    OpenOptions o;
    o.path = path(file);
    o.key = rt::SecureString(key);
    o.version = version;
    o.onCreate = [this](Transaction& t) -> Task<void> {
      ++created;
      co_await t.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
    };
    o.onUpgrade = [this](Transaction& t, int old) -> Task<void> {
      upgradedFrom = old;
      co_await t.execute("CREATE TABLE IF NOT EXISTS u (x)");
    };
    return o;
  }
  int created = 0;
  int upgradedFrom = -1;
};

TEST_F(LayerTest, RightKeyOpensWrongKeyFailsAndHoldsNothing) {
  Db db = run(openDatabase(opts("a.db", "x'" + std::string(64, '1') + "'")));
  EXPECT_EQ(created, 1);
  auto v = run(db->query("PRAGMA user_version"));
  EXPECT_EQ(v[0]["user_version"].intOr(0), 3);
  Args a{"hello"};
  run(db->insert("INSERT INTO t (v) VALUES (?)", a));
  run(db->close());
  EXPECT_EQ(openedDatabase(path("a.db")), nullptr);

  auto wrong = openDatabase(opts("a.db", "x'" + std::string(64, '2') + "'"));
  EXPECT_EQ(errorOf(wrong), "file is not a database");
  EXPECT_EQ(openedDatabase(path("a.db")), nullptr);

  auto empty = openDatabase(opts("a.db", ""));
  EXPECT_EQ(errorOf(empty), "NoCipherError: no key");

  Db again = run(openDatabase(opts("a.db", "x'" + std::string(64, '1') + "'")));
  EXPECT_EQ(created, 1);
  EXPECT_EQ(run(again->query("SELECT v FROM t"))[0]["v"].text(), "hello");
  auto cipher = run(again->query("PRAGMA cipher_version"));
  ASSERT_FALSE(cipher.empty());
  EXPECT_GE(cipherMajor(cipher[0].columns()[0].second.text()).value_or(0), 4);
  run(again->close());
}

TEST_F(LayerTest, UpgradeBelowVersionAndRefusalAbove) {
  const std::string key = "x'" + std::string(64, '3') + "'";
  run(run(openDatabase(opts("b.db", key, 2)))->close());
  Db up = run(openDatabase(opts("b.db", key, 5)));
  EXPECT_EQ(upgradedFrom, 2);
  EXPECT_EQ(run(up->query("PRAGMA user_version"))[0]["user_version"].intOr(0), 5);
  run(up->close());
  // A file written by a newer program is not relabelled: the open is refused.
  auto older = openDatabase(opts("b.db", key, 4));
  EXPECT_NE(errorOf(older).find("newer"), std::string::npos);
  Db still = run(openDatabase(opts("b.db", key, 5)));
  EXPECT_EQ(run(still->query("PRAGMA user_version"))[0]["user_version"].intOr(0), 5);
  run(still->close());
}

TEST_F(LayerTest, TwoOpensShareOneConnectionAndErrorsPassThrough) {
  const std::string key = "x'" + std::string(64, '4') + "'";
  auto a = openDatabase(opts("c.db", key));
  auto b = openDatabase(opts("c.db", key));
  Db da = run(a), dbb = run(b);
  EXPECT_EQ(da.get(), dbb.get());
  EXPECT_EQ(created, 1);
  auto bad = da->query("SELECT * FROM nope");
  EXPECT_EQ(errorOf(bad), "no such table: nope");
  run(da->close());
}

// A column named twice keeps its first place with the later value, in the
// plain and in the shared answer alike.
TEST_F(LayerTest, AColumnNamedTwiceKeepsItsFirstPlaceWithTheLaterValue) {
  const std::string key = "x'" + std::string(64, '5') + "'";
  Db db = run(openDatabase(opts("d.db", key)));
  run(db->execute("INSERT INTO t (id, v) VALUES (1, 'one'), (2, 'two')"));
  const std::string sql = "SELECT id AS a, v, id * 10 AS a, 'x' AS w FROM t ORDER BY id";
  const Rows plain = run(db->query(sql));
  const std::shared_ptr<const Rows> shared = run(db->queryShared(sql, {}));
  ASSERT_TRUE(shared);
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(*shared, plain);
  const auto& cols = plain[1].columns();
  ASSERT_EQ(cols.size(), 3u);
  EXPECT_EQ(cols[0].first, "a");
  EXPECT_EQ(cols[0].second, Value(20));
  EXPECT_EQ(cols[1].first, "v");
  EXPECT_EQ(cols[1].second, Value("two"));
  EXPECT_EQ(cols[2].first, "w");
  run(db->close());
}

TEST_F(LayerTest, TransactionHoldsOffOtherStatementsAndRollsBack) {
  Db db = run(openDatabase(opts("d.db", "x'" + std::string(64, '5') + "'")));
  rt::Completer<void> gate;
  std::vector<std::string> order;
  auto body = [&](Transaction& t) -> Task<void> {
    Args a{"in txn"};
    co_await t.insert("INSERT INTO t (v) VALUES (?)", a);
    order.push_back("txn inserted");
    auto g = gate.task();
    co_await g;
    order.push_back("txn ends");
  };
  auto txn = db->transaction(body);
  rt::pumpFor(std::chrono::milliseconds(30));
  auto outside = db->query("SELECT COUNT(*) AS n FROM t");
  outside.onDone([&] { order.push_back("outside ran"); });
  rt::pumpFor(std::chrono::milliseconds(50));
  EXPECT_FALSE(outside.done());
  gate.complete();
  run(txn);
  auto rows = run(outside);
  EXPECT_EQ(rows[0]["n"].intOr(0), 1);
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[2], "outside ran");

  auto failing = [](Transaction& t) -> Task<void> {
    Args a{"lost"};
    co_await t.insert("INSERT INTO t (v) VALUES (?)", a);
    throw std::runtime_error("stop");
  };
  auto f = db->transaction(failing);
  EXPECT_EQ(errorOf(f), "stop");
  EXPECT_EQ(run(db->query("SELECT COUNT(*) AS n FROM t"))[0]["n"].intOr(0), 1);
  std::vector<Stmt> batch{{"INSERT INTO t (v) VALUES (?)", Args{"b1"}}, {"INSERT INTO nope VALUES (1)", Args{}}};
  EXPECT_EQ(errorOf(db->batch(batch)), "no such table: nope");
  EXPECT_EQ(run(db->query("SELECT COUNT(*) AS n FROM t"))[0]["n"].intOr(0), 1);
  run(db->close());
}

TEST(LayerText, HelpersQuoteAndParse) {
  EXPECT_EQ(quoteId("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(sqlLit("it's"), "'it''s'");
  EXPECT_EQ(placeholders(3), "?, ?, ?");
  EXPECT_EQ(cipherMajor("4.6.1 community"), 4);
  EXPECT_EQ(cipherMajor("3.4.2"), 3);
  EXPECT_FALSE(cipherMajor("none"));
}

// Secrets cross to the worker in secure memory: a statement's own copy is
// zeroed as soon as SQLite holds it, a secret column is read back into secure
// memory, and taking a column out of a row zeroes the row's copy.
TEST_F(LayerTest, SecretsAreBoundFromSecureMemoryAndSpentOnceBound) {
  Db db = run(openDatabase(opts("s.db", "x'" + std::string(64, '5') + "'")));
  run(db->execute("CREATE TABLE k (t TEXT, b BLOB)"));
  const std::string text = "6b657920746578742068657265";
  const rt::SecureBytes bytes(reinterpret_cast<const std::uint8_t*>("\x01\x02\x00\x03"), 4);
  // What the worker binds is spent right after binding, on success and on failure.
  auto spent = run(db->onConn([&](Conn& c) {
    Args a{Value(rt::SecureString(text)), Value(bytes)};
    c.run("INSERT INTO k (t, b) VALUES (?, ?)", std::move(a));
    Args bad{Value(rt::SecureString(text)), Value(bytes), 3};
    try {
      c.run("INSERT INTO k (t, b) VALUES (?, ?)", std::move(bad));
    } catch (const DbError&) {
    }
    return std::vector<bool>{a[0].isSecret() && a[0].secret()->empty(), a[1].isSecret() && a[1].secret()->empty(),
                             bad[0].secret()->empty(), bad[1].secret()->empty()};
  }));
  EXPECT_EQ(spent, (std::vector<bool>{true, true, true, true}));
  // Bound as a text and as a blob: the file holds what a plain bind would.
  auto plain = run(db->query("SELECT typeof(t) AS tt, t, typeof(b) AS tb, hex(b) AS hb FROM k"));
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0]["tt"].text(), "text");
  EXPECT_EQ(plain[0]["t"].text(), text);
  EXPECT_EQ(plain[0]["tb"].text(), "blob");
  EXPECT_EQ(plain[0]["hb"].text(), "01020003");
  // Read as secrets: no plain text or blob in the row, the bytes in secure memory.
  Rows rows = run(db->querySecrets("SELECT t, b, 7 AS n FROM k", Args{}, {"t", "b", "n"}));
  ASSERT_EQ(rows.size(), 1u);
  Row& r = rows[0];
  for (const char* col : {"t", "b"}) {
    SCOPED_TRACE(col);
    EXPECT_TRUE(r[col].isSecret());
    EXPECT_FALSE(r[col].asText());
    EXPECT_EQ(r[col].text(), "");
    EXPECT_EQ(r[col].blob(), nullptr);
  }
  EXPECT_EQ(r["n"].intOr(0), 7);  // a number named as a secret stays a number
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r["t"].secret()->data()), r["t"].secret()->size()), text);
  EXPECT_EQ(*r["b"].secret(), bytes);
  auto t = r.takeSecret("t");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->view(), text);
  EXPECT_TRUE(r.has("t"));
  EXPECT_TRUE(r["t"].isNull());
  EXPECT_FALSE(r.takeSecret("t"));  // taken once
  auto b = r.takeSecret("b");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->size(), 4u);
  EXPECT_TRUE(r["b"].isNull());
  EXPECT_FALSE(r.takeSecret("missing"));
  run(db->close());
}

TEST_F(LayerTest, TakingASecretOutOfAPlainRowLeavesNoCopyInTheRow) {
  Row r;
  r.set("text", Value(std::string(40, 'k')));
  r.set("blob", Value(Blob{1, 2, 3}));
  r.set("null", Value());
  r.set("num", Value(5));
  EXPECT_EQ(r.takeSecret("text")->view(), std::string(40, 'k'));
  EXPECT_TRUE(r["text"].isNull());
  EXPECT_EQ(r.takeSecret("blob")->size(), 3u);
  EXPECT_TRUE(r["blob"].isNull());
  EXPECT_FALSE(r.takeSecret("null"));
  EXPECT_FALSE(r.takeSecret("num"));
  EXPECT_EQ(r["num"].intOr(0), 5);  // a number is no secret: it stays
  Value v(rt::SecureString("abc"));
  v.spendSecret();
  ASSERT_TRUE(v.isSecret());
  EXPECT_TRUE(v.secret()->empty());
}

TEST_F(LayerTest, TheJobsInFlightCountFromHandOverToTheAnswerTakenIn) {
  EXPECT_EQ(databaseJobsInFlight(), 0u);
  auto opening = openDatabase(opts("i.db", "x'" + std::string(64, '6') + "'"));
  EXPECT_GE(databaseJobsInFlight(), 1u);
  Db db = run(opening);
  EXPECT_EQ(databaseJobsInFlight(), 0u);
  auto gate = std::make_shared<std::atomic<bool>>(false);
  auto held = db->onConn([gate](Conn&) {
    while (!gate->load()) std::this_thread::yield();
  });
  auto after = db->query("SELECT 1 AS one");
  EXPECT_EQ(databaseJobsInFlight(), 2u);
  gate->store(true);
  run(after);
  EXPECT_TRUE(held.done());
  EXPECT_EQ(databaseJobsInFlight(), 0u);
  auto closing = db->close();
  EXPECT_EQ(databaseJobsInFlight(), 1u);
  run(closing);
  EXPECT_EQ(databaseJobsInFlight(), 0u);
}

}  // namespace
}  // namespace velmo::db::test

// The SQLCipher layer: keying, versions, shared connections, transactions.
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

}  // namespace
}  // namespace velmo::db::test

#pragma once
// A vault-style container database (a handed raw key opens fast) with helpers
// to write fixture rows and read single values, for the row tests.
#include <filesystem>
#include <fstream>
#include <string>

#include "app/db/chat_files.h"
#include "app/db/wrem_db.h"
#include "tests/app/db/db_fixture.h"

namespace velmo::db::test {

class RowsDb : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    db = freshDb(WremContainer::vault());
    conn = run(db->open());
  }
  // The everyday container's database, keyed with a raw key (no key derivation).
  std::shared_ptr<WremDb> everydayDb() {
    const std::string raw = "x'" + std::string(64, 'b') + "'";
    run(store_->write(WremContainer::everyday().keyItem, rt::SecureString(raw)));
    auto d = std::make_shared<WremDb>(WremContainer::everyday());
    dbs_.push_back(d);
    return d;
  }
  void TearDown() override {
    DbTest::TearDown();
  }
  // The first column of the first row as an integer (-1 without a row).
  std::int64_t num(const std::string& sql, const Args& a = {}) {
    auto rows = run(conn->query(sql, a));
    if (rows.empty() || rows[0].size() == 0) return -1;
    return rows[0].columns()[0].second.intOr(-1);
  }
  std::string text(const std::string& sql, const Args& a = {}) {
    auto rows = run(conn->query(sql, a));
    if (rows.empty() || rows[0].size() == 0) return "<none>";
    const Value& v = rows[0].columns()[0].second;
    return v.isNull() ? "<null>" : v.text();
  }
  void exec(const std::string& sql, const Args& a = {}) { run(conn->execute(sql, a)); }
  std::int64_t now() { return clock_->nowMs(); }
  void contact(const std::string& id, int accepted = 1, const std::string& xpub = "") {
    run(db->upsertContact(id, "", xpub, accepted));
  }
  // A message row with the given columns set ("peer_id", "direction" … ).
  std::int64_t message(const std::string& peer, const std::string& dir, const std::string& uid,
                       const std::map<std::string, Value>& more = {}) {
    std::map<std::string, Value> all{{"peer_id", peer}, {"direction", dir}, {"plaintext", "text"},
                                     {"sent_at", now()}, {"msg_uid", uid}};
    for (auto& [c, v] : more) all[c] = v;
    std::string cols;
    Args a;
    for (auto& [c, v] : all) {
      cols += (cols.empty() ? "" : ", ") + c;
      a.push_back(v);
    }
    const std::string sql = "INSERT INTO messages (" + cols + ") VALUES (" + placeholders(a.size()) + ")";
    return run(conn->insert(sql, a));
  }
  // A file in a folder of the container (made when missing).
  std::string file(const std::string& area, const std::string& name, const std::string& body = "x") {
    const std::string path = db->container().folder(area) + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << body;
    return path;
  }
  static bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
  }
  static std::string contents(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::shared_ptr<WremDb> db;
  Db conn;
};

}  // namespace velmo::db::test

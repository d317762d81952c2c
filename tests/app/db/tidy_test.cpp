// The start-up tidy of a container database: unnamed media files, the rows and
// files of groups that ended or are gone, and the background search fill.
#include <chrono>
#include <fstream>

#include "tests/app/db/db_fixture.h"

namespace velmo::db::test {
namespace {

namespace fs = std::filesystem;

class TidyTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    db = freshDb(WremContainer::vault());
    conn = run(db->open());
    searchFill().setValue(FillProgress{});
    resetVaultFill();
  }
  void TearDown() override {
    wipeStarted() = false;
    resetVaultFill();
    DbTest::TearDown();
  }
  std::string media(const std::string& name, std::int64_t mtimeMs) {
    const std::string p = db->container().mediaDir() + "/" + name;
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream(p) << "x";
    fs::last_write_time(p, fs::file_time_type::clock::from_sys(std::chrono::sys_time<std::chrono::milliseconds>(
                               std::chrono::milliseconds(mtimeMs))));
    return p;
  }
  void exec(const std::string& sql, const Args& a = {}) { run(conn->execute(sql, a)); }
  std::int64_t num(const std::string& sql) { return run(conn->query(sql))[0].columns()[0].second.intOr(-1); }
  static std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }

  std::shared_ptr<WremDb> db;
  Db conn;
};

TEST_F(TidyTest, UnnamedMediaIsWhatNoMessageNamesAndIsOlderThanTheCut) {
  const std::string dir = db->container().mediaDir();
  media("rel.jpg", 1000);
  media("rel.jpg.blur", 1000);  // the companion of a named file stays
  media("abs.pdf", 1000);
  const std::string loose = media("loose.jpg", 1000);
  const std::string looseBlur = media("gone.jpg.blur", 1000);
  media("young.jpg", 5000);  // modified at the cut: left out
  exec("INSERT INTO messages (peer_id, direction, plaintext, sent_at, media_path) VALUES ('p', 'in', '', 1, "
       "'media/rel.jpg')");
  exec("INSERT INTO messages (peer_id, direction, plaintext, sent_at, file_path) VALUES ('p', 'in', '', 1, ?)",
       Args{dir + "/abs.pdf"});
  fs::create_directories(dir + "/folder.jpg");
  fs::create_symlink(loose, dir + "/link.jpg");
  EXPECT_EQ(sorted(run(db->unnamedMedia(5000))), sorted({loose, looseBlur}));
  EXPECT_TRUE(run(db->unnamedMedia(1000)).empty());  // nothing modified before 1000
}

TEST_F(TidyTest, GroupLeftoversGoWithTheirReactionsAndOnlyTheirOwnFiles) {
  exec("INSERT INTO groups (group_id, name, created_at) VALUES ('live', 'L', 1), ('ended', 'E', 1)");
  exec("UPDATE groups SET ended_at = 5 WHERE group_id = 'ended'");
  const std::string dir = db->container().madeFolder("media");
  const std::string outside = path("foreign.jpg");
  std::ofstream(outside) << "keep";
  struct M {
    const char* uid;
    const char* group;
    std::optional<std::string> mediaPath, filePath;
  };
  const std::vector<M> rows{
      {"e1", "ended", "media/e1.jpg", dir + "/e1.pdf"},
      {"e2", "ended", outside, std::nullopt},  // a path elsewhere is never answered
      {"g1", "gone", std::nullopt, "media/../../escape.pdf"},
      {"g2", "gone", "", "media/g2.ogg"},
      {"l1", "live", "media/l1.jpg", std::nullopt},
      {"o1", "", "media/o1.jpg", std::nullopt},
  };
  for (auto& m : rows) {
    Args a{m.uid, m.group[0] ? Value(m.group) : Value(), m.mediaPath ? Value(*m.mediaPath) : Value(),
           m.filePath ? Value(*m.filePath) : Value()};
    exec("INSERT INTO messages (peer_id, direction, plaintext, sent_at, msg_uid, group_id, media_path, file_path) "
         "VALUES ('p', 'in', 't', 1, ?, ?, ?, ?)",
         a);
    exec("INSERT INTO reactions (msg_uid, reactor, emoji, reacted_at) VALUES (?, 'r', 'x', 1)", Args{m.uid});
  }
  exec("INSERT INTO messages (peer_id, direction, plaintext, sent_at, msg_uid) VALUES ('p', 'in', 't', 1, 'one')");
  auto own = std::make_shared<FakeOwnDevices>();
  withPorts([&](DataPorts& p) { p.ownDevices = own; });
  const Rows& waiting = own->waiting;

  auto files = run(db->dropGroupLeftovers());
  EXPECT_EQ(files, (std::vector<std::string>{dir + "/e1.jpg", dir + "/e1.pdf", dir + "/g2.ogg"}));
  EXPECT_EQ(waiting.size(), 4u);
  auto left = run(conn->query("SELECT msg_uid FROM messages ORDER BY msg_uid"));
  std::vector<std::string> uids;
  for (auto& r : left) uids.push_back(r["msg_uid"].text());
  EXPECT_EQ(uids, (std::vector<std::string>{"l1", "o1", "one"}));
  EXPECT_EQ(num("SELECT COUNT(*) FROM reactions"), 2);
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(run(db->dropGroupLeftovers()).empty());
}

TEST_F(TidyTest, TheFillRunsPassesUntilFullAndPublishesTheSum) {
  std::vector<Stmt> fill;
  for (int i = 1; i <= 700; ++i)
    fill.push_back({"INSERT INTO messages (peer_id, direction, plaintext, sent_at) VALUES ('p', 'in', ?, ?)",
                    Args{"words " + std::to_string(i), i}});
  run(conn->batch(std::move(fill)));
  exec("DELETE FROM msg_fts");
  exec("UPDATE search_meta SET v = 700 WHERE k = 'fill_to'");
  exec("UPDATE search_meta SET v = 0 WHERE k = 'fill_at'");

  std::vector<FillProgress> seen;
  auto sub = rt::listen(searchFill(), [&] { seen.push_back(searchFill().value()); });
  auto driven = [&](const Task<void>& t) {
    // Each pass runs on the database worker; the pause between passes is a
    // timer of the virtual clock.
    for (int i = 0; i < 3000 && !t.done(); ++i) {
      rt::pumpUntil([&] { return t.done(); }, std::chrono::milliseconds(10));
      clock_->advance(60);
    }
    EXPECT_TRUE(t.done());
  };
  // The vault's fill stops before a pass once it may not go on.
  int asks = 0;
  auto stopped = fillSearchRun(db, true, [&] { return ++asks < 2; });
  driven(stopped);
  EXPECT_EQ(searchFill().value(), (FillProgress{300, 700}));
  resetVaultFill();
  EXPECT_EQ(searchFill().value(), (FillProgress{}));

  exec("UPDATE search_meta SET v = 0 WHERE k = 'fill_at'");
  seen.clear();
  auto whole = fillSearchRun(db, false);
  driven(whole);
  EXPECT_EQ(seen, (std::vector<FillProgress>{{300, 700}, {600, 700}, {700, 700}}));
  EXPECT_EQ(num("SELECT COUNT(*) FROM msg_fts"), 700);

  // A wipe stops it before its first pass; a failing pass ends it with a note.
  exec("UPDATE search_meta SET v = 0 WHERE k = 'fill_at'");
  wipeStarted() = true;
  auto wiped = fillSearchRun(db, false);
  driven(wiped);
  EXPECT_EQ(searchFill().value(), (FillProgress{700, 700}));
  wipeStarted() = false;
  exec("DROP TABLE search_meta");
  notes_.clear();
  auto failing = fillSearchRun(db, false);
  driven(failing);
  ASSERT_FALSE(notes_.empty());
  EXPECT_EQ(notes_.back().rfind("search fill stopped: ", 0), 0u) << notes_.back();
}

}  // namespace
}  // namespace velmo::db::test

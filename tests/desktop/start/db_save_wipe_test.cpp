// The database channel, the save and the wipe's clears.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "desktop/desk_db.h"
#include "desktop/desk_save.h"
#include "desktop/desk_wipe.h"
#include "runtime/files.h"
#include "start_util.h"

namespace velmo::desktop {
namespace {
using testing::rawExists;
using testing::rawRead;
using testing::rawWrite;
using testing::TempDir;
using testing::wait;

codec::Value args(std::initializer_list<std::pair<std::string, codec::Value>> e) { return codec::Value(codec::mapOf(e)); }

std::string sqliteError(DesktopDb& db, const std::string& method, codec::Value a) {
  try {
    wait(db.call(method, std::move(a)));
  } catch (const rt::PlatformError& e) {
    EXPECT_EQ(e.code(), "sqlite_error");
    return e.message().value_or("");
  }
  return "no error";
}

// ---- database channel ---------------------------------------------------------------------

TEST(DesktopDbTest, KeyedOpenStatementsAndClose) {
  TempDir dir;
  DesktopDb db(dir.path());
  const std::string path = dir / "a.db";
  auto opened = wait(db.call("openDatabase", args({{"path", path}, {"password", "x'0123'"}})));
  const auto id = opened.get("id")->asInt().value();
  EXPECT_EQ(db.openIds(), std::set<std::int64_t>{id});
  wait(db.call("execute", args({{"id", id}, {"sql", "CREATE TABLE t (a INTEGER, b TEXT, c BLOB)"}})));
  codec::List values{codec::Value(std::int64_t(7)), codec::Value("it's"), codec::Value(codec::Bytes{1, 2})};
  auto rowId = wait(db.call("insert", args({{"id", id}, {"sql", "INSERT INTO t VALUES (?, ?, ?)"},
                                            {"arguments", codec::Value(values)}})));
  EXPECT_EQ(rowId.asInt(), 1);
  auto rows = wait(db.call("query", args({{"id", id}, {"sql", "SELECT a, b, c FROM t"}})));
  ASSERT_EQ(rows.get("rows")->asList()->size(), 1u);
  EXPECT_EQ(*rows.get("rows")->asList()->at(0).asList(), values);
  auto changed = wait(db.call("update", args({{"id", id}, {"sql", "UPDATE t SET a = a + 1"}})));
  EXPECT_EQ(changed.asInt(), 1);
  wait(db.call("closeDatabase", args({{"id", id}})));
  EXPECT_TRUE(db.openIds().empty());
  EXPECT_EQ(sqliteError(db, "query", args({{"id", id}, {"sql", "SELECT 1"}})), "database_closed");
  // Unknown ids remove nothing.
  wait(db.call("closeDatabase", args({{"id", std::int64_t(99)}})));
  // The file on disk is not a plain SQLite file.
  auto head = rawRead(path);
  ASSERT_GE(head.size(), 16u);
  EXPECT_NE(std::string(head.begin(), head.begin() + 15), "SQLite format 3");
  EXPECT_EQ(wait(db.call("getDatabasesPath", nullptr)), codec::Value(dir / "databases"));
  EXPECT_EQ(wait(db.call("databaseExists", args({{"path", path}}))), codec::Value(true));
  wait(db.call("deleteDatabase", args({{"path", path}})));
  EXPECT_FALSE(rawExists(path));
}

TEST(DesktopDbTest, RefusedOpensRecordNothing) {
  TempDir dir;
  DesktopDb db(dir.path());
  const std::string path = dir / "k.db";
  EXPECT_EQ(sqliteError(db, "openDatabase", args({{"path", path}})), "NoCipherError: no key");
  EXPECT_EQ(sqliteError(db, "openDatabase", args({{"path", path}, {"password", ""}})), "NoCipherError: no key");
  EXPECT_TRUE(db.openIds().empty());

  auto opened = wait(db.call("openDatabase", args({{"path", path}, {"password", "right key"}})));
  const auto id = opened.get("id")->asInt().value();
  wait(db.call("execute", args({{"id", id}, {"sql", "CREATE TABLE t (a)"}})));
  wait(db.call("closeDatabase", args({{"id", id}})));
  const auto msg = sqliteError(db, "openDatabase", args({{"path", path}, {"password", "wrong key"}}));
  EXPECT_NE(msg.find("not a database"), std::string::npos) << msg;
  EXPECT_TRUE(db.openIds().empty());

  // A plain SQLite file is refused.
  const std::string plain = dir / "plain.db";
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(plain.c_str(), &h), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(h, "CREATE TABLE p (a); INSERT INTO p VALUES (1);", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(h);
  EXPECT_NE(sqliteError(db, "openDatabase", args({{"path", plain}, {"password", "any key"}})), "no error");
  EXPECT_TRUE(db.openIds().empty());
}

TEST(DesktopDbTest, CloseAllEmptiesTheIds) {
  TempDir dir;
  DesktopDb db(dir.path());
  for (const char* n : {"a.db", "b.db"}) wait(db.call("openDatabase", args({{"path", dir / n}, {"password", "k"}})));
  EXPECT_EQ(db.openIds().size(), 2u);
  wait(db.closeAll());
  EXPECT_TRUE(db.openIds().empty());
}

// ---- save --------------------------------------------------------------------------------

struct SaveTest : ::testing::Test {
  TempDir dir;
  DesktopSave saver;
  std::optional<std::string> choice;
  std::vector<std::string> asked;
  void SetUp() override {
    saver.dialog = [this](std::string name) -> rt::Task<std::optional<std::string>> {
      asked.push_back(name);
      co_return choice;
    };
  }
  std::string state(const codec::Value& v) { return v.text("state"); }
};

TEST_F(SaveTest, CopiesWholeBesideAndKeepsAUserPartFile) {
  const auto bytes = testing::pattern(3 * 1024 * 1024 + 17);
  rawWrite(dir / "src.bin", bytes);
  rt::plainFileSystem()->directory(dir / "out")->create();
  rawWrite(dir / "out/copy.bin.part", {'m', 'i', 'n', 'e'});
  choice = dir / "out/copy.bin";
  auto result = wait(saver.save(dir / "src.bin", "/some/folder/copy.bin"));
  EXPECT_EQ(state(result), "saved");
  EXPECT_EQ(result.text("where"), "out");
  EXPECT_EQ(asked, std::vector<std::string>{"copy.bin"});
  EXPECT_EQ(rawRead(dir / "out/copy.bin"), bytes);
  EXPECT_EQ(rawRead(dir / "out/copy.bin.part"), (std::vector<std::uint8_t>{'m', 'i', 'n', 'e'}));
  auto left = rt::plainFileSystem()->directory(dir / "out")->list();
  EXPECT_EQ(left.size(), 2u);
  EXPECT_EQ(saver.stage(), "idle");
  EXPECT_EQ(saver.copied(), static_cast<std::int64_t>(bytes.size()));
}

TEST_F(SaveTest, CancelledSameFileAndBusySavesLeaveNoPart) {
  rawWrite(dir / "src.bin", {1, 2, 3});
  choice.reset();
  EXPECT_EQ(state(wait(saver.save(dir / "src.bin", "x"))), "cancelled");
  EXPECT_EQ(wait(saver.saveAs(dir / "src.bin", "x")), "kept");
  choice = dir / "./src.bin";
  EXPECT_EQ(state(wait(saver.save(dir / "src.bin", "x"))), "failed");
  EXPECT_EQ(rawRead(dir / "src.bin"), (std::vector<std::uint8_t>{1, 2, 3}));
  choice = dir / "t.bin";
  EXPECT_EQ(state(wait(saver.save(dir / "missing.bin", "x"))), "failed");
  EXPECT_EQ(rt::plainFileSystem()->directory(dir.path())->list().size(), 1u);
  // A second save while the dialog of the first is open fails at once.
  rt::Completer<std::optional<std::string>> open;
  saver.dialog = [&](std::string) { return open.task(); };
  auto first = saver.save(dir / "src.bin", "x");
  EXPECT_EQ(state(wait(saver.save(dir / "src.bin", "y"))), "failed");
  EXPECT_EQ(wait(saver.pickTo("y")), std::nullopt);
  open.complete(dir / "t.bin");
  EXPECT_EQ(state(wait(first)), "saved");
}

TEST_F(SaveTest, CancelDuringACopyKeepsTheOldTarget) {
  rawWrite(dir / "src.bin", testing::pattern(4 * 1024 * 1024));
  rawWrite(dir / "t.bin", {9, 9});
  choice = dir / "t.bin";
  auto saving = saver.save(dir / "src.bin", "t.bin");
  ASSERT_TRUE(rt::pumpUntil([&] { return saver.copied() > 0; }, std::chrono::seconds(10)));
  EXPECT_EQ(saver.state().text("stage"), "copying");
  saver.cancel();
  EXPECT_EQ(state(wait(saving)), "cancelled");
  EXPECT_EQ(rawRead(dir / "t.bin"), (std::vector<std::uint8_t>{9, 9}));
  EXPECT_EQ(rt::plainFileSystem()->directory(dir.path())->list().size(), 2u);
}

TEST_F(SaveTest, BytesAndWritersAndFullDisks) {
  choice = dir / "pic.png";
  EXPECT_EQ(wait(saver.saveBytes({1, 2, 3, 4}, "pic.png")), "saved");
  EXPECT_EQ(rawRead(dir / "pic.png"), (std::vector<std::uint8_t>{1, 2, 3, 4}));
  auto fullWriter = [](std::string path) -> rt::Task<bool> {
    throw rt::FileSystemError("write failed", path, 28);
    co_return false;
  };
  EXPECT_EQ(wait(saver.writeTo(dir / "w.bin", fullWriter)), "full");
  EXPECT_EQ(wait(saver.saveWith("w.bin", fullWriter)), "failed");
  auto falseWriter = [](std::string path) -> rt::Task<bool> {
    rt::plainFileSystem()->file(path)->writeAsString("half");
    co_return false;
  };
  EXPECT_EQ(wait(saver.writeTo(dir / "w.bin", falseWriter)), "failed");
  EXPECT_FALSE(rawExists(dir / "w.bin"));
  EXPECT_FALSE(rawExists(dir / "w.bin.part"));
  EXPECT_TRUE(isDiskFull(std::make_exception_ptr(rt::FileSystemError("x", "y", 28))));
  EXPECT_FALSE(isDiskFull(std::make_exception_ptr(rt::FileSystemError("x", "y", 5))));
}

// A disk that really fills: a tmpfs of 64 KiB (skipped where mounting is not allowed).
TEST_F(SaveTest, ARealFullDiskSaysFullLeavesNoPartAndKeepsTheOldTarget) {
  const std::string small = dir / "small";
  rt::plainFileSystem()->directory(small)->create();
  if (::mount("tmpfs", small.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here";
  }
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{small};
  rawWrite(small + "/t.bin", {7, 7, 7});
  rawWrite(dir / "big.bin", testing::pattern(256 * 1024));
  choice = small + "/t.bin";
  EXPECT_EQ(state(wait(saver.save(dir / "big.bin", "t.bin"))), "full");
  EXPECT_EQ(rawRead(small + "/t.bin"), (std::vector<std::uint8_t>{7, 7, 7}));
  EXPECT_EQ(rt::plainFileSystem()->directory(small)->list().size(), 1u) << "no part file stays";
  // A writer that fills the disk: "full" from writeTo, only "failed" from saveBytes.
  auto bigWriter = [](std::string path) -> rt::Task<bool> {
    rt::file(path)->writeAsBytes(testing::pattern(256 * 1024), rt::FileMode::writeOnly, true);
    co_return true;
  };
  EXPECT_EQ(wait(saver.writeTo(small + "/w.bin", bigWriter)), "full");
  choice = small + "/b.bin";
  EXPECT_EQ(wait(saver.saveBytes(testing::pattern(256 * 1024), "b.bin")), "failed");
  EXPECT_EQ(rt::plainFileSystem()->directory(small)->list().size(), 1u);
  EXPECT_EQ(saver.stage(), "idle");
}

// ---- wipe --------------------------------------------------------------------------------

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(DesktopWipeTest, ClearWithoutVaultClearsOnlyWhatThisProgramMade) {
  TempDir dir, elsewhere;
  const std::string data = dir / "velmo";
  auto fs = rt::plainFileSystem();
  for (const char* d : {"", "/docs/media", "/tmp", "/keep-me"}) fs->directory(data + d)->create(true);
  rawWrite(data + "/lock", {});
  rawWrite(data + "/trace.txt", {'t'});
  rawWrite(data + "/crash.dmp", {7, 7});
  rawWrite(data + "/docs/media/a.jpg", {1, 2, 3});
  rawWrite(data + "/docs/k2.db", {5});
  rawWrite(data + "/docs/lock", {1});
  rawWrite(data + "/keep-me/mine.txt", {4});
  rawWrite(data + "/notes.txt", {4});
  rawWrite(elsewhere / "outside.txt", {8});
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), (data + "/docs/link").c_str()), 0);
  // A second name of the media file shows whether it was zero-filled.
  ASSERT_EQ(::link((data + "/docs/media/a.jpg").c_str(), (elsewhere / "seen.jpg").c_str()), 0);
  ASSERT_EQ(::link((data + "/docs/k2.db").c_str(), (elsewhere / "seen.db").c_str()), 0);

  auto cleared = clearWithoutVault(data);
  EXPECT_TRUE(cleared.cleared);
  EXPECT_EQ(cleared.unknown, (std::vector<std::string>{"keep-me", "notes.txt"}));
  EXPECT_EQ(rawRead(elsewhere / "seen.jpg"), (std::vector<std::uint8_t>{0, 0, 0}));
  EXPECT_EQ(rawRead(elsewhere / "seen.db"), (std::vector<std::uint8_t>{5}));
  EXPECT_EQ(rawRead(elsewhere / "outside.txt"), (std::vector<std::uint8_t>{8}));
  EXPECT_EQ(sorted(leftIn(data, {})), (std::vector<std::string>{"keep-me", "keep-me/mine.txt", "lock", "notes.txt",
                                                                 "trace.txt"}));
}

TEST(DesktopWipeTest, NothingIsClearedBesideAVaultOrWithOnlyKeptNames) {
  TempDir dir;
  auto fs = rt::plainFileSystem();
  rawWrite(dir / "lock", {});
  rawWrite(dir / "trace.txt", {'t'});
  auto r = clearWithoutVault(dir.path());
  EXPECT_FALSE(r.cleared);
  EXPECT_TRUE(r.unknown.empty());
  fs->directory(dir / "docs")->create();
  rawWrite(dir / "docs/x", {1});
  rawWrite(dir / "vault.kv.new", {1});
  EXPECT_FALSE(clearWithoutVault(dir.path()).cleared);
  EXPECT_EQ(rawRead(dir / "docs/x"), (std::vector<std::uint8_t>{1}));
}

TEST(DesktopWipeTest, TheWipeClearsEverythingAndTheFolder) {
  TempDir dir, elsewhere;
  const std::string data = dir / "velmo";
  rt::plainFileSystem()->directory(data + "/docs/tor")->create(true);
  rawWrite(data + "/lock", {});
  rawWrite(data + "/docs/tor/state", {1});
  rawWrite(elsewhere / "x", {1});
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), (data + "/away").c_str()), 0);
  EXPECT_EQ(leftIn(data, {"lock"}), (std::vector<std::string>{"away", "docs", "docs/tor", "docs/tor/state"}));
  EXPECT_TRUE(clearDataDir(data, {}, 0).empty());
  EXPECT_FALSE(rawExists(data));
  EXPECT_TRUE(rawExists(elsewhere / "x"));
  EXPECT_TRUE(leftIn(data, {}).empty());
}

TEST(DesktopWipeTest, ClearFolderKeepsTheEngineTorState) {
  TempDir dir;
  auto fs = rt::plainFileSystem();
  fs->directory(dir / "engine/tor/keys")->create(true);
  fs->directory(dir / "other")->create(true);
  rawWrite(dir / "engine/tor/keys/k", {1});
  rawWrite(dir / "engine/torrc", {2});
  rawWrite(dir / "other/f", {3});
  clearFolder(dir.path(), {"engine/tor"});
  EXPECT_TRUE(rawExists(dir / "engine/tor/keys/k"));
  EXPECT_FALSE(rawExists(dir / "engine/torrc"));
  EXPECT_FALSE(rawExists(dir / "other/f"));
  EXPECT_TRUE(rawExists(dir / "other"));
}

TEST(DesktopWipeTest, CrashDumpsDoNotStay) {
  TempDir dir, elsewhere;
  rawWrite(dir / "crash.dmp", {1, 2});
  ASSERT_EQ(::link((dir / "crash.dmp").c_str(), (elsewhere / "seen").c_str()), 0);
  dropCrashDump(dir.path());
  EXPECT_FALSE(rawExists(dir / "crash.dmp"));
  EXPECT_EQ(rawRead(elsewhere / "seen"), (std::vector<std::uint8_t>{0, 0}));
}

}  // namespace
}  // namespace velmo::desktop

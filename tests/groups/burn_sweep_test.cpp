// The burn sweep over real databases: a disappearing text leaves the sender's
// and the reader's database with its file once its clock ran out, and not
// before the reader saw it; the open vault and the account's own database are
// swept too (a vault that went away meanwhile is no failure, a broken one that
// is still there is), the blocked ids of both databases start waiting clocks,
// and the full sweep takes the stray poll votes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/db/chat_files.h"
#include "groups/burn_sweep.h"
#include "runtime/files.h"
#include "tests/app/db/db_fixture.h"

namespace velmo::groups {
namespace {

using db::test::run;
using db::test::errorOf;
using db::nowMs;

class BurnSweepTest : public db::test::DbTest {
 protected:
  // A database of a container with a key of its own (everyday, quiet).
  DbPtr ownKeyDb(const db::WremContainer& c) {
    auto d = std::make_shared<db::WremDb>(c);
    dbs_.push_back(d);
    return d;
  }
  // A file of the container's media folder, as a chat row names it.
  std::string mediaFile(const db::WremContainer& c, const std::string& name) {
    const std::string dir = c.madeFolder(db::kMediaArea);
    const std::string path = rt::joinPath(dir, name);
    rt::plainFileSystem()->file(path)->writeAsString("picture bytes");
    return path;
  }
  static bool exists(const std::string& path) {
    return rt::plainFileSystem()->typeOf(path, false) == rt::EntityType::file;
  }
  static std::int64_t num(const DbPtr& d, const std::string& sql, const db::Args& a = {}) {
    auto conn = run(d->open());
    auto rows = run(conn->query(sql, a));
    return rows.empty() ? -1 : rows[0].columns()[0].second.intOr(-1);
  }
  static std::int64_t rowsOf(const DbPtr& d, const std::string& uid) {
    db::Args a{uid};
    return num(d, "SELECT COUNT(*) FROM messages WHERE msg_uid = ?", a);
  }
  static BurnSweep sweepOf(DbPtr every, std::vector<std::string>* gone = nullptr) {
    BurnSweepPorts p;
    p.everyday = [every] { return every; };
    p.vault = [] { return DbPtr(); };
    p.account = [every] { return every; };
    p.gone = [gone](const std::string& uid) {
      if (gone) gone->push_back(uid);
    };
    return BurnSweep(p);
  }
};

TEST_F(BurnSweepTest, AReadDisappearingTextLeavesBothDatabasesWithItsFilesAfterItsTime) {
  auto sender = ownKeyDb(db::WremContainer::everyday());
  auto reader = ownKeyDb(db::WremContainer::quiet());
  run(sender->upsertContact("reader", "r.onion", "", 1));
  run(reader->upsertContact("sender", "s.onion", "", 1));
  const std::string sentFile = mediaFile(db::WremContainer::everyday(), "shot.jpg");
  const std::string gotFile = mediaFile(db::WremContainer::quiet(), "shot.jpg");

  // The sender's row is sent with a 5 s burn time; its clock starts once it went out.
  db::SaveMessage out;
  out.burnSecs = 5;
  out.mediaPath = sentFile;
  run(sender->saveMessage("reader", "out", "see you", std::string("u1"), nowMs(), out));
  run(sender->lightBurn("u1"));
  // The reader's copy waits for its reader.
  db::SaveMessage in;
  in.burnSecs = 5;
  in.sentAt = nowMs();
  in.mediaPath = gotFile;
  run(reader->saveMessage("sender", "in", "see you", std::string("u1"), nowMs(), in));

  std::vector<std::string> goneAtReader;
  BurnSweep atSender = sweepOf(sender);
  BurnSweep atReader = sweepOf(reader, &goneAtReader);
  clock_->advance(6'000);
  // Unread, the reader's copy stays however long the sender's clock ran.
  EXPECT_EQ(run(atSender.sweepBurns(false)), 1);
  EXPECT_EQ(run(atReader.sweepBurns(false)), 0);
  EXPECT_EQ(rowsOf(reader, "u1"), 1);
  EXPECT_TRUE(exists(gotFile));

  // Read on screen: the clock starts and the sweep after its time takes row and file.
  auto lit = run(reader->lightReadBurns({"u1"}));
  ASSERT_EQ(lit.count("u1"), 1u);
  clock_->advance(4'999);
  EXPECT_EQ(run(atReader.sweepBurns(false)), 0);
  EXPECT_EQ(rowsOf(reader, "u1"), 1);
  clock_->advance(2);
  EXPECT_EQ(run(atReader.sweepBurns(false)), 1);

  for (const auto& [d, file] : {std::pair{sender, sentFile}, std::pair{reader, gotFile}}) {
    EXPECT_EQ(rowsOf(d, "u1"), 0);
    EXPECT_FALSE(exists(file)) << file;
    EXPECT_NE(std::find(shredder_->paths.begin(), shredder_->paths.end(), file), shredder_->paths.end()) << file;
  }
  EXPECT_EQ(goneAtReader, (std::vector<std::string>{"u1"}));  // its notification goes with it
}

TEST_F(BurnSweepTest, TheVaultAndTheAccountDatabaseAreSweptAndTheirFailuresJudged) {
  auto every = ownKeyDb(db::WremContainer::everyday());
  auto vault = freshDb(db::WremContainer::vault());
  auto quiet = ownKeyDb(db::WremContainer::quiet());
  auto burnt = [&](const DbPtr& d, const std::string& uid) {
    db::SaveMessage o;
    o.burnSecs = 1;
    o.burnAt = nowMs() - 1;
    run(d->upsertContact("p", "", "", 1));
    run(d->saveMessage("p", "out", "gone", uid, nowMs(), o));
  };
  burnt(every, "e1");
  burnt(vault, "v1");
  burnt(quiet, "q1");
  run(quiet->close());  // the account's database is not open

  DbPtr vaultNow = vault;
  DbPtr accountNow = quiet;
  BurnSweepPorts p;
  p.everyday = [every] { return every; };
  p.vault = [&] { return vaultNow; };
  p.account = [&] { return accountNow; };
  BurnSweep sweep(p);
  EXPECT_EQ(run(sweep.sweepBurns(false)), 2);
  EXPECT_EQ(rowsOf(every, "e1"), 0);
  EXPECT_EQ(rowsOf(vault, "v1"), 0);
  EXPECT_FALSE(quiet->isOpen());  // left shut, not opened by the sweep
  EXPECT_EQ(rowsOf(quiet, "q1"), 1);  // (opened here to look)
  EXPECT_EQ(run(sweep.sweepBurns(false)), 1);

  // A vault that cannot be read fails the sweep while it is the vault in use...
  auto broken = freshDb(db::WremContainer::decoyVault());
  {
    auto conn = run(broken->open());
    run(conn->execute("DROP TABLE messages"));  // its sweep fails
  }
  vaultNow = broken;
  EXPECT_NE(errorOf(sweep.sweepBurns(false)), "");
  // ...and is no failure once the vault closed meanwhile.
  int asked = 0;
  p.vault = [&]() -> DbPtr { return asked++ == 0 ? broken : nullptr; };
  BurnSweep closing(p);
  burnt(every, "e2");
  EXPECT_EQ(run(closing.sweepBurns(false)), 1);
  EXPECT_EQ(rowsOf(every, "e2"), 0);
}

TEST_F(BurnSweepTest, BlockedIdsOfBothDatabasesStartWaitingClocksAndTheFullSweepTakesStrayVotes) {
  auto every = ownKeyDb(db::WremContainer::everyday());
  auto vault = freshDb(db::WremContainer::vault());
  run(every->upsertContact("x", "", "", 1));
  run(vault->upsertContact("x", "", "", 1));
  run(vault->open());
  {
    auto conn = run(vault->open());
    run(conn->execute("UPDATE contacts SET blocked = 1 WHERE wrem_id = 'x'"));
  }
  db::SaveMessage in;
  in.burnSecs = 30;
  in.sentAt = nowMs();
  run(every->saveMessage("x", "in", "unread", std::string("w1"), nowMs(), in));
  // A vote older than an hour for a poll that no message carries.
  {
    auto conn = run(every->open());
    db::Args a{nowMs() - 3'700'000};
    run(conn->execute("INSERT INTO poll_votes (poll_uid, voter, choices, seq, at) VALUES ('nopoll', 'x', '[0]', 1, ?)",
                      a));
  }
  BurnSweepPorts p;
  p.everyday = [every] { return every; };
  p.vault = [vault] { return vault; };
  p.account = [every] { return every; };
  BurnSweep sweep(p);
  EXPECT_EQ(run(sweep.sweepBurns(false)), 0);
  // Blocked in the vault only: the everyday copy's clock starts now, unread.
  EXPECT_EQ(num(every, "SELECT burn_at FROM messages WHERE msg_uid = 'w1'"), nowMs() + 30'000);
  EXPECT_EQ(num(every, "SELECT COUNT(*) FROM poll_votes"), 1);
  EXPECT_EQ(run(sweep.sweepBurns(true)), 0);
  EXPECT_EQ(num(every, "SELECT COUNT(*) FROM poll_votes"), 0);
}

}  // namespace
}  // namespace velmo::groups

// The device-link cuts of a restore and the verified mark, on a real database file.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "app/db/restore_rows.h"
#include "app/db/sql.h"
#include "contacts/contact_status.h"
#include "contacts/restore_follow.h"
#include "runtime/clock.h"
#include "runtime/loop.h"

namespace velmo::contacts::intro_test {
namespace {

template <class T>
auto runCut(const rt::Task<T>& t) {
  return rt::waitFor(t, std::chrono::seconds(30));
}

class IntroDbFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("velmo-intro-db-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    if (db_) runCut(db_->close());
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  db::Database& open(const std::string& schema) {
    db::OpenOptions o;
    o.path = (dir_ / "cut.db").string();
    o.key = rt::SecureString("x'" + std::string(64, '3') + "'");
    o.version = 1;
    o.onCreate = [schema](db::Transaction& t) -> rt::Task<void> { return t.execute(schema); };
    db_ = runCut(db::openDatabase(std::move(o)));
    return *db_;
  }
  std::int64_t count(const std::string& sql) {
    auto rows = runCut(db_->query(sql));
    return rows[0].columns()[0].second.intOr(-1);
  }

  rt::ScopedVirtualClock clock_{1'750'000'000'000};
  std::filesystem::path dir_;
  db::Db db_;
};

const char* kFullSchema =
    "CREATE TABLE sessions (peer TEXT, device_id INTEGER);"
    "CREATE TABLE pairs (peer TEXT, their_device INTEGER, my_device INTEGER);"
    "CREATE TABLE own_devices (id TEXT); CREATE TABLE dev_out (id TEXT); CREATE TABLE own_notes_out (id TEXT);"
    "CREATE TABLE dev_lists (ident TEXT, owner TEXT);"
    "CREATE TABLE dev_marks (ident TEXT, peer TEXT, kind TEXT, key TEXT, at INTEGER, PRIMARY KEY (ident, peer, kind));"
    "CREATE TABLE signal_meta (k TEXT PRIMARY KEY, v TEXT);"
    "CREATE TABLE vault_meta (k TEXT PRIMARY KEY, v TEXT);"
    "INSERT INTO sessions VALUES ('a', 1), ('a', 2), ('b', 3);"
    "INSERT INTO pairs VALUES ('a', 1, 1), ('a', 2, 1), ('b', 1, 4);"
    "INSERT INTO own_devices VALUES ('d2'); INSERT INTO dev_out VALUES ('x'); INSERT INTO own_notes_out VALUES ('n');"
    "INSERT INTO dev_lists VALUES ('0', 'alice'), ('0', 'bob'), ('0', 'me');"
    "INSERT INTO dev_marks VALUES ('0', 'carol', 'seen', 'k', 1);";

TEST_F(IntroDbFileTest, LinksToOtherDevicesGoAndEveryListIsCheckedAgain) {
  open(kFullSchema);
  runCut(db::restoreCutsLinkedDevicesIn(*db_));
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE device_id = 1"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pairs"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM own_devices") + count("SELECT COUNT(*) FROM dev_out") +
                count("SELECT COUNT(*) FROM own_notes_out"),
            0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM dev_marks"), 2) << "the old marks go; one stale mark per contact's list";
  EXPECT_EQ(count("SELECT COUNT(*) FROM dev_marks WHERE kind = 'stale_list' AND peer IN ('alice', 'bob')"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM signal_meta WHERE k = 'own_restore_owed' AND v = '1'"), 1);
}

TEST_F(IntroDbFileTest, NoOwnListOwesNoRenewalAndMissingTablesAreSkipped) {
  open("CREATE TABLE dev_lists (ident TEXT, owner TEXT); CREATE TABLE signal_meta (k TEXT PRIMARY KEY, v TEXT);"
       "INSERT INTO dev_lists VALUES ('0', 'alice');");
  runCut(db::restoreCutsLinkedDevicesIn(*db_));
  EXPECT_EQ(count("SELECT COUNT(*) FROM signal_meta"), 0);
}

TEST_F(IntroDbFileTest, TheVaultIsCutOncePerRestore) {
  open(kFullSchema);
  VaultRestoreCuts cuts;
  EXPECT_TRUE(runCut(cuts.cutVaultDevices(db_, 1234)));
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM signal_meta"), 0) << "the vault never owes the own list's renewal";
  runCut(db_->execute("INSERT INTO sessions VALUES ('c', 5)"));
  EXPECT_FALSE(runCut(cuts.cutVaultDevices(db_, 1234)));
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 2) << "the same cut twice cuts once";
  EXPECT_TRUE(runCut(cuts.cutVaultDevices(db_, 5678)));
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 1);
  // A vault made after a restore is never cut for it.
  runCut(db::vaultMadeAfterRestore(*db_, 9999));
  EXPECT_FALSE(runCut(cuts.cutVaultDevices(db_, 9999)));
}

const char* kContactsSchema =
    "CREATE TABLE contacts (wrem_id TEXT PRIMARY KEY, xpub TEXT, peer_bundle TEXT, verified INTEGER DEFAULT 0, "
    "verified_key TEXT, key_changed INTEGER DEFAULT 0);"
    "CREATE TABLE peer_identities (address TEXT, ident INTEGER, identity_key BLOB);"
    "INSERT INTO contacts (wrem_id, verified, verified_key, key_changed) VALUES ('p', 1, 'old', 1);";

TEST_F(IntroDbFileTest, TheMarkOnTheRowsAndItsUndo) {
  open(kContactsSchema);
  const std::string k1 = "05" + std::string(64, 'a');
  const std::string k2 = "05" + std::string(64, 'b');
  struct Case {
    const char* what;
    std::vector<std::string> answers;  // the key source's answers in turn
    bool result;
    std::int64_t verified;
    std::string verifiedKey;
    std::int64_t keyChanged;
  } cases[] = {
      {"the key stays", {k1, k1}, true, 1, k1, 0},
      {"the key moved", {k1, k2}, false, 0, k1, 1},
      {"the key could not be read again", {k1, "unread"}, false, 1, "old", 1},
  };
  for (const auto& c : cases) {
    runCut(db_->execute("UPDATE contacts SET verified = 1, verified_key = 'old', key_changed = 1"));
    auto turn = std::make_shared<std::size_t>(0);
    const auto answers = c.answers;
    db::IdentitySource source = [turn, answers](const std::string&) {
      const std::string a = answers[std::min(*turn, answers.size() - 1)];
      ++*turn;
      return rt::ready(std::optional<std::string>(a));
    };
    ExecutorVerifiedRows rows(*db_, &source);
    EXPECT_EQ(runCut(markVerified(rows, "p", true, " " + k1 + " ")), c.result) << c.what;
    auto got = runCut(db_->query("SELECT verified, verified_key, key_changed FROM contacts"));
    EXPECT_EQ(got[0]["verified"].intOr(-1), c.verified) << c.what;
    EXPECT_EQ(got[0]["verified_key"].asText().value_or(""), c.verifiedKey) << c.what;
    EXPECT_EQ(got[0]["key_changed"].intOr(-1), c.keyChanged) << c.what;
  }
  // Clearing leaves a key change shown.
  ExecutorVerifiedRows plain(*db_, nullptr);
  EXPECT_TRUE(runCut(markVerified(plain, "p", false, "")));
  auto got = runCut(db_->query("SELECT verified, verified_key, key_changed FROM contacts"));
  EXPECT_EQ(got[0]["verified"].intOr(-1), 0);
  EXPECT_FALSE(got[0]["verified_key"].asText());
  EXPECT_EQ(got[0]["key_changed"].intOr(-1), 1);
  EXPECT_TRUE(runCut(markVerified(plain, "nobody", false, "")));
}

TEST_F(IntroDbFileTest, OlderContactsAreThoseWithoutCapabilities) {
  open("CREATE TABLE contacts (wrem_id TEXT PRIMARY KEY, nickname TEXT, caps TEXT, accepted INTEGER, blocked INTEGER);"
       "INSERT INTO contacts VALUES ('amber-fox-lake', '  Ada ', NULL, 1, 0), ('blue-owl-hill', '', ' ', 1, 0),"
       "('cold-elk-bay', 'Cy', 'v2', 1, 0), ('dark-yak-den', 'Di', NULL, 0, 0), ('east-ant-cove', 'Ed', '', 1, 1),"
       "('fair-bee-glen', NULL, NULL, 1, 0);");
  const auto older = runCut(db::olderContacts(*db_));
  EXPECT_EQ(older, (std::vector<std::pair<std::string, std::string>>{
                       {"amber-fox-lake", "Ada"}, {"blue-owl-hill", "blue-owl-hill"}, {"fair-bee-glen", "fair-bee-glen"}}));
}

}  // namespace
}  // namespace velmo::contacts::intro_test

// The computer lock: the real lock changes the vault and tells its listeners;
// the decoy's lock rehearses, keeps its outcome in the note and never touches
// the vault file.
#include <gtest/gtest.h>

#include "desktop/computer_lock.h"
#include "lock_util.h"
#include "runtime/notifier.h"

namespace velmo::locktest {
namespace {

const char* kDecoyPass = "a decoy passphrase of words";

class ComputerLockTest : public VaultFixture {
 protected:
  std::unique_ptr<DesktopVault> v;
  std::unique_ptr<DesktopComputerLock> lock;
  int told = 0;
  rt::ListenerHandle handle;
  std::vector<std::string> keptNotes;

  void SetUp() override {
    VaultFixture::SetUp();
    makePassVault();
    v = vault();
    ASSERT_TRUE(wait(v->open(rt::SecureString(kGood), seal)));
    lock = std::make_unique<DesktopComputerLock>(*v, seal);
    handle = rt::listen(*lock, [this] { ++told; });
    decoyNoteKeeper() = [this](std::string json) -> rt::Task<void> {
      keptNotes.push_back(json);
      co_return;
    };
  }
  void TearDown() override {
    decoyNoteKeeper() = nullptr;
    VaultFixture::TearDown();
  }
  static rt::SecureString s(const char* p) { return rt::SecureString(p); }
};

TEST_F(ComputerLockTest, TheDecoyStartsWithTheRealStateAndTheRealPassphrase) {
  EXPECT_TRUE(lock->passphraseOn(true));
  EXPECT_EQ(lock->sealedBy(true), ComputerSeal::passphrase);
  auto decoy = lock->lockFor(true);
  EXPECT_TRUE(decoy->on());
  EXPECT_FALSE(wait(decoy->change(s("not it at all"), s(kDecoyPass))));
  EXPECT_TRUE(keptNotes.empty());
  const auto before = testing::rawRead(path);
  EXPECT_TRUE(wait(decoy->change(s(kGood), s(kDecoyPass))));
  EXPECT_EQ(testing::rawRead(path), before) << "the vault file stays byte for byte";
  ASSERT_EQ(keptNotes.size(), 1u);
  auto note = nlohmann::json::parse(keptNotes[0]);
  EXPECT_EQ(note["on"], true);
  EXPECT_TRUE(note["slot"].is_string());
}

TEST_F(ComputerLockTest, AfterADecoyChangeOnlyTheNewPassphraseIsCurrentInTheDecoy) {
  const auto before = testing::rawRead(path);
  auto decoy = lock->lockFor(true);
  wait(decoy->add(s(kDecoyPass)));
  const int afterAdd = told;
  EXPECT_GE(afterAdd, 1);
  EXPECT_FALSE(wait(decoy->change(s(kGood), s("yet another passphrase"))));
  EXPECT_TRUE(wait(decoy->change(s(kDecoyPass), s("yet another passphrase"))));
  EXPECT_FALSE(wait(decoy->remove(s(kDecoyPass))));
  EXPECT_TRUE(wait(decoy->remove(s("yet another passphrase"))));
  EXPECT_EQ(lock->sealedBy(true), ComputerSeal::keyring);
  EXPECT_FALSE(lock->note().contains("slot"));

  EXPECT_EQ(testing::rawRead(path), before);
  EXPECT_EQ(lock->sealedBy(false), ComputerSeal::passphrase) << "the real view answers as before";
  EXPECT_TRUE(lock->lockFor(false)->on());
  EXPECT_TRUE(wait(v->isPassphrase(s(kGood))));
  EXPECT_FALSE(wait(v->isPassphrase(s(kDecoyPass))));
}

TEST_F(ComputerLockTest, TheRealLockChangesTheVaultAndTellsItsListenersWhateverTheAnswer) {
  auto real = lock->lockFor(false);
  EXPECT_FALSE(wait(real->change(s("not the passphrase"), s(kDecoyPass))));
  EXPECT_EQ(told, 1);
  EXPECT_TRUE(wait(real->change(s(kGood), s(kDecoyPass))));
  EXPECT_EQ(told, 2);
  EXPECT_TRUE(wait(v->isPassphrase(s(kDecoyPass))));
  EXPECT_TRUE(wait(real->remove(s(kDecoyPass))));
  EXPECT_EQ(told, 3);
  EXPECT_FALSE(lock->passphraseOn(false));
  EXPECT_EQ(lock->sealedBy(false), ComputerSeal::keyring);
  EXPECT_TRUE(keptNotes.empty());
}

TEST_F(ComputerLockTest, AFailureReachesTheCallerAndChangesNothing) {
  auto decoy = lock->lockFor(true);
  EXPECT_THROW(wait(decoy->add(s("short"))), std::exception);
  EXPECT_TRUE(lock->note().empty());
  EXPECT_EQ(told, 0);
  auto real = lock->lockFor(false);
  EXPECT_THROW(wait(real->add(s("short"))), std::exception);
  EXPECT_EQ(told, 0);
}

TEST_F(ComputerLockTest, TheNoteIsReadWholeOrNotAtAll) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, false}, {"[1, 2]", false}, {"not json", false}, {"\"text\"", false},
      {R"({"on": false})", true},
  };
  for (const auto& [text, kept] : cases) {
    SCOPED_TRACE(text.value_or("none"));
    lock->decoyNoteRead(text);
    EXPECT_EQ(lock->note().empty(), !kept);
    EXPECT_EQ(lock->passphraseOn(true), !kept) << "an empty note shows the real state";
  }
  EXPECT_EQ(told, 5);
}

TEST_F(ComputerLockTest, ASlotThatIsNotBase64FailsTheDecoyChange) {
  lock->decoyNoteRead(R"({"on": true, "slot": "%%%"})");
  auto decoy = lock->lockFor(true);
  EXPECT_THROW(wait(decoy->change(s(kGood), s(kDecoyPass))), std::exception);
  EXPECT_THROW(wait(decoy->remove(s(kGood))), std::exception);
}

TEST_F(ComputerLockTest, TheBackupCardIsNeverDue) {
  for (bool decoy : {false, true}) {
    EXPECT_FALSE(lock->backupWise(decoy));
    EXPECT_FALSE(lock->backupCardDue(decoy));
  }
  wait(lock->backupCardSeen(true));
  EXPECT_EQ(lock->note()["seen"], true);
  wait(lock->backupCardSeen(false));
  EXPECT_EQ(v->read(kBackupCardEntry)->view(), "1");
  EXPECT_FALSE(lock->backupCardDue(false));
}

}  // namespace
}  // namespace velmo::locktest

// The lock screen's state: the views it starts in, the checks of a new
// passphrase, wrong passphrases, the keyring's answers and failures.
#include <gtest/gtest.h>

#include <algorithm>

#include "desktop/lock_screen.h"
#include "l10n/l10n.h"
#include "lock_util.h"

namespace velmo::locktest {
namespace {

class LockStateTest : public VaultFixture {
 protected:
  std::unique_ptr<DesktopVault> v;
  int opened = 0;
  std::shared_ptr<DesktopLockState> state;

  void startScreen() {
    if (!v) v = vault();
    state = std::make_shared<DesktopLockState>(*v, [this] { ++opened; }, seal);
    state->start();
    rt::drainPosted();
  }
  bool has(const std::string& line) {
    auto t = traced();
    return std::find(t.begin(), t.end(), line) != t.end();
  }
};

TEST_F(LockStateTest, NoVaultAndAWorkingKeyringOffersTheChoice) {
  seal.worksGate.emplace();
  startScreen();
  EXPECT_EQ(state->view, LockView::waiting);
  EXPECT_FALSE(state->spinner()) << "not before 400 ms";
  seal.worksGate->complete();
  ASSERT_TRUE(pumpTill([&] { return state->view != LockView::waiting; }));
  EXPECT_EQ(state->view, LockView::choose);
  EXPECT_FALSE(state->busy);

  wait(state->keepWithAccount());
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(v->isOpen());
  EXPECT_EQ(v->lockKind(), VaultLockKind::system);
  EXPECT_TRUE(has("lock keep with account"));
  EXPECT_TRUE(has("lock kept"));
}

TEST_F(LockStateTest, WithoutAUsableKeyringTheNewPassphraseViewHasNoBack) {
  for (bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "works fails" : "works answers false");
    seal.works_ = false;
    seal.worksThrows = throws;
    v.reset();
    startScreen();
    ASSERT_TRUE(pumpTill([&] { return state->view != LockView::waiting; }));
    EXPECT_EQ(state->view, LockView::newPass);
    EXPECT_FALSE(state->withBack);
    EXPECT_GT(state->focusAsks, 0);
  }
}

TEST_F(LockStateTest, ANewPassphraseIsCheckedForLengthBeforeTheRepeat) {
  seal.works_ = false;
  const std::string twelve = "abcdefghijk\xF0\x9F\x94\x91";  // eleven letters and one key outside the basic plane
  const auto& l = loc::l10n();
  struct Case {
    std::string first, repeat;
    std::optional<std::string> message;  // none: the vault is created
  } cases[] = {
      {"short", "different", l.desktopLockShort(12)},
      {"abcdefghijk", "abcdefghijk", l.desktopLockShort(12)},
      {twelve, "abcdefghijkl", l.desktopLockMismatch()},
      {" " + twelve, twelve, l.desktopLockMismatch()},  // not trimmed
      {twelve, twelve, std::nullopt},
  };
  startScreen();
  ASSERT_TRUE(pumpTill([&] { return state->view == LockView::newPass; }));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first + " / " + c.repeat);
    type(state->pass, c.first);
    type(state->again, c.repeat);
    wait(state->go());
    if (c.message) {
      EXPECT_EQ(state->line, c.message);
      EXPECT_EQ(state->pass.text(), c.first) << "fields stay as typed";
      EXPECT_EQ(state->again.text(), c.repeat);
      EXPECT_FALSE(state->busy);
      EXPECT_EQ(opened, 0);
    } else {
      EXPECT_EQ(opened, 1);
      EXPECT_TRUE(state->busy) << "stays busy so the call is not repeated";
      EXPECT_EQ(state->pass.text(), "");
      EXPECT_EQ(state->again.text(), "");
      EXPECT_EQ(v->lockKind(), VaultLockKind::passphrase);
    }
  }
  wait(state->go());
  EXPECT_EQ(opened, 1) << "a busy screen does nothing";
  EXPECT_TRUE(has("lock create"));
  EXPECT_TRUE(has("lock opened"));
}

TEST_F(LockStateTest, AWrongPassphraseClearsAndRefocusesTheField) {
  makePassVault();
  startScreen();
  EXPECT_EQ(state->view, LockView::pass);

  wait(state->go());  // an empty field does nothing
  EXPECT_FALSE(state->line);
  EXPECT_FALSE(state->busy);

  const int asks = state->focusAsks;
  type(state->pass, "not the passphrase at all");
  const char* where = state->pass.text().data();
  const std::size_t n = state->pass.text().size();
  wait(state->go());
  EXPECT_EQ(state->line, loc::l10n().desktopLockWrong());
  EXPECT_EQ(state->pass.text(), "");
  EXPECT_EQ(std::count(where, where + n, '\0'), long(n)) << "the field's buffer is zero where the text lay";
  EXPECT_EQ(state->focusAsks, asks + 1);
  EXPECT_FALSE(state->busy);
  EXPECT_FALSE(v->isOpen());
  EXPECT_EQ(opened, 0);
  EXPECT_TRUE(has("lock refused"));
  for (const auto& line : traced()) EXPECT_EQ(line.find("not the passphrase"), std::string::npos) << line;

  type(state->pass, kGood);
  wait(state->go());
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(v->isOpen());
  EXPECT_EQ(state->pass.text(), "");
}

TEST_F(LockStateTest, AFileOfAnotherVersionIsADeadEnd) {
  makeOtherVersion();
  startScreen();
  EXPECT_EQ(state->view, LockView::sealed);
  EXPECT_TRUE(state->deadEnd);
  EXPECT_FALSE(state->busy);
  EXPECT_EQ(state->line, loc::l10n().desktopLockOtherVersion());
}

TEST_F(LockStateTest, AKeyringVaultOpensByItselfAndTriesAgainAfterAMissingKey) {
  makeKeyringVault();
  auto kept = seal.items;
  seal.items.clear();
  startScreen();
  EXPECT_EQ(state->view, LockView::sealed);
  ASSERT_TRUE(pumpTill([&] { return !state->busy; }));
  EXPECT_EQ(state->line, loc::l10n().desktopKeyMissing());
  EXPECT_FALSE(state->deadEnd);
  EXPECT_TRUE(has("lock sealed missing"));

  seal.unreachable = true;
  seal.items = kept;
  wait(state->openSealed());
  EXPECT_EQ(state->line, loc::l10n().desktopKeyUnreachable());
  EXPECT_EQ(opened, 0);

  seal.unreachable = false;
  wait(state->openSealed());
  EXPECT_EQ(opened, 1);
  EXPECT_FALSE(state->busy);
  EXPECT_FALSE(state->line);
  EXPECT_TRUE(v->isOpen());
}

TEST_F(LockStateTest, AKeyringThatRefusesTheKeyLeadsToAPassphrase) {
  startScreen();
  ASSERT_TRUE(pumpTill([&] { return state->view == LockView::choose; }));
  seal.refuse = true;
  wait(state->keepWithAccount());
  EXPECT_EQ(state->view, LockView::newPass);
  EXPECT_FALSE(state->withBack);
  EXPECT_EQ(state->line, loc::l10n().desktopLockKeyringRefused());
  EXPECT_FALSE(state->busy);
  EXPECT_EQ(opened, 0);
  EXPECT_TRUE(has("lock seal refused: refused"));
}

TEST_F(LockStateTest, BackEmptiesBothFieldsAndTheMessage) {
  startScreen();
  ASSERT_TRUE(pumpTill([&] { return state->view == LockView::choose; }));
  state->toNewPass();
  EXPECT_EQ(state->view, LockView::newPass);
  EXPECT_TRUE(state->withBack);
  type(state->pass, "short");
  type(state->again, "other");
  wait(state->go());
  ASSERT_TRUE(state->line);
  state->back();
  EXPECT_EQ(state->view, LockView::choose);
  EXPECT_FALSE(state->line);
  EXPECT_EQ(state->pass.text(), "");
  EXPECT_EQ(state->again.text(), "");
}

TEST_F(LockStateTest, AFailedCreationSaysSoAndTheViewCanBeUsedAgain) {
  seal.works_ = false;
  startScreen();
  ASSERT_TRUE(pumpTill([&] { return state->view == LockView::newPass; }));
  disk->fail = true;
  type(state->pass, kGood);
  type(state->again, kGood);
  wait(state->go());
  EXPECT_EQ(state->line, loc::l10n().desktopLockFailed());
  EXPECT_FALSE(state->busy);
  EXPECT_EQ(opened, 0);
  EXPECT_FALSE(v->isOpen());
  bool failLine = false;
  for (const auto& l : traced()) failLine |= l.rfind("lock failed: ", 0) == 0;
  EXPECT_TRUE(failLine);

  disk->fail = false;
  wait(state->go());
  EXPECT_EQ(opened, 1);
}

TEST_F(LockStateTest, AnswersAfterTheScreenHasGoneChangeNothing) {
  makeKeyringVault();
  seal.gate.emplace();
  startScreen();
  state->dispose();
  seal.gate->complete();
  ASSERT_TRUE(pumpTill([&] { return opened == 1; })) << "the vault opened, so the continuation still runs";
  EXPECT_TRUE(state->busy);
  EXPECT_FALSE(state->line);
}

TEST(LockFieldTest, TakingAFieldZeroesItsBufferAndEmptiesIt) {
  ui::SecretEditingController c;
  c.setText("a secret passphrase of some length");
  const char* where = c.text().data();
  const std::size_t n = c.text().size();
  rt::SecureString s = takeField(c);
  EXPECT_EQ(s.view(), "a secret passphrase of some length");
  EXPECT_EQ(c.text(), "");
  EXPECT_EQ(std::count(where, where + n, '\0'), long(n));
  EXPECT_EQ(codePoints("abcdefghijk\xF0\x9F\x94\x91"), 12u);
  EXPECT_EQ(codePoints("\xC3\xA9t\xC3\xA9"), 3u);
}

}  // namespace
}  // namespace velmo::locktest

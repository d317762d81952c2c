// The passphrase page over a scripted lock: its steps, checks, answers and
// failures, and one drawn state view.
#include <gtest/gtest.h>

#include "desktop/pass_screen.h"
#include "l10n/l10n.h"
#include "lock_util.h"
#include "ui/headless.h"

namespace velmo::locktest {
namespace {

class ScriptLock final : public PassphraseLock {
 public:
  bool on_ = true;
  std::optional<bool> works;  // none: the answer waits for `release`
  rt::Completer<void> release;
  std::string currentPass = "the current passphrase";
  enum class Fail { none, seal, other } fail = Fail::none;
  std::vector<std::string> calls;

  bool on() const override { return on_; }
  rt::Task<bool> sealWorks() override {
    if (!works) {
      auto waiting = release.task();
      co_await waiting;
      co_return true;
    }
    co_return *works;
  }
  void failIfAsked() {
    if (fail == Fail::seal) throw SealError(SealFail::refused);
    if (fail == Fail::other) throw std::runtime_error("disk");
  }
  rt::Task<void> add(rt::SecureString p) override {
    calls.push_back("add " + std::string(p.view()));
    failIfAsked();
    on_ = true;
    co_return;
  }
  rt::Task<bool> change(rt::SecureString c, rt::SecureString n) override {
    calls.push_back("change");
    failIfAsked();
    if (c.view() != currentPass) co_return false;
    currentPass = std::string(n.view());
    co_return true;
  }
  rt::Task<bool> remove(rt::SecureString c) override {
    calls.push_back("remove");
    failIfAsked();
    if (c.view() != currentPass) co_return false;
    on_ = false;
    co_return true;
  }
};

class PassScreenTest : public ::testing::Test {
 protected:
  std::shared_ptr<ScriptLock> lock = std::make_shared<ScriptLock>();
  std::shared_ptr<DesktopPassphraseState> page = std::make_shared<DesktopPassphraseState>(lock);
  const loc::AppLocalizations& l = loc::l10n();
  void fill(const std::string& cur, const std::string& fresh, const std::string& again) {
    type(page->current, cur);
    type(page->fresh, fresh);
    type(page->again, again);
  }
};

TEST_F(PassScreenTest, TheProbeDecidesWhetherRemovingIsOffered) {
  lock->works = false;
  wait(page->probe());
  EXPECT_FALSE(page->sealWorks);
  lock->works = true;
  wait(page->probe());
  EXPECT_TRUE(page->sealWorks);
  lock->works = std::nullopt;
  auto fresh = std::make_shared<DesktopPassphraseState>(lock);
  auto probing = fresh->probe();
  fresh->dispose();
  lock->release.complete();
  wait(probing);
  EXPECT_FALSE(fresh->sealWorks) << "an answer after the page closed changes nothing";
}

TEST_F(PassScreenTest, ChecksComeBeforeTheLockIsAsked) {
  struct Case {
    PassForm step;
    std::string cur, fresh, again;
    std::optional<std::string> line;
  } cases[] = {
      {PassForm::add, "", "short", "other", l.desktopLockShort(12)},
      {PassForm::add, "", "long enough passphrase", "other", l.desktopLockMismatch()},
      {PassForm::change, "", "long enough passphrase", "long enough passphrase", std::nullopt},
      {PassForm::remove, "", "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(passFormName(c.step));
    page->open(c.step);
    fill(c.cur, c.fresh, c.again);
    wait(page->submit());
    EXPECT_EQ(page->line, c.line);
    EXPECT_EQ(page->fresh.text(), c.fresh) << "fields stay as typed";
    EXPECT_EQ(page->again.text(), c.again);
    EXPECT_FALSE(page->busy);
  }
  EXPECT_TRUE(lock->calls.empty());
}

TEST_F(PassScreenTest, AWrongCurrentPassphraseClearsOnlyThatField) {
  page->open(PassForm::change);
  fill("wrong", "a new long passphrase", "a new long passphrase");
  wait(page->submit());
  EXPECT_EQ(page->line, l.desktopLockWrong());
  EXPECT_EQ(page->current.text(), "");
  EXPECT_EQ(page->fresh.text(), "a new long passphrase");
  EXPECT_EQ(page->form, PassForm::change);
}

TEST_F(PassScreenTest, ASuccessGoesBackToTheStateViewWithAToast) {
  page->open(PassForm::change);
  fill("the current passphrase", "a new long passphrase", "a new long passphrase");
  wait(page->submit());
  EXPECT_EQ(page->form, PassForm::none);
  EXPECT_EQ(page->toast, l.desktopPassChanged());
  EXPECT_EQ(page->toasts, 1);
  EXPECT_TRUE(page->current.empty() && page->fresh.empty() && page->again.empty());
  EXPECT_EQ(lock->currentPass, "a new long passphrase");

  page->open(PassForm::remove);
  type(page->current, "a new long passphrase");
  wait(page->submit());
  EXPECT_EQ(page->toast, l.desktopPassRemoved());
  EXPECT_FALSE(page->on());
}

TEST_F(PassScreenTest, FailuresAreNamedByTheirKind) {
  const std::pair<ScriptLock::Fail, std::string> cases[] = {
      {ScriptLock::Fail::seal, l.desktopPassStays()},
      {ScriptLock::Fail::other, l.desktopLockFailed()},
  };
  for (const auto& [fail, text] : cases) {
    lock->fail = fail;
    page->open(PassForm::add);
    fill("", "a new long passphrase", "a new long passphrase");
    wait(page->submit());
    EXPECT_EQ(page->line, text);
    EXPECT_EQ(page->form, PassForm::add);
    EXPECT_FALSE(page->busy);
  }
}

TEST_F(PassScreenTest, CancelEmptiesEveryField) {
  page->open(PassForm::change);
  fill("a", "b", "c");
  page->open(PassForm::none);
  EXPECT_TRUE(page->current.empty() && page->fresh.empty() && page->again.empty());
  EXPECT_FALSE(page->line);
}

TEST_F(PassScreenTest, TheStateViewShowsRemoveOnceTheKeyringAnswers) {
  lock->works = std::nullopt;
  ui::HeadlessHost host{ui::Size{600, 600}};
  host.setRoot(ui::create<DesktopPassphraseScreen>(lock));
  host.frame();
  host.settle(60);
  EXPECT_TRUE(host.view().findByLabel(l.desktopPassStays()));
  EXPECT_FALSE(host.view().findByLabel(l.desktopPassRemove()));
  lock->release.complete();
  ASSERT_TRUE(pumpTill([&] {
    host.pump();
    return host.view().findByLabel(l.desktopPassRemove()).has_value();
  }));
  host.settle(60);
  EXPECT_FALSE(host.view().findByLabel(l.desktopPassStays()));
}

}  // namespace
}  // namespace velmo::locktest

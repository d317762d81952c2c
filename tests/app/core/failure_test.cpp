// The boot failure screen: its two variants with the desktop and phone
// wordings, the start-fresh confirmations, and Copy.
#include "app/boot_failure.h"
#include "core_fixture.h"
#include "ui/headless.h"

namespace coretest {

using FailureTest = CoreTest;

TEST_F(FailureTest, TheStuckVariantOffersAReopenAndNothingDrastic) {
  loc::setDesktopFlag(true);
  const auto v = bootFailureView("KeyStoreStuck: no answer in 45 s", true);
  EXPECT_TRUE(v.stuck);
  EXPECT_EQ(v.title, "Velmo could not start");
  EXPECT_EQ(v.explanation,
            "This computer's key storage stopped answering. Closing and reopening Velmo usually fixes this.");
  EXPECT_EQ(v.mainLabel, "Close and reopen Velmo");
  EXPECT_EQ(v.secondaryTryAgain, std::optional<std::string>("Try again"));
  EXPECT_FALSE(v.restoreLabel);
  EXPECT_FALSE(v.startFreshLabel);
  EXPECT_FALSE(v.stillStuckLine);
  loc::setDesktopFlag(false);
  EXPECT_EQ(bootFailureView("x", true).explanation,
            "Your phone's key storage stopped answering. Closing and reopening Velmo usually fixes this.");
}

TEST_F(FailureTest, AnyOtherFailureOffersTryAgainRestoreAndStartFresh) {
  const auto v = bootFailureView("disk I/O error", false);
  EXPECT_FALSE(v.stuck);
  EXPECT_EQ(v.explanation, "This is a fault on this device, not the network. Tor is not involved.");
  EXPECT_EQ(v.mainLabel, "Try again");
  EXPECT_FALSE(v.secondaryTryAgain);
  EXPECT_EQ(v.stillStuckLine, std::optional<std::string>("If trying again does not help"));
  EXPECT_EQ(v.restoreLabel, std::optional<std::string>("Restore a backup"));
  EXPECT_EQ(v.startFreshLabel, std::optional<std::string>("Start fresh"));
  EXPECT_EQ(v.failureText, "disk I/O error");
}

class StartFreshTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    fakes().confirmSheet = [this](std::string title, std::string line, std::string confirm, std::string keep) {
      sheets.push_back({title, line, confirm, keep});
      auto answer = answers.empty() ? false : answers.front();
      if (!answers.empty()) answers.erase(answers.begin());
      if (beforeAnswer) beforeAnswer(int(sheets.size()));
      return rt::ready(answer);
    };
  }
  rt::Task<bool> run() {
    return confirmStartFresh([this] { return shown; }, [this] {
      note("wipe");
      return rt::ready();
    });
  }
  struct Sheet {
    std::string title, line, confirm, keep;
  };
  std::vector<Sheet> sheets;
  std::vector<bool> answers;
  std::function<void(int)> beforeAnswer;
  bool shown = true;
};

TEST_F(StartFreshTest, DismissingEitherConfirmationWipesNothing) {
  answers = {false};
  EXPECT_FALSE(finish(run()));
  EXPECT_EQ(sheets.size(), 1u);
  answers = {true, false};
  sheets.clear();
  EXPECT_FALSE(finish(run()));
  EXPECT_EQ(sheets.size(), 2u);
  EXPECT_FALSE(saw("wipe"));
}

TEST_F(StartFreshTest, TheScreenGoingAwayDuringAConfirmationWipesNothing) {
  answers = {true, true};
  beforeAnswer = [this](int n) {
    if (n == 2) shown = false;
  };
  EXPECT_FALSE(finish(run()));
  EXPECT_FALSE(saw("wipe"));
}

TEST_F(StartFreshTest, BothConfirmedWipesOnceWithTheDesktopWording) {
  loc::setDesktopFlag(true);
  answers = {true, true};
  EXPECT_TRUE(finish(run()));
  EXPECT_EQ(count("wipe"), 1);
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_EQ(sheets[0].title, "Start fresh?");
  EXPECT_EQ(sheets[0].line,
            "This deletes everything Velmo keeps on this computer: chats, contacts, media, hidden chats and your "
            "three words. A backup file saved somewhere else is not touched.");
  EXPECT_EQ(sheets[0].confirm, "Continue");
  EXPECT_EQ(sheets[1].title, "Delete everything on this computer?");
  EXPECT_EQ(sheets[1].line, "This cannot be undone. Velmo closes and opens again as a new install.");
  EXPECT_EQ(sheets[1].confirm, "Delete and start fresh");
  EXPECT_EQ(sheets[0].keep, sheets[1].keep);
}

class FailureScreenTest : public CoreTest {
 protected:
  void show(bool stuck) {
    BootFailedActions a;
    a.retry = [this] { note("retry"); };
    if (stuck) a.reopen = [this] { note("reopen"); };
    a.restore = [this] { note("restore"); };
    a.startFresh = [this] {
      note("wipe");
      return rt::ready();
    };
    host.setRoot(ui::make<BootFailedScreen>({text, std::move(a)}));
    host.settle();
  }
  void tap(const std::string& label) {
    auto r = host.rectOfLabel(label);
    ASSERT_TRUE(r) << label;
    host.tap(r->center());
    host.settle();
  }
  std::string text = "SQLITE_NOTADB: file is not a database (wrem.db)";
  ui::HeadlessHost host{ui::Size{420, 760}};
};

TEST_F(FailureScreenTest, CopyCopiesExactlyTheShownText) {
  std::vector<std::string> copied;
  fakes().setClipboard = [&](const std::string& t) { copied.push_back(t); };
  show(false);
  EXPECT_TRUE(host.rectOfLabel(text));
  tap("Copy");
  ASSERT_EQ(copied.size(), 1u);
  EXPECT_EQ(copied[0], text);
  tap("Try again");
  EXPECT_TRUE(saw("retry"));
  tap("Restore a backup");
  EXPECT_TRUE(saw("restore"));
}

TEST_F(FailureScreenTest, TheStuckScreenShowsReopenAndASecondaryTryAgain) {
  show(true);
  EXPECT_TRUE(host.rectOfLabel("Close and reopen Velmo"));
  EXPECT_FALSE(host.rectOfLabel("Restore a backup"));
  EXPECT_FALSE(host.rectOfLabel("Start fresh"));
  tap("Close and reopen Velmo");
  EXPECT_TRUE(saw("reopen"));
  tap("Try again");
  EXPECT_TRUE(saw("retry"));
}

TEST_F(FailureScreenTest, StartFreshAsksTwiceBeforeTheWipe) {
  int asked = 0;
  fakes().confirmSheet = [&](std::string, std::string, std::string, std::string) {
    ++asked;
    return rt::ready(true);
  };
  show(false);
  tap("Start fresh");
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(count("wipe"), 1);
}

}  // namespace coretest

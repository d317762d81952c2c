// The application's link intake: the take-name sheet, the chat and room opening
// after an add (folded while locked), and the answer's toast.
#include "app/links.h"
#include "core_fixture.h"
#include "l10n/l10n.h"

namespace coretest {
namespace {

class LinkOpenersSeen final : public LinkOpeners {
 public:
  std::vector<std::string> seen;
  bool ready = true;
  void openChat(const std::string& id) override { seen.push_back("chat " + id); }
  void openRoom(const std::string& id) override { seen.push_back("room " + id); }
  void askInboxMove(const std::string& id) override { seen.push_back("inbox " + id); }
  bool servicesReady() override { return ready; }
};

class LinksTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    fakes().rootMounted = [] { return true; };
    fakes().afterUnlock = [this](std::function<void()> fn) {
      if (locked)
        held.push_back(std::move(fn));
      else
        fn();
    };
    fakes().lockShut = [this] { return locked; };
    fakes().confirmSheet = [this](std::string title, std::string line, std::string use, std::string keep) {
      sheets.push_back({title, line, use, keep});
      return rt::ready(sheetAnswer);
    };
    fakes().showToast = [this](std::string t) { toasts.push_back(t); };
    app = std::make_unique<AppState>(ports());
    links = std::make_unique<AppLinks>(*app, nullptr, openers);
  }
  void TearDown() override {
    links.reset();
    CoreTest::TearDown();
  }
  void unlock() {
    locked = false;
    auto fns = std::move(held);
    held.clear();
    for (auto& f : fns) f();
  }

  bool locked = false;
  bool sheetAnswer = true;
  std::vector<std::function<void()>> held;
  std::vector<std::vector<std::string>> sheets;
  std::vector<std::string> toasts;
  std::shared_ptr<LinkOpenersSeen> openers = std::make_shared<LinkOpenersSeen>();
  std::unique_ptr<AppLinks> links;
};

TEST_F(LinksTest, TakeNameSheet) {
  const auto& l = loc::l10n();
  struct Case {
    bool chat, deleted, tombed;
    std::string line;
  } cases[] = {
      {true, false, true, l.nameTakenChatLine()},  // a standing chat wins over the tomb
      {false, false, true, l.nameTakenTombLineShown()},
      {false, true, false, l.nameTakenDeletedLine()},
      {false, false, false, l.nameTakenLine()},
  };
  for (auto& c : cases) {
    sheets.clear();
    EXPECT_TRUE(finish(links->host().askTakeName("amber-fox-lake", c.chat, c.deleted, c.tombed)));
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0], (std::vector<std::string>{l.nameTakenTitle(), "amber-fox-lake\n\n" + c.line,
                                                   l.nameTakenUse(), l.nameTakenKeep()}));
  }
  sheetAnswer = false;
  EXPECT_FALSE(finish(links->host().askTakeName("amber-fox-lake", false, false, false)));

  // Never over the lock, nor without the root navigator: false, and no sheet.
  sheets.clear();
  sheetAnswer = true;
  locked = true;
  EXPECT_FALSE(finish(links->host().askTakeName("amber-fox-lake", false, false, false)));
  locked = false;
  fakes().rootMounted = [] { return false; };
  EXPECT_FALSE(finish(links->host().askTakeName("amber-fox-lake", false, false, false)));
  EXPECT_TRUE(sheets.empty());
}

TEST_F(LinksTest, AChatOpensAMomentAfterTheAdd) {
  links->host().openAddedChatLater("amber-fox-lake");
  advance(449);
  settle();
  EXPECT_TRUE(openers->seen.empty());
  advance(1);
  settle();
  EXPECT_EQ(openers->seen, (std::vector<std::string>{"chat amber-fox-lake"}));
}

TEST_F(LinksTest, AsksForOneChatFoldWhileLockedAndRightAfter) {
  locked = true;
  links->host().openChatForWrem("amber-fox-lake");
  links->host().openChatForWrem("amber-fox-lake");
  links->host().openChatForWrem("birch-owl-cove");
  EXPECT_EQ(held.size(), 2u);
  unlock();
  EXPECT_EQ(openers->seen, (std::vector<std::string>{"chat amber-fox-lake", "chat birch-owl-cove"}));
  // Within a second of its opening a new ask is folded into it; later it opens again.
  links->host().openChatForWrem("amber-fox-lake");
  EXPECT_EQ(openers->seen.size(), 2u);
  advance(1000);
  links->host().openChatForWrem("amber-fox-lake");
  EXPECT_EQ(openers->seen.size(), 3u);
}

TEST_F(LinksTest, RoomsOpenSoonAndAfterTheUnlock) {
  links->host().openRoomSoon("r1");
  advance(450);
  settle();
  EXPECT_EQ(openers->seen, (std::vector<std::string>{"room r1"}));
  locked = true;
  links->host().openRoomSoon("r2");
  advance(450);
  settle();
  EXPECT_EQ(openers->seen.size(), 1u);
  unlock();
  EXPECT_EQ(openers->seen.back(), "room r2");
}

TEST_F(LinksTest, AnswersShowAsToasts) {
  links->sayLinkResult("");
  links->sayLinkResult("Invalid uri");
  fakes().rootMounted = [] { return false; };
  links->sayLinkResult("not shown");
  EXPECT_EQ(toasts, (std::vector<std::string>{"Invalid uri"}));
}

TEST_F(LinksTest, UntilTheNeighboursLandALinkAddsNothing) {
  auto t = links->handleWremUriAdded("velmo://share?id=amber-fox-lake&onion=o&xpub=" + std::string(64, 'a'));
  const contacts::LinkAnswer a = finish(t);
  EXPECT_FALSE(a.added);
  EXPECT_EQ(a.message, loc::l10n().appInvalidUri());
}

}  // namespace
}  // namespace coretest

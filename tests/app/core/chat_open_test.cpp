// Opening a chat at a message (a search hit, a saved message): which chats
// the application state knows (the developers chat only under its current
// id, a group before a peer, an empty group id as none), that the message id
// reaches the page the home's neighbours make, and that the wide home's pane
// returns to a chat it shows instead of stacking a second copy.
#include "app/chat_open.h"

#include "core_fixture.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/screen.h"
#include "wide/wide_home.h"
#include "wide/wide_pane.h"

namespace coretest {
namespace {

// Records each chat page it is asked for.
struct RecordingHome final : screens::NeutralHomeNeighbours {
  std::vector<std::string> pages;
  ui::El chatPageAt(const std::string& id, const std::optional<std::string>& uid) override {
    pages.push_back(id + "@" + uid.value_or("-"));
    return ui::coloredBox(ui::Color(0xFF202020));
  }
};

class ChatOpenTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ContactPreview ana;
    ana.id = "ana";
    app->contacts.push_back(ana);
    GroupPreview g;
    g.groupId = "g1";
    app->groups.push_back(g);
    app->devRow = DevRow{.chatId = "dev:k2"};
    host.setRoot(ui::make<ui::Navigator>(
        {.initialRoutes = {ui::pageRoute([this](ui::BuildContext&) {
           return ui::keyed(ui::Key(page), ui::coloredBox(ui::Color(0xFF000000)));
         })}}));
    host.settle();
  }
  void TearDown() override {
    host.setRoot(ui::shrink());
    host.pump();
    CoreTest::TearDown();
  }
  // Answers whether it opened, once the opening has pushed (or refused).
  bool open(std::string peer, std::optional<std::string> group, std::optional<std::string> uid) {
    auto opening = openChatAt(*page.currentContext(), std::move(peer), std::move(group), std::move(uid), home);
    host.settle();
    settle();
    if (opening.done()) return !opening.failed() && opening.get();
    return home->pages.size() > asked;
  }
  ui::HeadlessHost host{{800, 600}};
  ui::GlobalKey page{"first page"};
  std::shared_ptr<RecordingHome> home = std::make_shared<RecordingHome>();
  std::size_t asked = 0;
};

TEST_F(ChatOpenTest, TheMessageIdGoesWithTheChatPageOfAKnownChat) {
  struct Case {
    const char* what;
    std::string peer;
    std::optional<std::string> group, uid;
    bool opens;
    std::string page;  // the page asked for
  };
  const std::vector<Case> cases = {
      {"a contact at a message", "ana", std::nullopt, std::string("u7"), true, "ana@u7"},
      {"a contact without one", "ana", std::nullopt, std::nullopt, true, "ana@-"},
      {"a group that exists", "", std::string("g1"), std::string("u8"), true, "group:g1@u8"},
      {"a peer the state does not list", "bob", std::nullopt, std::string("u9"), false, ""},
      {"a group that does not exist", "ana", std::string("g2"), std::nullopt, false, ""},
      {"no peer and no group", "", std::nullopt, std::nullopt, false, ""},
      {"an empty group id is none", "ana", std::string(""), std::string("u1"), true, "ana@u1"},
      {"a group passes over the peer", "bob", std::string("g1"), std::nullopt, true, "group:g1@-"},
      {"the developers chat under its current id", "dev:k2", std::nullopt, std::string("u2"), true, "dev:k2@u2"},
      {"a developers id that is no longer the current one", "dev:k1", std::nullopt, std::nullopt, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    asked = home->pages.size();
    EXPECT_EQ(open(c.peer, c.group, c.uid), c.opens);
    if (c.opens) {
      ASSERT_EQ(home->pages.size(), asked + 1);
      EXPECT_EQ(home->pages.back(), c.page);
    } else {
      EXPECT_EQ(home->pages.size(), asked);
    }
  }
}

// The wide home's pane: the chat it shows already is returned to, not pushed again.
TEST_F(ChatOpenTest, TheWidePaneReturnsToTheChatItShows) {
  ui::Platform::setDesktop(true);
  ui::GlobalKey list{"the list"};
  ui::HeadlessHost wide{{1280, 700}};
  wide.setRoot(ui::make<ui::Navigator>({.initialRoutes = {ui::pageRoute([&list](ui::BuildContext&) {
    return ui::make<wide::WideHome>({.onTab = [](wide::WremTab) {},
                                     .list = ui::keyed(list, ui::sizedBox(200, 200)),
                                     .bar = ui::sizedBox(std::nullopt, 60),
                                     .onFind = [] {},
                                     .onAdd = [] {},
                                     .onSettings = [] {}});
  })}}));
  wide.settle();
  ASSERT_TRUE(wide::currentPane());
  wide::WidePane& pane = *wide::currentPane();
  for (int i = 0; i < 2; ++i) {
    rt::detach(openChatAt(*list.currentContext(), "ana", std::nullopt, std::nullopt, home).then([](bool) {}), "open");
    wide.settle();
    settle();
    wide.settle();
    EXPECT_EQ(pane.depth().value(), 1) << i;
    EXPECT_EQ(pane.shownId(), std::optional<std::string>("ana")) << i;
  }
  // Another chat replaces it; the first one again comes back as the only page.
  rt::detach(openChatAt(*list.currentContext(), "", std::string("g1"), std::nullopt, home).then([](bool) {}), "open g1");
  wide.settle();
  settle();
  wide.settle();
  EXPECT_EQ(pane.depth().value(), 1);
  EXPECT_EQ(pane.shownId(), std::optional<std::string>("group:g1"));
  wide.setRoot(ui::shrink());
  wide.settle();
  ui::Platform::setDesktop(false);
}

}  // namespace
}  // namespace coretest

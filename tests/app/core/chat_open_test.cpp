// Opening a chat at a message (a search hit, a saved message): which chats
// the application state knows, and that the message id reaches the page the
// home's neighbours make.
#include "app/chat_open.h"

#include "core_fixture.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/navigator.h"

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

}  // namespace
}  // namespace coretest

// The open chat screens as other parts of the program reach them: whether a
// chat is on screen, words landed in the open chat on top, composers emptied
// for the container a chat opened under, a dropped draft deleted also with no
// screen open, and real chat pages listing themselves while they live.
#include "screens/chat_screen_registry.h"

#include "l10n/l10n.h"
#include "tests/screens/chat_page_kit.h"
#include "ui/focus.h"

namespace velmo::screens::chat::test {
namespace {

using namespace velmo::ui;

// A listed screen with the answers the test sets, and what it was asked.
struct ListedScreen final : OpenChatScreen {
  bool mountedNow = true, front = true, top = true;
  std::string key = "everyday|peer1";
  std::string composer = "typed";
  std::vector<std::string> asked;  // "empty", "empty+reply", "words <text>"
  bool screenMounted() override { return mountedNow; }
  bool pageInFront() override { return front; }
  bool pageOnTop() override { return top; }
  std::string chatKey() override { return key; }
  void emptyComposer(bool withReply) override {
    asked.push_back(withReply ? "empty+reply" : "empty");
    composer.clear();
  }
  void takeWords(const std::string& words) override { asked.push_back("words " + words); }
};

// Lists the screens under the peer for the test and takes them out after it.
struct Listed {
  std::string peer;
  std::vector<ListedScreen*> screens;
  Listed(std::string p, std::vector<ListedScreen*> s) : peer(std::move(p)), screens(std::move(s)) {
    for (auto* one : screens) openChats().add(peer, one);
  }
  ~Listed() {
    for (auto* one : screens) openChats().remove(peer, one);
  }
};

TEST(OpenChats, OnScreenAndLandingSkipClosingAndCoveredScreens) {
  struct Case {
    const char* what;
    std::vector<ListedScreen> screens;
    bool onScreen;
    int landsIn;  // the index that takes the words, -1: none
  };
  auto at = [](bool mounted, bool front, bool top) {
    ListedScreen s;
    s.mountedNow = mounted;
    s.front = front;
    s.top = top;
    return s;
  };
  std::vector<Case> cases;
  cases.push_back({"no open screen", {}, false, -1});
  cases.push_back({"one in front, on top", {at(true, true, true)}, true, 0});
  cases.push_back({"covered by a full page", {at(true, false, false)}, false, -1});
  cases.push_back({"closing (no longer mounted)", {at(false, true, true)}, false, -1});
  cases.push_back({"two: the second on top", {at(true, false, false), at(true, true, true)}, true, 1});
  cases.push_back({"in front under a sheet, not the top route", {at(true, true, false)}, true, -1});
  cases.push_back({"both covered", {at(true, false, false), at(true, false, false)}, false, -1});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ListedScreen*> ptrs;
    for (auto& s : c.screens) ptrs.push_back(&s);
    const Listed listed("p-case", ptrs);
    EXPECT_EQ(chatOnScreen("p-case"), c.onScreen);
    EXPECT_EQ(landInOpenChat("p-case", "hello"), c.landsIn >= 0);
    for (std::size_t i = 0; i < c.screens.size(); ++i) {
      const bool took = !c.screens[i].asked.empty();
      EXPECT_EQ(took, static_cast<int>(i) == c.landsIn) << "screen " << i;
      if (took) {
        EXPECT_EQ(c.screens[i].asked, std::vector<std::string>{"words hello"});
      }
    }
    EXPECT_FALSE(chatOnScreen("someone else"));
  }
  EXPECT_TRUE(openChats().of("p-case").empty()) << "an emptied list goes with its key";
}

TEST(OpenChats, AnExpiredDraftEmptiesOnlyTheScreensOfItsContainer) {
  ListedScreen everyday, vault, closing;
  vault.key = "vault|peer1";
  closing.mountedNow = false;
  const Listed listed("peer1", {&everyday, &vault, &closing});
  emptyChatComposer("vault", "peer1");
  EXPECT_TRUE(everyday.asked.empty()) << "opened under the everyday container";
  EXPECT_EQ(vault.asked, std::vector<std::string>{"empty+reply"}) << "the quote and the draft's reply go too";
  emptyChatComposer("everyday", "peer1");
  EXPECT_EQ(everyday.asked, std::vector<std::string>{"empty+reply"});
  EXPECT_TRUE(closing.asked.empty()) << "a closing screen is skipped";
}

using ChatRegistry = ChatPageTest;

TEST_F(ChatRegistry, ADroppedDraftEmptiesTheOpenComposersAndIsDeletedAlsoWithNoScreenOpen) {
  run(dbp->putDraft(kPeer, db::Draft{.text = "kept words", .updatedAt = now()}, false));
  ListedScreen open;
  {
    const Listed listed(kPeer, {&open});
    run(dropChatDraft(n.s, kPeer));
  }
  EXPECT_EQ(open.asked, std::vector<std::string>{"empty"}) << "the quote stays";
  EXPECT_FALSE(run(dbp->draftOf(kPeer, false)));
  run(dbp->putDraft(kPeer, db::Draft{.text = "again", .updatedAt = now()}, false));
  run(dropChatDraft(n.s, kPeer));
  EXPECT_FALSE(run(dbp->draftOf(kPeer, false))) << "deleted with no screen open";
}

// Two pages of one peer on a navigator: both listed while they live; the one
// on top takes landed words into its composer, the covered one is not on
// screen; an expired draft empties the composer; a closed page leaves the list.
TEST_F(ChatRegistry, ChatPagesListThemselvesWhileTheyLive) {
  NavigatorState& nav = showOnNavigator();
  ASSERT_TRUE(until([&] { return shown("Message"); }));
  ASSERT_EQ(openChats().of(kPeer).size(), 1u);
  OpenChatScreen* first = openChats().of(kPeer).front();
  EXPECT_TRUE(chatOnScreen(kPeer));
  EXPECT_EQ(first->chatKey(), n.s->chatKey(kPeer));

  rt::detach(nav.push(pageRoute([this](BuildContext&) { return page(); })), "test: second page");
  host.settle();
  ASSERT_TRUE(until([&] { return shown("Message"); })) << "the second page's composer (the covered one is hidden)";
  ASSERT_EQ(openChats().of(kPeer).size(), 2u);
  OpenChatScreen* second = openChats().of(kPeer).back();
  EXPECT_FALSE(first->pageInFront()) << "covered by the second page";
  EXPECT_TRUE(second->pageOnTop());
  EXPECT_FALSE(first->pageOnTop());
  EXPECT_TRUE(chatOnScreen(kPeer));

  // Landed twice, the same words stay once; new ones go on a new line.
  ASSERT_TRUE(landInOpenChat(kPeer, "from the sheet"));
  ASSERT_TRUE(landInOpenChat(kPeer, "from the sheet"));
  ASSERT_TRUE(landInOpenChat(kPeer, "more"));
  host.settle();
  host.key(keys::Return);
  ASSERT_TRUE(until([&] { return n.routed.size() == 1; })) << "the top page's composer holds them";
  EXPECT_EQ(run(dbp->messagesFor(kPeer)).back()["plaintext"].text(), "from the sheet\nmore");

  // An expired draft of the chat's container empties the composer.
  ASSERT_TRUE(landInOpenChat(kPeer, "gone soon"));
  emptyChatComposer(dbp->container().id, kPeer);
  host.settle();
  host.key(keys::Return);
  for (int i = 0; i < 50; ++i) rt::pumpFor(std::chrono::milliseconds(1));
  EXPECT_EQ(n.routed.size(), 1u) << "nothing left to send";

  nav.pop();
  host.settle();
  ASSERT_EQ(openChats().of(kPeer).size(), 1u);
  EXPECT_EQ(openChats().of(kPeer).front(), first);
  EXPECT_TRUE(first->pageOnTop());
  host.setRoot(shrink());
  host.pump();
  EXPECT_TRUE(openChats().of(kPeer).empty());
  EXPECT_FALSE(chatOnScreen(kPeer));
}

}  // namespace
}  // namespace velmo::screens::chat::test

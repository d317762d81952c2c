// The chat's standing as the page reads it: the bottom bar of every situation,
// the request lock after two (five) unanswered messages, plain links and the
// say-hi card.
#include <gtest/gtest.h>

#include "screens/chat_screen_standing.h"

namespace velmo::screens::chat {
namespace {

ChatStanding ordinary() {
  return {.settled = true, .accepted = true, .engaged = true, .loaded = true, .stickersReady = true, .gotCount = 3};
}

TEST(ChatStanding, TheBottomBarOfEverySituation) {
  struct Case {
    const char* what;
    std::function<void(ChatStanding&)> edit;
    std::string bar;
    bool composer;
  };
  const std::vector<Case> cases{
      {"opening: standing reads not finished", [](ChatStanding& s) { s.settled = false; }, "bar_wait", false},
      {"ordinary chat", [](ChatStanding&) {}, "bar_composer", true},
      {"blocked, over everything else", [](ChatStanding& s) {
         s.blocked = true;
         s.accepted = false;
         s.keyHeld = true;
       }, "bar_blocked", false},
      {"developers chat with a retired key", [](ChatStanding& s) {
         s.isDev = true;
         s.devStop = "retired";
       }, "bar_dev_stop", false},
      {"incoming request", [](ChatStanding& s) { s.accepted = false; }, "bar_request", false},
      {"incoming request in a support chat: the composer", [](ChatStanding& s) {
         s.accepted = false;
         s.support = true;
       }, "bar_composer", true},
      {"own request: one unanswered message", [](ChatStanding& s) {
         s.engaged = false;
         s.gotCount = 0;
         s.sentCount = 1;
       }, "bar_composer", true},
      {"own request: two unanswered messages lock", [](ChatStanding& s) {
         s.engaged = false;
         s.gotCount = 0;
         s.sentCount = 2;
       }, "bar_locked", false},
      {"introduced request: never locked", [](ChatStanding& s) {
         s.engaged = false;
         s.gotCount = 0;
         s.sentCount = 9;
         s.vouched = true;
       }, "bar_composer", true},
      {"developers chat: four unanswered still write", [](ChatStanding& s) {
         s.isDev = true;
         s.engaged = false;
         s.gotCount = 0;
         s.sentCount = 4;
       }, "bar_composer", true},
      {"developers chat: five lock", [](ChatStanding& s) {
         s.isDev = true;
         s.engaged = false;
         s.gotCount = 0;
         s.sentCount = 5;
       }, "bar_locked", false},
      {"this desktop cannot hold the chat", [](ChatStanding& s) { s.phoneOnlyLine = "reply from your phone"; },
       "bar_phone_only", true},
      {"key held", [](ChatStanding& s) { s.keyHeld = true; }, "bar_held_key", false},
      {"key held with a heal hold shown", [](ChatStanding& s) {
         s.keyHeld = true;
         s.healHoldShown = "wait";
       }, "bar_held_wait", false},
      {"key held in the developers chat: the composer", [](ChatStanding& s) {
         s.keyHeld = true;
         s.isDev = true;
       }, "bar_composer", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChatStanding s = ordinary();
    c.edit(s);
    EXPECT_EQ(bottomBarOf(s), c.bar);
    // The phone-only bar replaces the composer only in the bar; the drop zone follows the getter.
    if (c.bar != "bar_phone_only") { EXPECT_EQ(s.composerShown(), c.composer); }
  }
}

TEST(ChatStanding, PlainLinksSayHiAndHeldMedia) {
  ChatStanding s = ordinary();
  EXPECT_FALSE(s.plainLinks());
  s.accepted = false;
  EXPECT_TRUE(s.plainLinks()) << "a stranger's links stay plain";
  EXPECT_TRUE(s.heldBack(false, true)) << "and a stranger's media waits for acceptance";
  EXPECT_FALSE(s.heldBack(true, true));
  EXPECT_FALSE(s.heldBack(false, false));
  s.isDev = true;
  EXPECT_FALSE(s.plainLinks());
  EXPECT_FALSE(s.heldBack(false, true));

  ChatStanding hi = ordinary();
  hi.engaged = false;
  hi.gotCount = 0;
  EXPECT_TRUE(hi.sayHi());
  EXPECT_TRUE(hi.plainLinks()) << "nothing came back yet";
  for (auto edit : std::vector<std::function<void(ChatStanding&)>>{
           [](ChatStanding& x) { x.sentCount = 1; }, [](ChatStanding& x) { x.noRows = false; },
           [](ChatStanding& x) { x.blocked = true; }, [](ChatStanding& x) { x.stickersReady = false; },
           [](ChatStanding& x) { x.support = true; }}) {
    ChatStanding x = hi;
    edit(x);
    EXPECT_FALSE(x.sayHi());
  }
}

TEST(ChatStanding, TheBannersAboveTheList) {
  // The user's own request, nothing back yet.
  auto own = [] {
    ChatStanding s = ordinary();
    s.accepted = false;
    s.engaged = false;
    s.gotCount = 0;
    s.sentCount = 1;
    return s;
  };
  struct Case {
    const char* what;
    std::function<ChatStanding()> make;
    std::string top;
    bool ack, key;
  };
  const std::vector<Case> cases{
      {"an ordinary chat", [] { return ordinary(); }, "top-none", false, false},
      {"the own request once something went out", own, "request", false, false},
      {"the own request before anything went out", [&] {
         ChatStanding s = own();
         s.sentCount = 0;
         return s;
       }, "top-none", false, false},
      {"introduced, not accepted, nothing received", [&] {
         ChatStanding s = own();
         s.vouched = true;
         return s;
       }, "intro", false, false},
      {"introduced but something came: no banner", [&] {
         ChatStanding s = own();
         s.vouched = true;
         s.gotCount = 1;
         return s;
       }, "top-none", false, false},
      {"a shield finding on an unaccepted request hides both", [&] {
         ChatStanding s = own();
         s.shield = true;
         return s;
       }, "top-none", false, false},
      {"the developers chat never shows them", [&] {
         ChatStanding s = own();
         s.isDev = true;
         s.ackLost = true;
         s.keyChanged = true;
         return s;
       }, "top-none", false, false},
      {"a lost acknowledgement and a changed code", [] {
         ChatStanding s = ordinary();
         s.ackLost = true;
         s.keyChanged = true;
         return s;
       }, "top-none", true, true},
      {"blocked: no lost acknowledgement", [] {
         ChatStanding s = ordinary();
         s.ackLost = true;
         s.blocked = true;
         return s;
       }, "top-none", false, false},
      {"key held: the card, never the banner", [] {
         ChatStanding s = ordinary();
         s.keyChanged = true;
         s.keyHeld = true;
         return s;
       }, "top-none", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChatStanding s = c.make();
    EXPECT_EQ(s.requestBanner(), c.top);
    EXPECT_EQ(s.ackLostShown(), c.ack);
    EXPECT_EQ(s.keyChangedShown(), c.key);
  }
}

}  // namespace
}  // namespace velmo::screens::chat

// The chat page drawn headless over a real everyday database: the list's
// entries (day chips, the divider once, runs, the line of a damaged row) as a
// table, the rows shown with their words, Enter and Send sending from the
// composer, and the bottom bar of each standing.
#include "screens/chat_screen.h"

#include "l10n/dates.h"
#include "l10n/desk_words.h"
#include "l10n/l10n.h"
#include "tests/screens/chat_kit.h"
#include "ui/headless.h"
#include "ui/focus.h"
#include "ui/layout.h"

namespace velmo::screens::chat::test {
namespace {

using namespace velmo::ui;

MsgPtr rowAt(const std::string& dir, const std::string& uid, std::int64_t at, std::int64_t rowid) {
  auto m = std::make_shared<Msg>(dir, "t-" + uid, at, MsgMade{.msgUid = uid});
  m->rowid = rowid;
  return m;
}

std::string shape(const std::vector<ChatItem>& items) {
  std::string s;
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (!s.empty()) s += " ";
    switch (it->kind) {
      case ChatItem::Kind::day: s += "[" + it->label + "]"; break;
      case ChatItem::Kind::divider: s += "|new|"; break;
      case ChatItem::Kind::event: s += "!" + *it->row->msgUid; break;
      case ChatItem::Kind::bubble: s += (it->runStart ? "^" : "") + *it->row->msgUid; break;
    }
  }
  return s;
}

TEST(ChatItems, DaysDividerRunsAndDamagedRows) {
  rt::ScopedVirtualClock clock;
  const std::int64_t now = rt::appClock().nowMs();
  const std::int64_t day = 86'400'000;
  const std::string today = loc::l10n().chatToday(), yesterday = loc::l10n().chatYesterday();
  const std::string older = loc::dayMonthMaybeYear(loc::LocalTime::fromEpochMs(now - 3 * day),
                                                   loc::LocalTime::fromEpochMs(now));
  auto bad = rowAt("in", "x", now - 60'000, 5);
  bad->unreadable = true;
  struct Case {
    const char* what;
    MsgList rows;
    std::optional<std::string> divider;
    std::string want;  // oldest first
  };
  const std::vector<Case> cases = {
      {"empty", {}, std::nullopt, ""},
      {"a chip per day, runs by direction",
       {rowAt("in", "a", now - 3 * day, 1), rowAt("in", "b", now - day, 2), rowAt("in", "c", now - day + 1000, 3),
        rowAt("out", "d", now - 1000, 4), rowAt("in", "e", now, 5)},
       std::nullopt,
       "[" + older + "] ^a [" + yesterday + "] ^b c [" + today + "] ^d ^e"},
      {"the divider once, before its row, starting a new run",
       {rowAt("in", "a", now - 3000, 1), rowAt("in", "b", now - 2000, 2), rowAt("in", "c", now - 1000, 3)},
       std::string("b"),
       "[" + today + "] ^a |new| ^b c"},
      {"a divider key that is not held puts none", {rowAt("in", "a", now, 1)}, std::string("zz"),
       "[" + today + "] ^a"},
      {"a damaged row is a line and breaks the run",
       {rowAt("in", "a", now - 120'000, 1), bad, rowAt("in", "b", now, 6)},
       std::nullopt,
       "[" + today + "] ^a !x ^b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto items = chatItemsOf(c.rows, c.divider, now);
    EXPECT_EQ(shape(items), c.want);
    if (!items.empty()) {
      EXPECT_EQ(items.front().row, c.rows.back()) << "the newest entry comes first";
    }
  }
}

TEST(ChatItems, MetaWordsOfEachState) {
  rt::ScopedVirtualClock clock;
  const std::int64_t at = rt::appClock().nowMs();
  const std::string hm = loc::hourMinute(loc::LocalTime::fromEpochMs(at));
  loc::setDesktopFlag(true);
  auto m = [&](const std::string& dir, std::function<void(Msg&)> set) {
    Msg r(dir, "x", at);
    set(r);
    return r;
  };
  struct Case {
    const char* what;
    Msg row;
    bool failed;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"incoming", m("in", [](Msg&) {}), false, hm},
      {"incoming edited", m("in", [](Msg& r) { r.edited = true; }), false, hm + " · Edited"},
      {"sending", m("out", [](Msg& r) { r.sending = true; }), false, hm},
      {"parked", m("out", [](Msg& r) { r.parked = true; }), false, hm + " · Waiting to send"},
      {"sent", m("out", [](Msg&) {}), false, hm + " · \xE2\x9C\x93"},
      {"delivered", m("out", [](Msg& r) { r.delivered = true; }), false, hm + " · \xE2\x9C\x93 Delivered"},
      {"looks failed", m("out", [](Msg& r) { r.failed = true; }), true, hm + " · Failed · click to retry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(metaWordsOf(c.row, c.failed), c.want);
  }
}

class ChatPage : public ChatTest {
 protected:
  void SetUp() override {
    ChatTest::SetUp();
    loc::setDesktopFlag(true);
    host.view().setMotionStillOverride(true);
  }
  void show() {
    host.setRoot(make<ChatScreen>({.peerId = kPeer, .n = std::shared_ptr<ChatNeighbours>(std::shared_ptr<void>(), &n)}));
    host.pump();
  }
  // Pumps the page and the background steps until the condition holds.
  bool until(const std::function<bool()>& done) {
    for (int i = 0; i < 3000 && !done(); ++i) {
      rt::pumpFor(std::chrono::milliseconds(1));
      host.pump();
    }
    return done();
  }
  bool shown(const std::string& label) { return host.rectOfLabel(label).has_value(); }
  std::string meta(std::int64_t at, const std::string& rest = "") {
    return loc::hourMinute(loc::LocalTime::fromEpochMs(at)) + rest;
  }
  void TearDown() override {
    host.setRoot(shrink());
    host.pump();
    ChatTest::TearDown();
  }
  HeadlessHost host{{480, 720}};
};

TEST_F(ChatPage, StoredRowsShowWithTheirWordsAndADamagedRowAsItsLine) {
  const std::int64_t a = now() - 120'000, b = now() - 60'000;
  store("in", "hello there", "u1", a);
  store("out", "hi back", "u2", b);
  exec("UPDATE messages SET delivered = 1 WHERE msg_uid = 'u2'");
  exec("INSERT INTO messages (peer_id, direction, plaintext, sent_at, written_at, msg_uid, burn_at) "
       "VALUES (?, 'in', 'x', ?, ?, 'bad', 'never')",
       db::Args{kPeer, now() - 30'000, now() - 30'000});
  exec("UPDATE contacts SET nickname = 'Ana' WHERE wrem_id = ?", db::Args{kPeer});
  show();
  ASSERT_TRUE(until([&] { return shown("hi back, " + meta(b, " · \xE2\x9C\x93 Delivered")); }));
  EXPECT_TRUE(shown("hello there, " + meta(a)));
  EXPECT_TRUE(shown(loc::l10n().chatThisMessageCanT()));
  EXPECT_TRUE(shown(loc::l10n().chatToday()));
  EXPECT_TRUE(shown("Ana")) << "the head names the contact";
  EXPECT_TRUE(shown("Message")) << "the composer";
  EXPECT_TRUE(shown("Send"));
}

TEST_F(ChatPage, EnterAndSendBothSendTheTypedTextAndTheRowAppearsInView) {
  storeMany(30);  // more than the page holds: the new row must be scrolled to
  show();
  ASSERT_TRUE(until([&] { return shown("Message") && shown("m29, " + meta(now() - 60'000 - 1000)); }));
  host.tap(host.rectOfLabel("Message")->center());
  host.pump();
  for (char c : std::string("hi Ana")) host.key(static_cast<std::uint32_t>(c), 0, std::string(1, c));
  host.key(keys::Return);
  ASSERT_TRUE(until([&] { return n.routed.size() == 1; })) << "Enter sends";
  auto texts = [&] {
    std::vector<std::string> out;
    for (const auto& r : run(dbp->messagesFor(kPeer))) out.push_back(r["plaintext"].text());
    return out;
  };
  const auto first = run(dbp->messagesFor(kPeer));
  ASSERT_EQ(first.size(), 31u);
  EXPECT_EQ(first.back()["plaintext"].text(), "hi Ana");
  const std::string label = "hi Ana, " + meta(first.back()["written_at"].intOr(0), " \xC2\xB7 \xE2\x9C\x93");
  ASSERT_TRUE(until([&] { return shown(label); }));
  host.settle();
  const auto at = host.rectOfLabel(label);
  const auto composer = host.rectOfLabel("Message");
  ASSERT_TRUE(at && composer);
  EXPECT_LE(at->bottom, composer->top) << "the new row sits just above the composer, in view";
  EXPECT_GT(at->bottom, composer->top - 80);
  // The field is empty again: Enter or Send on it sends nothing.
  host.key(keys::Return);
  host.tap(host.rectOfLabel("Send")->center());
  rt::pumpFor(std::chrono::milliseconds(20));
  EXPECT_EQ(n.routed.size(), 1u) << "an empty composer sends nothing";
  // The button sends what is typed, and Shift+Enter keeps a line break in the text.
  host.tap(host.rectOfLabel("Message")->center());
  for (char c : std::string("two")) host.key(static_cast<std::uint32_t>(c), 0, std::string(1, c));
  host.key(keys::Return, kShift);
  host.key('!', 0, "!");
  host.tap(host.rectOfLabel("Send")->center());
  ASSERT_TRUE(until([&] { return n.routed.size() == 2; })) << "Send sends";
  EXPECT_EQ(texts().back(), "two\n!");
}

TEST_F(ChatPage, TheBottomBarFollowsTheStanding) {
  struct Case {
    const char* what;
    bool blocked, accepted, incoming;
    std::string line;  // the bar's words; empty: the composer
  };
  const std::vector<Case> cases = {
      {"accepted, nothing said", false, true, false, ""},
      {"blocked", true, true, true, loc::l10n().chatYouBlockedThisContact()},
      {"an incoming request", false, false, true, loc::l10n().chatAcceptToReplyThey()},
      {"blocked wins over a request", true, false, true, loc::l10n().chatYouBlockedThisContact()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    exec("DELETE FROM messages");
    exec("UPDATE contacts SET blocked = ?, accepted = ? WHERE wrem_id = ?",
         db::Args{std::int64_t(c.blocked), std::int64_t(c.accepted), kPeer});
    if (c.incoming) store("in", "knock knock", "k1", now() - 1000);
    show();
    if (c.incoming) {
      ASSERT_TRUE(until([&] { return shown("knock knock, " + meta(now() - 1000)); }));
    }
    if (c.line.empty()) {
      ASSERT_TRUE(until([&] { return shown("Send"); }));
      EXPECT_TRUE(shown("Message"));
    } else {
      ASSERT_TRUE(until([&] { return shown(c.line); }));
      EXPECT_FALSE(shown("Send")) << "no composer under a bar";
      EXPECT_FALSE(shown("Message"));
    }
    host.setRoot(shrink());
    host.pump();
  }
}

}  // namespace
}  // namespace velmo::screens::chat::test

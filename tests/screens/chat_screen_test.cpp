// The chat page drawn headless over a real everyday database: the list's
// entries (day chips, the divider once, runs, the line of a damaged row) as a
// table, the rows shown with their words, Enter and Send sending from the
// composer, the bottom bar of each standing, older pages read while
// scrolling up, landing on a given message, the chat's claim and read marks
// while it is in front, and the read-burn of a timed row seen in view.
#include "screens/chat_screen.h"

#include "l10n/dates.h"
#include "l10n/desk_words.h"
#include "l10n/l10n.h"
#include "controls/theme_colors.h"
#include "tests/screens/chat_kit.h"
#include "tests/ui/support.h"
#include "ui/headless.h"
#include "ui/focus.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/screen.h"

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

// An older page put in front of the entries held gives the entries of the
// whole list, at every split of the rows: across a day, inside a run, at a
// damaged row, with the divider on either side of the split or on the oldest
// row held. The newer entries stay where they were.
TEST(ChatItems, AnOlderPageInFrontGivesTheWholeListsEntries) {
  rt::ScopedVirtualClock clock;
  const std::int64_t now = rt::appClock().nowMs();
  const std::int64_t day = 86'400'000;
  auto bad = rowAt("in", "x", now - day + 3000, 6);
  bad->unreadable = true;
  const MsgList rows = {rowAt("in", "a", now - 3 * day, 1),       rowAt("in", "b", now - 3 * day + 1000, 2),
                        rowAt("out", "c", now - day, 3),          rowAt("out", "d", now - day + 1000, 4),
                        rowAt("in", "e", now - day + 2000, 5),    bad,
                        rowAt("in", "f", now - day + 4000, 7),    rowAt("out", "g", now - 2000, 8),
                        rowAt("out", "h", now - 1000, 9),         rowAt("in", "i", now, 10)};
  for (const std::optional<std::string>& divider :
       {std::optional<std::string>(), std::optional<std::string>("b"), std::optional<std::string>("d"),
        std::optional<std::string>("x"), std::optional<std::string>("h")}) {
    for (std::size_t added = 1; added < rows.size(); ++added) {
      SCOPED_TRACE("divider " + divider.value_or("none") + ", " + std::to_string(added) + " older rows");
      const MsgList held(rows.begin() + std::ptrdiff_t(added), rows.end());
      std::vector<ChatItem> items = chatItemsOf(held, divider, now);
      const std::vector<ChatItem> before = items;
      std::vector<std::string> removed;
      const auto cut = prependChatItems(items, rows, added, divider, now, removed);
      ASSERT_TRUE(cut);
      const auto whole = chatItemsOf(rows, divider, now);
      EXPECT_EQ(shape(items), shape(whole));
      ASSERT_EQ(items.size(), whole.size());
      for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].key, whole[i].key) << i;
        EXPECT_EQ(items[i].row, whole[i].row) << i;
      }
      for (std::size_t i = 0; i < *cut; ++i) EXPECT_EQ(items[i].key, before[i].key) << "kept in its place";
      EXPECT_EQ(removed.size(), before.size() - *cut);
    }
  }
  // Entries of other rows than the oldest held: nothing to cut at, nothing changed.
  std::vector<ChatItem> other = chatItemsOf(MsgList{rows.back()}, std::nullopt, now);
  std::vector<std::string> removed;
  EXPECT_FALSE(prependChatItems(other, rows, 3, std::nullopt, now, removed));
  EXPECT_EQ(other.size(), 2u);
  EXPECT_TRUE(removed.empty());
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
  void show(std::optional<std::string> jumpTo = std::nullopt) {
    host.setRoot(make<ChatScreen>({.peerId = kPeer,
                                   .n = std::shared_ptr<ChatNeighbours>(std::shared_ptr<void>(), &n),
                                   .jumpToUid = std::move(jumpTo)}));
    host.pump();
  }
  // One second on the virtual clock, with the frames and the background steps it lets run.
  void second() {
    clock_->advance(1000);
    for (int i = 0; i < 5; ++i) {
      rt::pumpFor(std::chrono::milliseconds(1));
      host.pump();
    }
  }
  std::int64_t unread() {
    db::Db d = run(dbp->open());
    const auto rows = run(d->query("SELECT unread FROM contacts WHERE wrem_id = ?", db::Args{kPeer}));
    return rows.empty() ? -1 : rows.front()["unread"].intOr(-1);
  }
  // Whether the row's box lies between the head and the composer.
  bool inView(const std::string& label) {
    const auto r = host.rectOfLabel(label);
    const auto composer = host.rectOfLabel("Message");
    return r && composer && r->top >= ChatScreenMetrics::headHeight - 1 && r->bottom <= composer->top + 1;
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

// The desktop's ways (its message menu) for one test; what was set before comes back.
struct OnTheDesktop {
  OnTheDesktop() : was(Platform::isDesktop()) { Platform::setDesktop(true); }
  ~OnTheDesktop() { Platform::setDesktop(was); }
  bool was;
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
  // No media layer stands behind this page: it stays a text chat.
  EXPECT_TRUE(shown("Send"));
  EXPECT_FALSE(shown(loc::l10n().a11yRecordVoiceNote())) << "no microphone without a media layer";
}

TEST_F(ChatPage, TheHeadsNameOpensTheContactPageAndIsReadAgainAfterIt) {
  exec("UPDATE contacts SET nickname = 'Ana', xpub = ? WHERE wrem_id = ?", db::Args{std::string(64, 'b'), kPeer});
  show();
  ASSERT_TRUE(until([&] { return shown("Ana"); }));
  n.whileContactPageOpen = [&] { exec("UPDATE contacts SET nickname = 'Ana B' WHERE wrem_id = ?", db::Args{kPeer}); };
  host.tap(host.rectOfLabel("Ana")->center());
  ASSERT_TRUE(until([&] { return shown("Ana B"); })) << "renamed on the contact page";
  EXPECT_EQ(n.contactPages, (std::vector<std::string>{std::string(kPeer) + " " + std::string(64, 'b') + " Ana"}));
}

// A chat left before its contact row is read: the late answer finds the
// screen gone and touches nothing of it.
TEST_F(ChatPage, AChatClosedBeforeItsContactIsReadIsLeftAlone) {
  // A transaction holds the database, so the screen's read waits behind it.
  rt::Completer<void> hold;
  db::Db d = run(dbp->open());
  auto holding = d->transaction([hold](db::Transaction&) -> Task<void> {
    auto held = hold.task();
    co_await held;
  });
  host.setRoot(make<ChatScreen>({.peerId = kPeer, .n = std::shared_ptr<ChatNeighbours>(std::shared_ptr<void>(), &n)}));
  host.pump();
  host.setRoot(shrink());
  host.pump();
  hold.complete();
  run(holding);
  second();
  show();
  EXPECT_TRUE(until([&] { return shown("Message"); })) << "the chat opens again";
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
      // Nobody has written yet: no attachments are offered, so the empty
      // composer keeps its (inactive) send button rather than the microphone.
      ASSERT_TRUE(until([&] { return shown("Send"); }));
      EXPECT_FALSE(shown(loc::l10n().a11yRecordVoiceNote()));
      EXPECT_TRUE(shown("Message"));
    } else {
      ASSERT_TRUE(until([&] { return shown(c.line); }));
      EXPECT_FALSE(shown("Send") || shown(loc::l10n().a11yRecordVoiceNote())) << "no composer under a bar";
      EXPECT_FALSE(shown("Message"));
    }
    host.setRoot(shrink());
    host.pump();
  }
}

// Pictures of the page in both palettes: day chips, runs of both sides,
// a delivered and a sent own row, an edited row and a damaged one.
TEST_F(ChatPage, PicturesInLightAndDark) {
  const std::int64_t day = 86'400'000;
  exec("UPDATE contacts SET nickname = 'Ana Berg' WHERE wrem_id = ?", db::Args{kPeer});
  store("in", "Are we still on for the concert on Friday?", "p1", now() - day - 600'000);
  store("out", "Yes! Doors open at eight.", "p2", now() - day - 540'000);
  exec("UPDATE messages SET delivered = 1 WHERE msg_uid = 'p2'");
  store("in", "Great, I'll bring the tickets.", "p3", now() - 400'000);
  store("in", "And a scarf, it will be cold at the park after the show, they say.", "p4", now() - 390'000);
  exec("UPDATE messages SET edited = 1 WHERE msg_uid = 'p4'");
  exec("INSERT INTO messages (peer_id, direction, plaintext, sent_at, written_at, msg_uid, burn_at) "
       "VALUES (?, 'in', 'x', ?, ?, 'bad', 'never')",
       db::Args{kPeer, now() - 300'000, now() - 300'000});
  store("out", "See you there", "p5", now() - 120'000);
  const bool wasLight = controls::WremColors::isLight();
  for (bool light : {true, false}) {
    SCOPED_TRACE(light ? "light" : "dark");
    controls::WremColors::setLight(light);
    show();
    ASSERT_TRUE(until([&] { return shown("See you there, " + meta(now() - 120'000, " \xC2\xB7 \xE2\x9C\x93")); }));
    host.settle();
    EXPECT_TRUE(host.writePng(uitest::shotDir() + std::string("/chat-page-") + (light ? "light" : "dark") + ".png"));
    // The ground follows the palette.
    EXPECT_EQ(host.pixel(2, ChatScreenMetrics::headHeight + 4), controls::WremColors::surface());
    host.setRoot(shrink());
    host.pump();
  }
  controls::WremColors::setLight(wasLight);
}

TEST_F(ChatPage, ScrollingUpReadsTheOlderPagesUpToTheFirstRow) {
  storeMany(200);  // m0 .. m199, one second apart; a page holds the newest 60
  show();
  const std::int64_t first = now() - 60'000 - 200'000;
  auto label = [&](int i) { return "m" + std::to_string(i) + ", " + meta(first + std::int64_t(i) * 1000); };
  ASSERT_TRUE(until([&] { return shown(label(199)); }));
  const auto composer = host.rectOfLabel("Message");
  ASSERT_TRUE(composer);
  const Offset inList{240, composer->top - 200};
  // The wheel upwards, until the first stored row is there.
  bool top = false;
  for (int i = 0; i < 400 && !top; ++i) {
    host.scroll(inList, {0, -600});
    host.advance(50);
    rt::pumpFor(std::chrono::milliseconds(1));
    host.pump();
    top = shown(label(0));
  }
  EXPECT_TRUE(top) << "the older pages were read on the way up";
  EXPECT_TRUE(inView(label(0)));
  EXPECT_FALSE(shown(label(199))) << "the newest row is far below now";
}

TEST_F(ChatPage, OpenedAtAMessageItLandsOnThatRowFarInTheHistory) {
  storeMany(200);
  const std::int64_t first = now() - 60'000 - 200'000;
  const std::string target = "m20, " + meta(first + 20'000);
  show("u20");
  ASSERT_TRUE(until([&] { return shown(target); })) << "the row is read and built";
  for (int i = 0; i < 100; ++i) host.advance(16);
  EXPECT_TRUE(inView(target)) << "the list stands on the row";
  EXPECT_FALSE(shown("m199, " + meta(first + 199'000)));
}

TEST_F(ChatPage, TheChatIsClaimedWhileInFrontAndWhatArrivesThereIsMarkedRead) {
  exec("UPDATE contacts SET unread = 3 WHERE wrem_id = ?", db::Args{kPeer});
  store("in", "one", "i1", now() - 5000);
  // Opened behind the shut lock: claimed, but nothing is marked read.
  n.shut = true;
  show();
  ASSERT_TRUE(until([&] { return shown("one, " + meta(now() - 5000)); }));
  EXPECT_EQ(n.claimed, kPeer);
  second();
  EXPECT_EQ(unread(), 3) << "nothing is read behind the lock";
  EXPECT_TRUE(n.notificationsCleared.empty());
  // The lock lifts: the state's change marks it read.
  n.shut = false;
  n.state->notifyListeners();
  ASSERT_TRUE(until([&] { return unread() == 0; }));
  EXPECT_EQ(n.notificationsCleared, std::vector<std::string>{kPeer});

  // The window loses the focus: the claim goes, and an arrival stays unread.
  n.lifeNow->set(false);
  host.pump();
  EXPECT_EQ(n.claimed, "");
  const std::int64_t at2 = now();
  store("in", "two", "i2", at2);
  exec("UPDATE contacts SET unread = 1 WHERE wrem_id = ?", db::Args{kPeer});
  second();
  ASSERT_TRUE(until([&] { return shown("two, " + meta(at2)); })) << "the inbox check still appends";
  second();
  EXPECT_EQ(unread(), 1);
  // The focus comes back: claimed again and read.
  n.lifeNow->set(true);
  host.pump();
  EXPECT_EQ(n.claimed, kPeer);
  ASSERT_TRUE(until([&] { return unread() == 0; }));

  // In front, a new arrival is marked read as it shows.
  const std::int64_t at3 = now();
  store("in", "three", "i3", at3);
  exec("UPDATE contacts SET unread = 1 WHERE wrem_id = ?", db::Args{kPeer});
  second();
  ASSERT_TRUE(until([&] { return shown("three, " + meta(at3)); }));
  ASSERT_TRUE(until([&] { return unread() == 0; }));

  // Closing gives the claim up.
  host.setRoot(shrink());
  host.pump();
  EXPECT_EQ(n.claimed, "");
  EXPECT_EQ(n.claimsMade, (std::vector<std::string>{"claim peer1", "release peer1", "claim peer1", "release peer1"}));
}

TEST_F(ChatPage, ATimedRowStartsItsClockOnlyOnceSeenAndBurnsOnTheBeat) {
  const std::int64_t at = now() - 2000;
  store("in", "secret", "b1", at, {.burnSecs = 30});
  const std::string label = "secret, " + meta(at);
  auto burnAt = [&]() -> std::optional<std::int64_t> {
    db::Db d = run(dbp->open());
    const auto rows = run(d->query("SELECT burn_at FROM messages WHERE msg_uid = 'b1'"));
    if (rows.empty()) return std::nullopt;
    return rows.front()["burn_at"].asInt();
  };
  auto stored = [&] {
    db::Db d = run(dbp->open());
    return !run(d->query("SELECT 1 FROM messages WHERE msg_uid = 'b1'")).empty();
  };
  // The window is not active: the row shows but its clock does not start.
  n.lifeNow->front = false;
  show();
  ASSERT_TRUE(until([&] { return shown(label); }));
  for (int i = 0; i < 3; ++i) second();
  EXPECT_FALSE(burnAt()) << "not seen while the window is inactive";
  // Active again: seen in view, its clock starts and it burns 30 s later.
  n.lifeNow->set(true);
  ASSERT_TRUE(until([&] { return burnAt().has_value(); }));
  const std::int64_t lit = now();
  EXPECT_GE(*burnAt(), lit + 29'000);
  EXPECT_LE(*burnAt(), lit + 31'000);
  for (int i = 0; i < 28; ++i) second();
  EXPECT_TRUE(shown(label)) << "still counting down";
  for (int i = 0; i < 4; ++i) second();
  // The beat and the fade run on the virtual clock, the burn's write and the
  // reload on the database worker: on a loaded machine a step between them may
  // miss a beat, and the next beat takes it.
  for (int i = 0; i < 4 && shown(label); ++i) second();
  ASSERT_TRUE(until([&] { return !shown(label); })) << "burnt on the beat, after its fade";
  ASSERT_TRUE(until([&] { return !stored(); })) << "and deleted from storage";
}

// The desktop message menu: a secondary click on an own bubble shows Reply,
// the reactions and the own row's actions; Reply sets the quote the next
// text carries, a reaction reaches the peer, Edit takes the sheet's text and
// Unsend asks first, then takes the row out on both sides. An incoming row
// has neither Edit nor Unsend.
TEST_F(ChatPage, TheMessageMenuRepliesReactsEditsAndUnsends) {
  const OnTheDesktop desktop;
  const std::int64_t a = now() - 120'000, b = now() - 60'000;
  store("in", "theirs", "t1", a);
  store("out", "mine", "o1", b);
  host.setRoot(make<Navigator>({.initialRoutes = {pageRoute([this](BuildContext&) {
                                  return make<ChatScreen>(
                                      {.peerId = kPeer, .n = std::shared_ptr<ChatNeighbours>(std::shared_ptr<void>(), &n)});
                                })}}));
  host.pump();
  const std::string mine = "mine, " + meta(b, " \xC2\xB7 \xE2\x9C\x93");
  const std::string theirs = "theirs, " + meta(a);
  ASSERT_TRUE(until([&] { return shown(mine) && shown(theirs); }));
  auto menuOn = [&](const std::string& label) {
    host.tap(host.rectOfLabel(label)->center(), kSecondaryButton);
    host.settle();
    return shown("Message actions");
  };
  auto choose = [&](const std::string& label) {
    const auto r = host.rectOfLabel(label);
    if (!r) return false;
    host.tap(r->center());
    host.settle();
    return true;
  };

  // An incoming row: Reply and Copy, no Edit or Unsend.
  ASSERT_TRUE(menuOn(theirs));
  EXPECT_TRUE(shown("Reply"));
  EXPECT_TRUE(shown("Copy"));
  EXPECT_FALSE(shown("Edit"));
  EXPECT_FALSE(shown("Unsend"));
  host.key(keys::Escape);
  host.settle();
  ASSERT_FALSE(shown("Message actions"));

  // Reply: the quote shows above the composer and goes with the next text.
  ASSERT_TRUE(menuOn(theirs));
  ASSERT_TRUE(choose("Reply"));
  EXPECT_TRUE(shown(loc::l10n().chatReplyingTo()));
  host.settle();
  EXPECT_TRUE(host.writePng(uitest::shotDir() + "/chat-page-quote.png"));
  for (char c : std::string("ok")) host.key(static_cast<std::uint32_t>(c), 0, std::string(1, c));
  host.key(keys::Return);
  ASSERT_TRUE(until([&] { return n.routed.size() == 1; }));
  EXPECT_TRUE(until([&] { return !shown(loc::l10n().chatReplyingTo()); })) << "the quote went with the text";
  {
    db::Db d = run(dbp->open());
    const auto rows = run(d->query("SELECT reply_to FROM messages WHERE plaintext = 'ok'"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front()["reply_to"].text(), "t1");
  }

  // A reaction from the strip reaches the peer.
  ASSERT_TRUE(menuOn(theirs));
  ASSERT_TRUE(choose("\U0001F44D"));
  EXPECT_TRUE(until([&] { return !n.frames.empty(); }));
  EXPECT_EQ(n.frames.back(), "react t1 \U0001F44D");
  // Its chip hangs over the bubble's lower edge, in from the sender's side;
  // a tap on it takes the reaction back.
  ASSERT_TRUE(until([&] { return shown("\U0001F44D"); })) << "the chip under the bubble";
  {
    const auto chip = host.rectOfLabel("\U0001F44D"), bubble = host.rectOfLabel(theirs);
    ASSERT_TRUE(chip && bubble);
    EXPECT_GT(chip->bottom, bubble->bottom) << "below the bubble's edge";
    EXPECT_LT(chip->top, bubble->bottom) << "overlapping it";
    EXPECT_NEAR(chip->left, bubble->left + ChatScreenMetrics::reactionIn, 1) << "in from their side";
    host.tap(chip->center());
    host.settle();
  }
  EXPECT_TRUE(until([&] { return !shown("\U0001F44D"); })) << "the reaction was taken back";

  // Edit: the sheet's text becomes the row's, marked edited.
  ASSERT_TRUE(menuOn(mine));
  EXPECT_TRUE(shown("Unsend"));
  EXPECT_TRUE(host.writePng(uitest::shotDir() + "/chat-page-menu.png"));
  ASSERT_TRUE(choose("Edit"));
  ASSERT_TRUE(shown(loc::l10n().chatEditMessage()));
  for (char c : std::string(" again")) host.key(static_cast<std::uint32_t>(c), 0, std::string(1, c));
  ASSERT_TRUE(choose(loc::l10n().inputSheetSave()));
  const std::string edited = "mine again, " + meta(b, " \xC2\xB7 Edited \xC2\xB7 \xE2\x9C\x93");
  ASSERT_TRUE(until([&] { return shown(edited); }));
  EXPECT_TRUE(until([&] { return n.frames.back() == "edit o1 mine again"; }));

  // Unsend: asked first, then gone.
  ASSERT_TRUE(menuOn(edited));
  ASSERT_TRUE(choose("Unsend"));
  ASSERT_TRUE(shown(loc::l10n().chatUnsendMessage()));
  ASSERT_TRUE(choose(loc::l10n().chatUnsend()));
  for (int i = 0; i < 60; ++i) host.advance(16);
  ASSERT_TRUE(until([&] { return !shown(edited); }));
  EXPECT_TRUE(until([&] { return n.frames.back() == "unsend o1"; }));
  EXPECT_TRUE(run(dbp->messagesFor(kPeer)).size() == 2u) << "the stored row went";
}

// Escape in the pane is a pop of the page: with a quote set, the first one
// clears the quote and keeps the typed text and the page; the next closes it.
TEST_F(ChatPage, EscapeClearsTheQuoteFirstAndThenClosesThePage) {
  const OnTheDesktop desktop;
  const std::int64_t a = now() - 60'000;
  store("in", "theirs", "t1", a);
  GlobalKey navKey;
  host.setRoot(make<Navigator>(Key(navKey), {.initialRoutes = {pageRoute([](BuildContext&) {
                                               return semanticsLabel("the list", shrink());
                                             })}}));
  host.pump();
  auto& nav = *navKey.currentState<NavigatorState>();
  rt::detach(nav.push(pageRoute([this](BuildContext&) {
               return make<ChatScreen>(
                   {.peerId = kPeer, .n = std::shared_ptr<ChatNeighbours>(std::shared_ptr<void>(), &n)});
             })),
             "test: chat page");
  host.settle();
  const std::string theirs = "theirs, " + meta(a);
  ASSERT_TRUE(until([&] { return shown(theirs) && shown("Message"); }));
  host.tap(host.rectOfLabel(theirs)->center(), kSecondaryButton);
  host.settle();
  ASSERT_TRUE(shown("Reply"));
  host.tap(host.rectOfLabel("Reply")->center());
  host.settle();
  ASSERT_TRUE(shown(loc::l10n().chatReplyingTo()));
  for (char c : std::string("so")) host.key(static_cast<std::uint32_t>(c), 0, std::string(1, c));
  host.settle();

  EXPECT_FALSE(nav.maybePop()) << "the quote holds the page";
  host.settle();
  EXPECT_FALSE(shown(loc::l10n().chatReplyingTo())) << "the quote is gone";
  EXPECT_TRUE(shown(theirs)) << "the page stays";
  EXPECT_EQ(nav.history().size(), 2u);
  // The composer has the focus again and still holds the text; what is sent
  // now quotes nothing.
  host.key('!', 0, "!");
  host.key(keys::Return);
  ASSERT_TRUE(until([&] { return n.routed.size() == 1; }));
  {
    db::Db d = run(dbp->open());
    const auto rows = run(d->query("SELECT reply_to FROM messages WHERE plaintext = 'so!'"));
    ASSERT_EQ(rows.size(), 1u) << "the typed text was kept";
    EXPECT_TRUE(rows.front()["reply_to"].isNull() || rows.front()["reply_to"].text().empty());
  }

  EXPECT_TRUE(nav.maybePop()) << "nothing holds the page now";
  host.settle();
  EXPECT_EQ(nav.history().size(), 1u);
  EXPECT_TRUE(until([&] { return !shown(theirs); }));
}

// A text that failed while the link was up is sent again when the
// application's state says the link has just come back, once.
TEST_F(ChatPage, AFailedTextGoesAgainWhenTheLinkComesBack) {
  show();
  ASSERT_TRUE(until([&] { return shown("Message"); }));
  n.routeAnswer = "error: relay timeout";
  host.tap(host.rectOfLabel("Message")->center());
  for (char c : std::string("later")) host.key(static_cast<std::uint32_t>(c), 0, std::string(1, c));
  host.key(keys::Return);
  ASSERT_TRUE(until([&] { return n.routed.size() == 1; }));
  // The wire's answer marks the row after the route was asked: only a row
  // already marked is one the link's return sends again.
  const std::string waits = " \xC2\xB7 " + loc::l10n().chatWaitsToSend();
  ASSERT_TRUE(until([&] { return shown(meta(now(), waits)) || shown(meta(now() - 60'000, waits)); }))
      << "the failed row waits to be sent";
  n.routeAnswer = "ok";
  n.state->notifyListeners();
  second();
  EXPECT_EQ(n.routed.size(), 1u) << "the link did not come back: nothing is retried";
  n.link = false;
  n.state->notifyListeners();
  n.link = true;
  n.state->notifyListeners();
  ASSERT_TRUE(until([&] { return n.routed.size() == 2; })) << "the link came back";
  n.state->notifyListeners();
  second();
  EXPECT_EQ(n.routed.size(), 2u);
}

// An answer's bubble quotes the message it answers at its top, read as the
// author and the quoted line; an answer to a message not loaded says so.
TEST_F(ChatPage, AnAnswerQuotesTheAnsweredMessageInItsBubble) {
  const std::int64_t a = now() - 180'000, b = now() - 120'000, c = now() - 60'000;
  store("out", "lunch at noon?", "o1", a);
  db::SaveMessage answers;
  answers.replyTo = "o1";
  store("in", "yes, the usual place", "t1", b, answers);
  answers.replyTo = "gone";
  store("in", "and about that other thing", "t2", c, answers);
  show();
  const std::string answer = "yes, the usual place, " + meta(b);
  ASSERT_TRUE(until([&] { return shown(answer); }));
  const std::string quote = loc::l10n().groupChatYou() + ": lunch at noon?";
  ASSERT_TRUE(shown(quote)) << "the quote names its author and the answered text";
  const auto q = host.rectOfLabel(quote), bubble = host.rectOfLabel(answer);
  ASSERT_TRUE(q && bubble);
  EXPECT_GE(q->top, bubble->top);
  EXPECT_LE(q->bottom, bubble->bottom) << "inside the answer's bubble";
  EXPECT_LT(q->top, bubble->top + ChatScreenMetrics::bubblePadY + 2) << "at its top";
  EXPECT_TRUE(shown(loc::l10n().chatMessageUnavailable())) << "the answer to a message not loaded";
  host.tap(q->center());
  host.settle();
  EXPECT_TRUE(shown(answer)) << "a tap on the quote keeps the page";
}

// What is stored behind the open page (an edit, a reaction, a withdrawn row,
// a receipt) shows once the chat's revision moves; a change of the state
// that leaves the revision as it was reads nothing again.
TEST_F(ChatPage, WhatIsStoredBehindThePageShowsWhenTheChatsRevisionMoves) {
  const std::int64_t a = now() - 180'000, b = now() - 120'000, c = now() - 60'000;
  store("in", "first words", "t1", a);
  store("in", "taken back soon", "t2", b);
  store("out", "an answer", "o1", c);
  show();
  const std::string sent = "an answer, " + meta(c, " \xC2\xB7 \xE2\x9C\x93");
  ASSERT_TRUE(until([&] { return shown(sent) && shown("taken back soon, " + meta(b)); }));
  // The page's first look after its load has caught up with the revision.
  for (int i = 0; i < 3; ++i) second();
  exec("UPDATE messages SET plaintext = 'first words, edited', edited = 1 WHERE msg_uid = 't1'");
  run(dbp->addReaction("o1", kPeer, "\U0001F44D"));
  exec("DELETE FROM messages WHERE msg_uid = 't2'");
  exec("UPDATE messages SET delivered = 1 WHERE msg_uid = 'o1'");
  n.state->notifyListeners();
  for (int i = 0; i < 3; ++i) second();
  EXPECT_TRUE(shown("first words, " + meta(a))) << "the revision did not move: the rows stay as they were";
  ++n.rev;
  n.state->notifyListeners();
  EXPECT_TRUE(until([&] { return shown("first words, edited, " + meta(a, " \xC2\xB7 Edited")); })) << "the edit";
  EXPECT_TRUE(until([&] { return shown("\U0001F44D"); })) << "the reaction's chip";
  EXPECT_TRUE(until([&] { return shown("an answer, " + meta(c, " \xC2\xB7 \xE2\x9C\x93 Delivered")); }))
      << "the receipt";
  for (int i = 0; i < 3; ++i) second();
  EXPECT_TRUE(until([&] { return !shown("taken back soon, " + meta(b)); })) << "the withdrawn row leaves";
}

// A first contact's chat locked after two texts opens its composer once the
// peer answers: the standing is read again with the state.
TEST_F(ChatPage, ThePeersAnswerOpensTheLockedComposer) {
  exec("UPDATE contacts SET back_paired = 0 WHERE wrem_id = ?", db::Args{kPeer});
  store("out", "hello?", "o1", now() - 120'000);
  store("out", "are you there?", "o2", now() - 60'000);
  show();
  ASSERT_TRUE(until([&] { return shown(loc::l10n().chatWaitingForThemTo()); })) << "locked after two texts";
  EXPECT_FALSE(shown("Message"));
  store("in", "yes, hello", "t1", now() - 1000);
  exec("UPDATE contacts SET back_paired = 1 WHERE wrem_id = ?", db::Args{kPeer});
  ++n.rev;
  n.state->notifyListeners();
  EXPECT_TRUE(until([&] { return shown("Message"); })) << "the composer is back";
  EXPECT_FALSE(shown(loc::l10n().chatWaitingForThemTo()));
  EXPECT_TRUE(shown("yes, hello, " + meta(now() - 1000)));
}

}  // namespace
}  // namespace velmo::screens::chat::test

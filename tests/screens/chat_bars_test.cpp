// The chat page's banners and bars over a real database: an incoming
// request accepted, declined or blocked from its bar; the blocked bar's
// Unblock; the changed security code and its OK; the key-held card in the
// composer's place; the lost acknowledgement's "Try again"; the key reads
// folded while one runs; the say-hi card of a new chat and its wave; and the
// rows kept in view while a row arrives below them.
#include "controls/theme_colors.h"
#include "l10n/l10n.h"
#include "screens/chat_screen_bars.h"
#include "screens/chat_screen_registry.h"
#include "screens/key_verification_screen_ports.h"
#include "tests/screens/chat_page_kit.h"
#include "tests/ui/support.h"

namespace velmo::screens::chat::test {
namespace {

using namespace velmo::ui;

// The trust pages' neighbours as the chat's key reads use them: the heal
// hold the session holds for the peer, with every read and release counted.
class BarsTrust final : public TrustNeighbours {
 public:
  std::optional<std::int64_t> heal;
  int healReads = 0;
  std::vector<std::string> released;
  rt::Task<std::string> ownKeyFor(std::string) override { co_return std::string(64, 'a'); }
  rt::Task<std::optional<std::string>> heldKey(std::string) override { co_return std::string(64, 'b'); }
  rt::Task<bool> isVerified(std::string) override { co_return false; }
  rt::Task<std::optional<db::Row>> contact(std::string) override { co_return std::nullopt; }
  rt::Task<bool> keyHeld(std::string) override { co_return heal.has_value(); }
  rt::Task<std::optional<std::int64_t>> healHold(std::string) override {
    ++healReads;
    co_return heal;
  }
  rt::Task<std::set<std::string>> heldPeers() override { co_return std::set<std::string>{}; }
  rt::Task<bool> setVerified(std::string, bool, std::string) override { co_return false; }
  rt::Task<void> acceptNewKey(std::string) override { co_return; }
  // The hold is let go in the database too (the key reads then find none).
  std::shared_ptr<db::WremDb> db;
  rt::Task<void> releaseHealHold(std::string peer) override {
    released.push_back(peer);
    heal.reset();
    db::Db d = co_await db->open();
    const db::Args args{peer};
    auto letting = d->execute("UPDATE heal_lines SET held = 0 WHERE peer = ?", args);
    co_await letting;
  }
  void refreshContacts() override {}
  void drainOutbox() override {}
  rt::Subscription listenState(std::function<void()>) override { return {}; }
  bool devId(const std::string&) override { return false; }
  ui::El notThemFold(const std::string&, const std::string&, bool) override { return nullptr; }
};

class ChatBars : public ChatPageTest {
 protected:
  // A peer who wrote once and is not accepted: an incoming request.
  void incoming() {
    exec("UPDATE contacts SET accepted = 0, unread = 1 WHERE wrem_id = ?", db::Args{kPeer});
    store("in", "knock knock", "k1", now() - 1000);
  }
  // The chat page pushed over a first page, as the chat list opens it.
  NavigatorState& pushed() {
    host.setRoot(make<Navigator>(Key(navKey), {.initialRoutes = {pageRoute([](BuildContext&) {
                                                 return semanticsLabel("the list", shrink());
                                               })}}));
    host.pump();
    auto& nav = *navKey.currentState<NavigatorState>();
    rt::detach(nav.push(pageRoute([this](BuildContext&) { return page(); })), "test: chat page");
    host.settle();
    return nav;
  }
  // A held heal line of the peer (its key is held until the user looks at the number).
  void healHeld() {
    exec("INSERT INTO heal_lines (peer, at, kind, held) VALUES (?, ?, 1, 1)", db::Args{kPeer, now()});
    auto t = std::make_shared<BarsTrust>();
    t->heal = 1;
    t->db = dbp;
    trust = t;
    n.trustNow = t;
  }
  std::shared_ptr<BarsTrust> trust;
};

TEST_F(ChatBars, AnIncomingRequestIsAnsweredFromItsBarWithoutAQuestion) {
  const auto& l = loc::l10n();
  enum class Way { accept, decline, block };
  struct Case {
    const char* what;
    Way way;
    const char* button;
  };
  for (const Case c : {Case{"accept", Way::accept, "Accept"}, Case{"decline", Way::decline, "Decline"},
                       Case{"block", Way::block, "Block"}}) {
    SCOPED_TRACE(c.what);
    exec("DELETE FROM messages");
    exec("UPDATE contacts SET blocked = 0 WHERE wrem_id = ?", db::Args{kPeer});
    n.answers.clear();
    incoming();
    NavigatorState& nav = pushed();
    ASSERT_TRUE(until([&] { return shown(l.chatAcceptToReplyThey()); }));
    EXPECT_TRUE(shown(l.requestReceiverMediaLater()));
    EXPECT_FALSE(shown("Message")) << "no composer under the bar";
    ASSERT_TRUE(tapOn(c.button));
    switch (c.way) {
      case Way::accept:
        ASSERT_TRUE(until([&] { return shown("Message") && shown("Send"); })) << "the composer takes the bar's place";
        EXPECT_FALSE(shown(l.chatAcceptToReplyThey()));
        EXPECT_EQ(contactInt("accepted"), 1);
        EXPECT_EQ(n.answers, std::vector<std::string>{"accept peer1"}) << "the hello is answered";
        EXPECT_EQ(nav.history().size(), 2u) << "the chat stays open";
        break;
      case Way::decline:
        ASSERT_TRUE(until([&] { return nav.history().size() == 1u; })) << "the chat closes";
        EXPECT_TRUE(run(dbp->messagesFor(kPeer)).empty()) << "the request's messages went";
        EXPECT_EQ(contactInt("accepted"), 0);
        EXPECT_GT(n.refreshed, 0);
        break;
      case Way::block:
        ASSERT_TRUE(until([&] { return nav.history().size() == 1u; })) << "the chat closes";
        EXPECT_EQ(contactInt("blocked"), 1);
        EXPECT_EQ(contactInt("unread"), 0) << "blocking clears the unread count";
        EXPECT_EQ(n.answers, std::vector<std::string>{"block peer1"});
        break;
    }
    host.setRoot(shrink());
    host.pump();
  }
}

TEST_F(ChatBars, AnIntroducedRequestNamesTheIntroducersAndLeavesOutTheMediaLine) {
  const auto& l = loc::l10n();
  run(dbp->upsertContact("v1", "v1.onion", "xv1", 1));
  run(dbp->upsertContact("v2", "v2.onion", "xv2", 1));
  exec("UPDATE contacts SET nickname = 'Ana' WHERE wrem_id = 'v1'");
  exec("INSERT INTO vouches (wrem_id, voucher_id, created_at) VALUES (?, 'v1', 1), (?, 'v2', 2)",
       db::Args{kPeer, kPeer});
  incoming();
  show();
  ASSERT_TRUE(until([&] { return shown(l.chatIntroducedYouAcceptTo("Ana and v2")); }))
      << "a voucher without a nickname is named by its id";
  EXPECT_FALSE(shown(l.requestReceiverMediaLater()));
  EXPECT_FALSE(shown(l.chatAcceptToReplyThey()));
}

TEST_F(ChatBars, TheBlockedBarUnblocksAndTheComposerComesBack) {
  const auto& l = loc::l10n();
  store("in", "hello", "h1", now() - 1000);
  exec("UPDATE contacts SET blocked = 1 WHERE wrem_id = ?", db::Args{kPeer});
  show();
  ASSERT_TRUE(until([&] { return shown(l.chatYouBlockedThisContact()); }));
  EXPECT_FALSE(shown("Message"));
  ASSERT_TRUE(tapOn(l.commonUnblock()));
  ASSERT_TRUE(until([&] { return shown("Message"); })) << "no confirmation: the composer is back";
  EXPECT_FALSE(shown(l.chatYouBlockedThisContact()));
  EXPECT_EQ(contactInt("blocked"), 0);
  EXPECT_EQ(n.answers, std::vector<std::string>{"unblock peer1"});
}

TEST_F(ChatBars, AChangedSecurityCodeShowsUntilOkAndGivesWayToTheKeyHeldCard) {
  const auto& l = loc::l10n();
  exec("UPDATE contacts SET nickname = 'Ana', key_changed = 1 WHERE wrem_id = ?", db::Args{kPeer});
  store("in", "hello", "h1", now() - 1000);
  show();
  const std::string line = l.chatMayHaveReinstalledOr("Ana");
  ASSERT_TRUE(until([&] { return shown(line); }));
  EXPECT_TRUE(shown(l.chatSecurityCodeChanged()));
  EXPECT_TRUE(shown(l.chatVerify()));
  EXPECT_TRUE(shown("Message")) << "writing goes on under the banner";
  ASSERT_TRUE(tapOn(l.chatOk()));
  ASSERT_TRUE(until([&] { return !shown(line); }));
  EXPECT_EQ(contactInt("key_changed"), 0) << "the stored mark is cleared";
  EXPECT_EQ(contactInt("verified"), 0) << "verification stays as it was";

  // Marked again while the key is held: the card in the composer's place, never the banner.
  exec("UPDATE contacts SET key_changed = 1 WHERE wrem_id = ?", db::Args{kPeer});
  healHeld();
  host.setRoot(shrink());
  host.pump();
  show();
  ASSERT_TRUE(until([&] { return shown(l.chatKeepChatting()); })) << "the key-held card with its heal wording";
  EXPECT_TRUE(shown(l.chatCheckTheNumber()));
  EXPECT_FALSE(shown(line));
  EXPECT_FALSE(shown("Message"));
  // Keep chatting lets the hold go; the composer comes back and the banner with it.
  ASSERT_TRUE(tapOn(l.chatKeepChatting()));
  ASSERT_TRUE(until([&] { return shown("Message"); }));
  EXPECT_EQ(trust->released, std::vector<std::string>{kPeer});
  EXPECT_TRUE(until([&] { return shown(line); }));
}

TEST_F(ChatBars, KeyReadsAskedDuringARunningReadGiveOneMoreRead) {
  healHeld();
  store("in", "hello", "h1", now() - 1000);
  show();
  ASSERT_TRUE(until([&] { return shown(loc::l10n().chatKeepChatting()); }));
  for (int i = 0; i < 20; ++i) second();
  const int before = trust->healReads;
  // Three changes of the application's state in one turn: one read starts, the others fold into one.
  for (int i = 0; i < 3; ++i) n.state->notifyListeners();
  for (int i = 0; i < 50; ++i) {
    rt::pumpFor(std::chrono::milliseconds(1));
    clock_->advance(1);
    host.pump();
  }
  EXPECT_EQ(trust->healReads - before, 2);
}

TEST_F(ChatBars, TryAgainFoldsTheLostAcknowledgementAwayAtOnceAndItReturnsWhileStillLost) {
  const auto& l = loc::l10n();
  store("in", "hello", "h1", now() - 1000);
  exec("UPDATE contacts SET ack_owed = 2 WHERE wrem_id = ?", db::Args{kPeer});
  show();
  ASSERT_TRUE(until([&] { return shown(l.chatTheyMayNotKnow()); }));
  n.ackHeld.emplace();
  ASSERT_TRUE(tapOn(l.commonTryAgain()));
  host.advance(ChatBarMetrics::fold.count() + 50);
  EXPECT_FALSE(shown(l.chatTheyMayNotKnow())) << "folded away before the retry answers";
  EXPECT_EQ(n.answers, std::vector<std::string>{"ack peer1"});
  n.ackHeld->complete();
  n.ackHeld.reset();
  EXPECT_TRUE(until([&] { return shown(l.chatTheyMayNotKnow()); })) << "still marked lost: it comes back";
  // Once the mark is gone, the next try leaves it folded.
  exec("UPDATE contacts SET ack_owed = 0 WHERE wrem_id = ?", db::Args{kPeer});
  ASSERT_TRUE(tapOn(l.commonTryAgain()));
  for (int i = 0; i < 5; ++i) second();
  EXPECT_FALSE(shown(l.chatTheyMayNotKnow()));
  // The quiet container never shows the line.
  exec("UPDATE contacts SET ack_owed = 2 WHERE wrem_id = ?", db::Args{kPeer});
  n.quiet = true;
  host.setRoot(shrink());
  host.pump();
  show();
  ASSERT_TRUE(until([&] { return shown("Message"); }));
  for (int i = 0; i < 3; ++i) second();
  EXPECT_FALSE(shown(l.chatTheyMayNotKnow()));
}

TEST_F(ChatBars, ANewChatOffersTheSayHiCardAndItsWaveSendsTheHandOnce) {
  const auto& l = loc::l10n();
  show();
  ASSERT_TRUE(until([&] { return shown(l.chatSayHiSoThey()); }));
  EXPECT_TRUE(shown(l.chatTheyWonTKnow()));
  EXPECT_TRUE(shown("Message")) << "the composer stays under the card";
  ASSERT_TRUE(tapOn(l.chatWave()));
  ASSERT_TRUE(until([&] { return n.routed.size() == 1; }));
  const auto rows = run(dbp->messagesFor(kPeer));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.front()["plaintext"].text(), "\xF0\x9F\x91\x8B") << "the drawn hand sends the waving hand";
  ASSERT_TRUE(until([&] { return !shown(l.chatSayHiSoThey()); })) << "the first message replaces the card";
  for (int i = 0; i < 3; ++i) second();
  EXPECT_EQ(n.routed.size(), 1u) << "one wave, one message";
}

TEST_F(ChatBars, AnEmptyChatThatMayNotSayHiShowsTheEmptyPlaceholder) {
  const auto& l = loc::l10n();
  struct Case {
    const char* what;
    const char* sql;
  };
  for (const Case c : {Case{"blocked", "UPDATE contacts SET blocked = 1 WHERE wrem_id = ?"},
                       Case{"already written to", "UPDATE contacts SET blocked = 0, back_paired = 1 WHERE wrem_id = ?"}}) {
    SCOPED_TRACE(c.what);
    exec(c.sql, db::Args{kPeer});
    show();
    ASSERT_TRUE(until([&] { return shown(l.chatJustTheTwoOf()); }));
    EXPECT_TRUE(shown(l.chatSayHi()));
    EXPECT_FALSE(shown(l.chatSayHiSoThey()));
    host.setRoot(shrink());
    host.pump();
  }
}

// Rows that arrive while the reader looks at older ones do not move what is
// in view, whether the newest rows are still laid out below the view or far
// away; the list's own keeping and the hold never both correct.
TEST_F(ChatBars, ARowArrivingWhileScrolledUpMovesTheRowsInViewByLessThanHalfAPixel) {
  storeMany(120);
  show();
  const std::int64_t first = now() - 60'000 - 120'000;
  auto label = [&](int i) { return "m" + std::to_string(i) + ", " + meta(first + std::int64_t(i) * 1000); };
  ASSERT_TRUE(until([&] { return shown(label(119)); }));
  host.settle();
  const Offset inList{240, 400};
  struct Case {
    const char* what;
    double up;  // how far the wheel goes up first
  };
  int next = 0;
  for (const Case c : {Case{"a little up: the newest rows still laid out below", 180},
                       Case{"far up", 2400}}) {
    SCOPED_TRACE(c.what);
    for (double gone = 0; gone < c.up; gone += 300) {
      host.scroll(inList, {0, -300});
      host.pump();
    }
    host.settle();
    // A row in the middle of the view, and where it stands.
    std::optional<int> watched;
    for (int i = 119; i >= 0 && !watched; --i) {
      const auto r = host.rectOfLabel(label(i));
      if (r && r->top > 200 && r->bottom < 500) watched = i;
    }
    ASSERT_TRUE(watched);
    const Rect before = *host.rectOfLabel(label(*watched));
    const std::string uid = "late" + std::to_string(next++);
    const std::size_t reads = n.notificationsCleared.size();
    store("in", "a new one " + uid, uid, now());
    second();
    // The chat is in front: the appended row is marked read as it comes.
    ASSERT_TRUE(until([&] { return n.notificationsCleared.size() > reads; })) << "the inbox check appended it";
    for (int i = 0; i < 10; ++i) host.advance(16);
    const auto after = host.rectOfLabel(label(*watched));
    ASSERT_TRUE(after) << "still in view";
    EXPECT_LT(std::abs(after->top - before.top), 0.5);
    EXPECT_FALSE(shown("a new one " + uid + ", " + meta(now()))) << "the new row is below, out of view";
  }
}

}  // namespace
}  // namespace velmo::screens::chat::test

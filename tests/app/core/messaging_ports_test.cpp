// The application core's side of the messaging pipeline: the state owns it,
// and the ports that read the current state answer safely without one.
#include <gtest/gtest.h>

#include "app/db/session.h"
#include "app/messaging_ports.h"
#include "core_fixture.h"
#include "messaging/messaging.h"
#include "app/not_yet_ports.h"
#include "vault/lock_platform.h"
#include "vault/lock_state.h"

namespace coretest {

TEST(CatchupTest, TwoDecimalNumbersSeparatedByABlankElseNothing) {
  struct Case {
    const char* text;
    std::pair<std::int64_t, std::int64_t> want;
  };
  const Case cases[] = {
      {"2 17", {2, 17}}, {"0 0", {0, 0}},   {"", {0, 0}},      {"3", {0, 0}},       {"1 2 3", {0, 0}},
      {"a 2", {0, 0}},   {"1 x", {0, 0}},   {" 1", {0, 0}},    {"1 ", {0, 0}},      {"error: no core", {0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseCatchup(c.text), c.want) << "\"" << c.text << "\"";
}

TEST(StatelessPortsTest, WithoutAStateNothingIsSentOrLetThrough) {
  ASSERT_EQ(currentAppState(), nullptr);
  StateAppCore core;
  EXPECT_EQ(core.myWremId(), "");
  EXPECT_EQ(core.myXPub(), "");
  EXPECT_TRUE(core.wipeBegun());
  StateRouteState route;
  EXPECT_FALSE(route.linkUp());
  StateKeyHolds holds;
  auto held = holds.held("peer", true);
  ASSERT_TRUE(held.done());
  EXPECT_TRUE(held.get());
  auto changed = holds.changed("peer");
  ASSERT_TRUE(changed.done());
  EXPECT_TRUE(changed.failed());
  StateOutboxCalls outbox;
  auto mark = outbox.readDecoyMark();
  ASSERT_TRUE(mark.done());
  EXPECT_TRUE(mark.failed());
  outbox.startOutboxDrain();  // nothing to start, nothing thrown
}

class StateMessagingTest : public CoreTest {};

TEST_F(StateMessagingTest, TheStateReadsItsOwnIdentityAndLinkForTheMessagingPorts) {
  StateAppCore core;
  app->myWremId = "wrem-me";
  app->myOnion = "me.onion";
  EXPECT_EQ(core.myWremId(), "wrem-me");
  EXPECT_EQ(core.myOnion(), "me.onion");
  StateRouteState route;
  app->sendMode = "private";
  app->torStatus = TorStatus::starting;
  EXPECT_FALSE(route.linkUp());
  app->torStatus = TorStatus::bootstrapped;
  EXPECT_TRUE(route.linkUp());
  app->torStatus = TorStatus::off;
  app->sendMode = "fast";
  EXPECT_TRUE(route.linkUp());
  // The chat on screen is the state's messaging's.
  app->messaging().openChats().claimChat("A", "everyday");
  EXPECT_EQ(app->messaging().openChats().openChatId(), std::optional<std::string>("A"));
}

TEST_F(StateMessagingTest, TheContainersFollowTheSessionAndTheStoredLockState) {
  SessionContainers c;
  db::setCurrentSession(db::Session::plain(std::make_shared<db::WremDb>(db::WremContainer::everyday())));
  EXPECT_FALSE(c.everydayQuiet());
  EXPECT_EQ(c.openVault(), nullptr);
  db::setCurrentSession(db::Session::plain(std::make_shared<db::WremDb>(db::WremContainer::quiet())));
  EXPECT_TRUE(c.everydayQuiet());
  db::setCurrentSession(nullptr);

  // What the stored state said when last read: no state is not quiet, a
  // decoy unlock's is; a read by any caller (the notifications read it at
  // their set-up) keeps it known for the callers that cannot wait.
  finish(store->remove("wrem.lock.state"));
  EXPECT_EQ(finish(c.quietRead()), std::optional<bool>(false));
  EXPECT_FALSE(c.quietNow());
  finish(store->write("wrem.lock.state", rt::SecureString(R"({"q":true})")));
  EXPECT_FALSE(c.quietNow()) << "known only once read";
  vault::SecureLockStore lockStore;
  EXPECT_EQ(finish(vault::quietRead(lockStore)), std::optional<bool>(true));
  EXPECT_TRUE(c.quietNow());
  finish(store->write("wrem.lock.state", rt::SecureString("not json")));
  EXPECT_EQ(finish(c.quietRead()), std::optional<bool>(false));
  EXPECT_FALSE(c.quietNow());
  EXPECT_FALSE(finish(c.pinTableKept()));

  // The process's router hides no chat here: nothing is hidden, kept,
  // blocked or sealed by it.
  EXPECT_FALSE(finish(c.cardOf("p")));
  EXPECT_FALSE(finish(c.routerBlocks("p")));
  EXPECT_FALSE(c.routerKeeps("p"));
  EXPECT_FALSE(finish(c.seal("id", messaging::Unsealed{})));
  EXPECT_FALSE(c.isHidden("p"));
}

}  // namespace coretest

namespace coretest {

TEST_F(StateMessagingTest, AScreenshotRuleOfAContainerTheSessionDoesNotHoldBlocksNothing) {
  RowCaptureRules rules(app::notYetCaptureRules());
  db::setCurrentSession(db::Session::plain(std::make_shared<db::WremDb>(db::WremContainer::everyday())));
  EXPECT_FALSE(rt::waitFor(rules.chatShotsOf(db::WremContainer::quiet().id, "peer-a")));
  EXPECT_FALSE(rt::waitFor(rules.chatShotsOf(db::WremContainer::vault().id, "peer-a")));
  db::setCurrentSession(nullptr);
  // The rest of the port is still the stand-in's.
  EXPECT_TRUE(rt::isNotYet(rules));
}

// Typing's bridged gate reads the core's bridge report each time it is asked:
// open only on a report that says no bridge is or may be in use; a report that
// does not read, or a read that throws, keeps it shut.
TEST_F(StateMessagingTest, TypingCountsABridgeAsInUseUnlessTheCoresReportSaysDirect) {
  struct Case {
    const char* report;
    bool bridged;
  };
  const Case cases[] = {
      {R"({"mode":"auto","phase":"connected","method":"direct"})", false},
      {R"({"mode":"direct","phase":"trying","method":""})", false},
      {R"({"mode":"auto","phase":"no_internet"})", false},
      {R"({})", false},
      {R"({"mode":"auto","phase":"connected","method":"obfs4","source":"builtin"})", true},
      {R"({"mode":"own","phase":"trying","method":"snowflake"})", true},
      {R"({"mode":"auto","phase":"trying","method":"","on_bridge":true})", true},
      {"", true},
      {"error: no core", true},
      {"[]", true},
      {R"({"phase":"connected")", true},
  };
  StateTypingWorld world;
  std::string report;
  int reads = 0;
  fakes().bridgeStatus = [&] {
    ++reads;
    return report;
  };
  for (const auto& c : cases) {
    report = c.report;
    EXPECT_EQ(world.bridged(), c.bridged) << c.report;
  }
  EXPECT_EQ(reads, int(std::size(cases))) << "a report read once, then kept, would miss the bridges moving";

  fakes().bridgeStatus = []() -> std::string { throw std::runtime_error("the core is gone"); };
  EXPECT_TRUE(world.bridged());
}

}  // namespace coretest

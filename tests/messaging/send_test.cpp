// Sending one envelope: the routes chosen or raced and what counts as sent,
// the reach, block and seal refusals, the starters, and the chat screen's
// wait for the route before its first send.
#include <gtest/gtest.h>

#include <string>

#include "messaging/outbox/outbox.h"
#include "messaging/wire/pow.h"
#include "runtime/clock.h"
#include "runtime/error_type.h"
#include "signal/padding.h"
#include "signal/signal_session.h"
#include "signal_ffi/ls_error.h"
#include "tests/messaging/outbox_kit.h"

using namespace velmo;
using namespace velmo::messaging;

namespace send_test {

struct Waiting {
  int readyAsks = 0;
  bool readyNow = false;
  bool wanted = true;
  int wireCalls = 0;
  Task<std::string> start() {
    return Outbox::wireWhenReady([this]() -> Task<bool> { co_return wanted; },
                                 [this] {
                                   ++readyAsks;
                                   return readyNow;
                                 },
                                 [this]() -> Task<std::string> {
                                   ++wireCalls;
                                   co_return std::string("ok");
                                 });
  }
};

TEST(WireWhenReady, GivesUpAfterThreeHundredSecondsOfWaits) {
  rt::ScopedVirtualClock clock;
  Waiting w;
  auto t = w.start();
  clock->advance(299'999);
  EXPECT_FALSE(t.done());
  clock->advance(1);
  ASSERT_TRUE(t.done());
  EXPECT_EQ(t.get(), "error: tor not ready");
  // 750 waits of 400 ms: asked before each wait, once at the end of the loop and once more after it.
  EXPECT_EQ(w.readyAsks, 752);
  EXPECT_EQ(w.wireCalls, 0);
}

TEST(WireWhenReady, ReadyThenCancelledOrSent) {
  rt::ScopedVirtualClock clock;
  {
    Waiting w;
    auto t = w.start();
    clock->advance(4'000);
    EXPECT_FALSE(t.done());
    w.readyNow = true;
    w.wanted = false;
    clock->advance(400);
    ASSERT_TRUE(t.done());
    EXPECT_EQ(t.get(), "cancelled");
    EXPECT_EQ(w.wireCalls, 0);
  }
  {
    Waiting w;
    w.readyNow = true;
    auto t = w.start();
    ASSERT_TRUE(t.done());  // ready at once: no wait at all
    EXPECT_EQ(t.get(), "ok");
    EXPECT_EQ(w.wireCalls, 1);
  }
  {
    // Ready on the very last look still sends.
    Waiting w;
    auto t = w.start();
    clock->advance(299'600);
    w.readyNow = true;
    clock->advance(400);
    ASSERT_TRUE(t.done());
    EXPECT_EQ(t.get(), "ok");
  }
}

using velmo::messaging::test::OutboxTest;
using velmo::messaging::test::RouteSend;
using velmo::messaging::test::run;

// Group lanes whose roster pairing waits only for the peers named.
struct Lanes final : GroupLanes {
  std::set<std::string> waits;
  Task<bool> rosterPairWaits(std::string peer, DbPtr) override { co_return waits.count(peer) > 0; }
  Task<void> drainGroupCtl() override { co_return; }
  Task<void> drainGroupOwed() override { co_return; }
  Task<void> drainGroupMedia(Row, std::string, std::string, std::string, bool, DbPtr) override { co_return; }
  std::optional<nlohmann::json> pollWire(const std::string&) override { return std::nullopt; }
};

struct Phone final : OwnDevices {
  bool linked = true;
  bool answer = true;
  std::vector<std::string> sent;
  bool linkedRole() override { return linked; }
  Task<bool> sendFromDevice(std::string peer, std::string) override {
    sent.push_back(peer);
    co_return answer;
  }
  Task<void> pumpDeviceSends() override { co_return; }
  Task<void> ownHeldGo() override { co_return; }
  Task<void> ownNotesGo() override { co_return; }
};

class SendTest : public OutboxTest {
 protected:
  void SetUp() override {
    OutboxTest::SetUp();
    lanes = std::make_shared<Lanes>();
    extra.groups = lanes;
  }
  Task<bool> send(const std::string& peer, SendOptions o = {}) {
    return outbox()._sendOneEnvelope(peer, "wrem/1:{\"m\":\"hi\"}", o);
  }
  bool sendNow(const std::string& peer, SendOptions o = {}) { return run(send(peer, o)); }
  std::vector<std::string> routes() const {
    std::vector<std::string> out;
    for (const RouteSend& s : io->sent) out.push_back(s.route + ">" + s.to);
    return out;
  }
  bool noted(const std::string& part) const {
    for (const auto& n : notes_)
      if (n.find(part) != std::string::npos) return true;
    return false;
  }
  std::shared_ptr<Lanes> lanes;
};

struct Broken : std::runtime_error {
  Broken() : std::runtime_error("broken seal") {}
};

// A seal that fails with the given error the first `times` times.
template <class E>
std::function<void()> failing(int times = 1000) {
  auto left = std::make_shared<int>(times);
  return [left] {
    if (*left > 0) {
      --*left;
      throw E();
    }
  };
}

TEST_F(SendTest, BackPairedGoesByTheRelaysOnlyAndIsSealedFirst) {
  contact("bob", true, "bob.onion");
  io->answer["nostr"] = "ok";
  EXPECT_TRUE(sendNow("bob"));  // no pair read needed for a back-paired peer
  EXPECT_EQ(routes(), std::vector<std::string>{"nostr>x-bob"});
  ASSERT_EQ(sessions->sealedFor.size(), 1u);
  EXPECT_EQ(sessions->sealedFor[0].first, "bob");
  EXPECT_EQ(io->sent[0].text, "sealed:wrem/1:{\"m\":\"hi\"}");

  io->answer["nostr"] = "error: relay timeout";
  EXPECT_FALSE(sendNow("bob"));
  EXPECT_TRUE(noted("send: nostr failed (error: relay timeout)"));
  // The developers' first-contact card is not used once the peer wrote back.
  reach->fcFor["bob"] = "fc-bob";
  io->sent.clear();
  io->answer["nostr"] = "ok";
  EXPECT_TRUE(sendNow("bob"));
  EXPECT_EQ(routes(), std::vector<std::string>{"nostr>x-bob"});
}

TEST_F(SendTest, NotBackPairedWithAnOnionIsRaced) {
  struct Case {
    const char* what;
    bool pairSeen;
    // The answers in the order they come: route, text ("throw" for an error).
    std::vector<std::pair<std::string, std::string>> answers;
    // Done after how many answers, and with what.
    std::size_t doneAfter;
    bool result;
  };
  const std::vector<Case> cases = {
      {"onion ok first", false, {{"onion", "ok"}, {"nostr", "ok"}}, 1, true},
      {"relay ok without a pair read, then onion ok", false, {{"nostr", "ok"}, {"onion", "ok"}}, 2, true},
      {"relay ok without a pair read, then onion fails",
       false,
       {{"nostr", "ok"}, {"onion", "error: onion timeout"}},
       2,
       false},
      {"relay ok with a pair read", true, {{"nostr", "ok"}, {"onion", "error: onion timeout"}}, 1, true},
      {"both fail", false, {{"onion", "error: onion timeout"}, {"nostr", "error: relay timeout"}}, 2, false},
      {"relay throws, onion fails", false, {{"nostr", "throw"}, {"onion", "busy"}}, 2, false},
      {"onion throws, relay ok with a pair read", true, {{"onion", "throw"}, {"nostr", "ok"}}, 2, true},
  };
  contact("ann", false, "ann.onion");
  io->held = {"onion", "nostr"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reach->pairSeenSet.clear();
    if (c.pairSeen) reach->pairSeenSet.insert("ann");
    io->sent.clear();
    notes_.clear();
    auto t = send("ann");
    clock_->flush();
    EXPECT_EQ(routes(), (std::vector<std::string>{"onion>ann.onion", "nostr>x-ann"}));
    EXPECT_TRUE(noted("send: no first-contact addr for ann"));
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      EXPECT_EQ(t.done(), i >= c.doneAfter) << "before answer " << i;
      const auto& [r, text] = c.answers[i];
      if (text == "throw") {
        auto& q = io->waiting[r];
        q.front().fail(std::make_exception_ptr(std::runtime_error("gone")));
        q.pop_front();
      } else {
        io->release(r, text);
      }
      clock_->flush();
    }
    ASSERT_TRUE(t.done());
    EXPECT_EQ(t.get(), c.result);
  }
  // A relay that throws in the race ends quietly; one that answers badly is logged.
  EXPECT_FALSE(noted("send: nostr failed"));
}

TEST_F(SendTest, RaceWithAFirstContactAddressMarksTheOneTimeOpener) {
  contact("cy", false, "cy.onion");
  reach->fcNoted["cy"] = "fc-cy";
  auto conn = run(everyday->open());
  run(
      conn->execute("INSERT INTO hellos (ident, way, peer, invite_id, fc, at, once) VALUES (0, 'open', 'k', 'i1', "
                    "'fc-cy', 1, 1), (0, 'open', 'k', 'i2', 'fc-cy', 1, 0), (0, 'open', 'k', 'i3', 'fc-other', 1, 1)",
                    {}));
  io->answer["onion"] = "error: onion timeout";
  EXPECT_TRUE(sendNow("cy"));
  EXPECT_EQ(routes(), (std::vector<std::string>{"onion>cy.onion", "firstcontact>fc-cy"}));
  EXPECT_TRUE(noted("send: racing onion + first-contact for cy"));
  auto rows = run(conn->query("SELECT invite_id, went_at FROM hellos ORDER BY invite_id", {}));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["went_at"].intOr(-1), now());
  EXPECT_TRUE(rows[1]["went_at"].isNull());  // not a one-time opener
  EXPECT_TRUE(rows[2]["went_at"].isNull());  // another address
}

TEST_F(SendTest, NoOnionGoesToTheFirstContactAddressElseTheRelays) {
  // An opener of the peer's invite still waits: its onion is not raced.
  contact("dee", false, "dee.onion");
  reach->openerWaiting.insert("dee");
  reach->fcFor["dee"] = "fc-dee";
  EXPECT_TRUE(sendNow("dee"));
  EXPECT_EQ(routes(), std::vector<std::string>{"firstcontact>fc-dee"});
  io->sent.clear();
  io->answer["firstcontact"] = "error: relay timeout";
  EXPECT_FALSE(sendNow("dee"));
  EXPECT_TRUE(noted("send: first-contact failed (error: relay timeout)"));

  // No address at all: the relays, and their "ok" counts only with a pair read.
  contact("eve", false, "");
  io->sent.clear();
  EXPECT_FALSE(sendNow("eve"));
  EXPECT_EQ(routes(), std::vector<std::string>{"nostr>x-eve"});
  reach->pairSeenSet.insert("eve");
  EXPECT_TRUE(sendNow("eve"));
  EXPECT_TRUE(run(outbox().pairRead("eve", false)));
  EXPECT_FALSE(run(outbox().pairRead("eve", true)));
  reach->fcNoted["eve"] = "fc-eve";  // a first-contact address spoils the pair read
  EXPECT_FALSE(run(outbox().pairRead("eve", false)));
}

TEST_F(SendTest, PairOnlySendsBothCopiesAndTakesAnyOk) {
  contact("fay", false, "fay.onion");
  reach->fcNoted["fay"] = "fc-fay";  // never used with pairOnly
  SendOptions o;
  o.pairOnly = true;
  EXPECT_TRUE(sendNow("fay", o));  // a relay "ok" counts whatever the pair read says
  EXPECT_EQ(routes(), (std::vector<std::string>{"nostr>x-fay", "onion>fay.onion"}));

  io->answer["onion"] = "error: onion timeout";
  io->throws = {"nostr"};
  EXPECT_FALSE(sendNow("fay", o));
  EXPECT_TRUE(noted("send: no copy went (err, error: onion timeout)"));

  // Back-paired: only the relay copy.
  contact("gus", true, "gus.onion");
  io->throws.clear();
  io->sent.clear();
  EXPECT_TRUE(sendNow("gus", o));
  EXPECT_EQ(routes(), std::vector<std::string>{"nostr>x-gus"});

  // pairOnly waits for both copies before it answers.
  io->held = {"onion", "nostr"};
  io->sent.clear();
  auto t = send("fay", o);
  clock_->flush();
  io->release("nostr", "ok");
  clock_->flush();
  EXPECT_FALSE(t.done());
  io->release("onion", "error: onion timeout");
  EXPECT_TRUE(run(t));
}

TEST_F(SendTest, BlockedAndUnreachablePeersGetNothing) {
  contact("hal", true);
  reach->blocked.insert("hal");
  EXPECT_FALSE(sendNow("hal"));
  EXPECT_TRUE(noted("send: hal is blocked"));
  EXPECT_TRUE(sessions->sealedFor.empty());
  // Group envelopes to members and take-backs skip the block test.
  SendOptions member;
  member.member = true;
  EXPECT_TRUE(sendNow("hal", member));
  SendOptions takeBack;
  takeBack.takeBack = true;
  EXPECT_TRUE(sendNow("hal", takeBack));
  // A block read that fails counts as blocked.
  contact("ivy", true);
  reach->failBlockRead.insert("ivy");
  EXPECT_FALSE(sendNow("ivy"));

  EXPECT_FALSE(sendNow("nobody"));
  EXPECT_TRUE(noted("send: no contact for nobody"));

  // No session and no bundle: skipped; a vouched contact is healed and asked for a bundle.
  contact("jo", true);
  sessions->withSession.erase("jo");
  io->sent.clear();
  EXPECT_FALSE(sendNow("jo"));
  EXPECT_TRUE(noted("send: jo unreachable (no session/bundle), skipping"));
  EXPECT_TRUE(upkeep->calls.empty());
  run(everyday->upsertContact("jo", "", "x-jo", 1));
  run(everyday->upsertContact("someone", "", "x-someone", 1));
  run(everyday->addVouch("jo", "someone", std::nullopt, std::nullopt));
  EXPECT_FALSE(sendNow("jo"));
  EXPECT_EQ(upkeep->calls, (std::vector<std::string>{"wantHeal jo", "bundle jo 1"}));
  // A member whose roster pairing waits is skipped before that.
  lanes->waits.insert("jo");
  upkeep->calls.clear();
  EXPECT_FALSE(sendNow("jo"));
  EXPECT_TRUE(noted("send: jo waits for the hello, skipping"));
  EXPECT_TRUE(upkeep->calls.empty());
  // A stored bundle is enough to seal.
  reach->reaches["jo"].bundle = "bundle";
  EXPECT_TRUE(sendNow("jo"));
  EXPECT_TRUE(io->sent.size() == 1 && sessions->sealedFor.back().first == "jo");
}

TEST_F(SendTest, SealRefusalsAndTheirHandOn) {
  contact("kai", true);
  struct Case {
    const char* what;
    std::function<void()> fail;
    bool afresh;  // the ask to start afresh answers
    bool holdThrows;
    const char* thrown;  // the error type the caller gets, "" for a false
    bool asked;          // the ask to start afresh was made
  };
  const std::vector<Case> cases = {
      {"key held", send_test::failing<signal::KeyHeld>(), true, false, "", false},
      {"key held, handed on", send_test::failing<signal::KeyHeld>(), true, true, "KeyHeld", false},
      {"starting afresh, handed on", send_test::failing<signal::StartingAfresh>(), true, true, "StartingAfresh", false},
      {"waits for answer is starting afresh", send_test::failing<signal::WaitsForAnswer>(), true, true,
       "WaitsForAnswer", false},
      {"frame too large is never handed on", send_test::failing<signal::FrameTooLarge>(), true, true, "", false},
      {"other failure: asked afresh", send_test::failing<send_test::Broken>(), true, false, "", true},
      {"other failure: asked afresh, handed on", send_test::failing<send_test::Broken>(), true, true, "StartingAfresh",
       true},
      {"other failure: no fresh start under way", send_test::failing<send_test::Broken>(), false, true, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sessions->sealFails["kai"] = c.fail;
    upkeep->afreshAnswer = c.afresh;
    upkeep->calls.clear();
    io->sent.clear();
    SendOptions o;
    o.holdThrows = c.holdThrows;
    auto t = send("kai", o);
    rt::pumpUntil([&] { return t.done(); }, std::chrono::seconds(10));
    ASSERT_TRUE(t.done());
    if (*c.thrown) {
      ASSERT_TRUE(t.failed());
      EXPECT_EQ(rt::errorTypeName(t.error()), c.thrown);
    } else {
      ASSERT_FALSE(t.failed());
      EXPECT_FALSE(t.get());
    }
    EXPECT_TRUE(io->sent.empty());
    EXPECT_EQ(upkeep->calls, c.asked ? std::vector<std::string>{"afresh kai"} : std::vector<std::string>{});
  }
}

TEST_F(SendTest, DevelopersChatIsHealedAndSealedOnceMore) {
  contact("dev:team", true);
  sessions->sealFails["dev:team"] = send_test::failing<send_test::Broken>(1);
  upkeep->healAnswer = true;
  EXPECT_TRUE(sendNow("dev:team"));
  EXPECT_EQ(upkeep->calls, std::vector<std::string>{"heal dev:team"});
  EXPECT_EQ(routes(), std::vector<std::string>{"nostr>x-dev:team"});

  // A heal that fails, or a second seal that fails, sends nothing.
  io->sent.clear();
  upkeep->calls.clear();
  sessions->sealFails["dev:team"] = send_test::failing<send_test::Broken>(1);
  upkeep->healAnswer = false;
  EXPECT_FALSE(sendNow("dev:team"));
  sessions->sealFails["dev:team"] = send_test::failing<send_test::Broken>(2);
  upkeep->healAnswer = true;
  EXPECT_FALSE(sendNow("dev:team"));
  EXPECT_TRUE(io->sent.empty());
  EXPECT_EQ(upkeep->calls, (std::vector<std::string>{"heal dev:team", "heal dev:team"}));
}

TEST_F(SendTest, HeldIdentityAndTheLinkedComputer) {
  contact("lu", true);
  auto phone = std::make_shared<send_test::Phone>();
  phone->linked = false;
  extra.devices = phone;
  containers->quiet = true;  // the decoy is shown: nothing under the everyday identity
  EXPECT_FALSE(sendNow("lu"));
  EXPECT_TRUE(sessions->sealedFor.empty());
  EXPECT_TRUE(io->sent.empty());
  containers->quiet = false;

  phone->linked = true;
  EXPECT_TRUE(sendNow("lu"));
  EXPECT_EQ(phone->sent, std::vector<std::string>{"lu"});
  EXPECT_TRUE(sessions->sealedFor.empty());
  phone->answer = false;
  EXPECT_FALSE(sendNow("lu"));
}

TEST_F(SendTest, OneStarterPerPeerAtATime) {
  contact("mo", true);
  io->held = {"nostr"};
  auto first = outbox()._sendStarter("mo");
  clock_->flush();
  auto second = outbox()._sendStarter("mo");
  EXPECT_TRUE(second.done());
  ASSERT_EQ(io->sent.size(), 1u);
  // The starter: the empty text with the own sender block; no proof for a back-paired peer.
  const std::string env = io->sent[0].text;
  EXPECT_NE(env.find(R"("m":"")"), std::string::npos) << env;
  EXPECT_NE(env.find(R"("h":"mywremid")"), std::string::npos) << env;
  EXPECT_EQ(env.find(R"("pw")"), std::string::npos) << env;
  EXPECT_TRUE(outbox().startersInFlight.count("mo"));
  io->release("nostr", "ok");
  run(first);
  EXPECT_TRUE(outbox().startersInFlight.empty());

  // A peer that has not written back gets a proof of work over the empty text.
  contact("ned", false);
  io->held.clear();
  reach->pairSeenSet.insert("ned");
  run(outbox()._sendStarter("ned"));
  ASSERT_EQ(io->sent.size(), 2u);
  const std::string proof = R"("pw":)" + std::to_string(grindPow("")) + R"(,"pb":20)";
  EXPECT_NE(io->sent[1].text.find(proof), std::string::npos) << io->sent[1].text;
  // A starter to nobody ends quietly and leaves no peer behind.
  run(outbox()._sendStarter("nobody"));
  EXPECT_TRUE(outbox().startersInFlight.empty());
}

}  // namespace send_test

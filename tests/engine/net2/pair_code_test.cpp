// Pair-code calls against the fake core: first answers, the peer's invite,
// the workers' limits and texts, the copies that carry the code, and the
// everyday hooks over a stand-in contacts layer.
#include "engine/pair_code.h"
#include "runtime/not_yet.h"

#include "runtime/clock.h"
#include "tests/engine/net2/net2_fixture.h"

namespace velmo::engine::net2test {
namespace {

TEST(PairStart, ShareNeedsFiveWordsAndJoinTwo) {
  struct Case {
    const char* text;
    bool share;
    std::optional<std::int64_t> handle;
    std::string code;
  } cases[] = {
      {"ok 7 12 345 678", true, 7, "12 345 678"},
      {"ok 7 345 678", true, std::nullopt, ""},  // four words
      {"ok x 12 345 678", true, std::nullopt, ""},
      {"done 7 12 345 678", true, std::nullopt, ""},
      {"error: unreached", true, std::nullopt, ""},
      {"ok 12", false, 12, ""},
      {"ok 12 more words", false, 12, ""},
      {"ok", false, std::nullopt, ""},
      {"ok -3", false, -3, ""},
      {"", false, std::nullopt, ""},
  };
  for (auto& c : cases) {
    auto s = pairStartOf(c.text, c.share);
    ASSERT_EQ(s.has_value(), c.handle.has_value()) << c.text;
    if (!s) continue;
    EXPECT_EQ(s->handle, *c.handle) << c.text;
    EXPECT_EQ(s->code, c.code) << c.text;
  }
}

TEST(PairPeer, TheLinkIsUrlSafeWithoutPaddingAndOnlyOneTimeInvitesWithABundleRead) {
  std::vector<std::uint8_t> bytes = {0xfb, 0xff, 0x01, 0x02};
  EXPECT_EQ(pairLinkOf(bytes), "velmo://share?v=4&i=-_8BAg");
  std::string seen;
  auto reader = [&](ReadInvite r) -> InviteReader {
    return [&seen, r](const std::string& link) -> std::optional<ReadInvite> {
      seen = link;
      return r;
    };
  };
  auto peer = pairPeerOf(bytes, reader({true, true, std::string("ann-bee-cat"), std::any(42)}));
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->link, "velmo://share?v=4&i=-_8BAg");
  EXPECT_EQ(seen, peer->link);
  EXPECT_EQ(peer->peerId, "ann-bee-cat");
  EXPECT_EQ(std::any_cast<int>(peer->invite), 42);
  EXPECT_FALSE(pairPeerOf(bytes, reader({false, true, std::string("a-b-c"), {}})));  // not one-time
  EXPECT_FALSE(pairPeerOf(bytes, reader({true, false, std::string("a-b-c"), {}})));  // no bundle
  EXPECT_FALSE(pairPeerOf(bytes, reader({true, true, std::nullopt, {}})));           // fields do not read
  EXPECT_FALSE(pairPeerOf(bytes, [](const std::string&) -> std::optional<ReadInvite> { return std::nullopt; }));
  EXPECT_FALSE(pairPeerOf(bytes, [](const std::string&) -> std::optional<ReadInvite> { throw std::runtime_error("x"); }));
  EXPECT_FALSE(pairPeerOf(bytes, InviteReader()));
}

using PairCalls = Net2Core;

TEST_F(PairCalls, ShareJoinStepAndCloseReachTheCoreAndOnlyTheInviteTravelsUnzeroed) {
  std::vector<std::uint8_t> invite = {1, 2, 3, 250};
  core_.answer("WremPairShare", "ok 7 12 345 678");
  EXPECT_EQ(run(pairShare(invite)).view(), "ok 7 12 345 678");
  EXPECT_EQ(core_.lastArgs("WremPairShare"), "AQID+g==");
  auto copies = CopyWatch::take();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(copies[0].second);  // the share's copy is zeroed

  core_.answer("WremPairJoin", "ok 9");
  EXPECT_EQ(run(pairJoin("12345678", invite)), "ok 9");
  EXPECT_EQ(core_.lastArgs("WremPairJoin"), "12345678|AQID+g==");
  copies = CopyWatch::take();
  ASSERT_EQ(copies.size(), 2u);
  int zeroed = 0;
  for (auto& [text, zero] : copies) {
    if (zero) ++zeroed;
    else EXPECT_EQ(text, "AQID+g==");  // never the code
  }
  EXPECT_EQ(zeroed, 1);

  core_.answer("WremPairStep", "done AQID");
  EXPECT_EQ(run(pairStep(9)).view(), "done AQID");
  EXPECT_EQ(core_.lastArgs("WremPairStep"), "9");
  run(pairClose(9));
  EXPECT_EQ(core_.lastArgs("WremPairCancel"), "9");
  ASSERT_TRUE(rt::waitWorkersIdle(10s));
  EXPECT_EQ(core_.live(), 0);
}

TEST_F(PairCalls, TheDecoyLookIsLookOrUnreached) {
  core_.answer("WremDecoyPairLook", "look");
  EXPECT_EQ(run(decoyPairLook("12")), "look");
  EXPECT_EQ(core_.lastArgs("WremDecoyPairLook"), "12");
  for (const char* other : {"error: tries", "look ", "ok 1", ""}) {
    core_.answer("WremDecoyPairLook", other);
    EXPECT_EQ(run(decoyPairLook("12")), "unreached") << other;
  }
}

TEST_F(PairCalls, SlowCallsAnswerUnreachedAtTheirLimits) {
  rt::ScopedVirtualClock vc;
  for (const char* e : {"WremPairShare", "WremPairJoin", "WremPairStep", "WremDecoyPairLook", "WremPairCancel"})
    core_.answer(e, "<hang>");
  auto share = pairShare({1, 2});
  auto join = pairJoin("12345678", {1, 2});
  auto step = pairStep(3);
  auto look = decoyPairLook("12");
  auto close = pairClose(3);
  vc->advance(99'999);
  EXPECT_FALSE(step.done());
  vc->advance(1);
  EXPECT_EQ(step.get().view(), "unreached");
  EXPECT_EQ(look.get(), "unreached");
  EXPECT_FALSE(share.done());
  EXPECT_FALSE(join.done());
  vc->advance(50'000);
  EXPECT_EQ(share.get().view(), "error: unreached");
  EXPECT_EQ(join.get(), "error: unreached");
  vc->advance(10'000'000);
  EXPECT_FALSE(close.done());  // the close has no limit
  core_.release();
  ASSERT_TRUE(rt::waitWorkersIdle(10s));
  rt::drainPosted();
  EXPECT_TRUE(close.done());
  EXPECT_EQ(step.get().view(), "unreached");
  EXPECT_EQ(core_.live(), 0);
}

TEST_F(PairCalls, TheEverydayHooksAddThePeerWithTheOwnRowOnlyOnTheSharingSide) {
  std::vector<std::string> log;
  struct Invites : PairInvites {
    std::vector<std::string>* log = nullptr;
    rt::Task<std::optional<PairMine>> pairInvite() override { return rt::ready(std::optional<PairMine>()); }
    rt::Task<void> pairHold(const PairMine&, const PairPeer&) override { return rt::ready(); }
    rt::Task<PairAdded> addByLink(const std::string& link, const PairMine* own) override {
      log->push_back("add " + link + (own ? " row " + std::any_cast<std::string>(own->row) : " no row"));
      return rt::ready(PairAdded{"added", true});
    }
    rt::Task<void> refreshContacts() override {
      log->push_back("refresh");
      return rt::ready();
    }
    rt::Task<void> pairDrop(const PairMine&) override { return rt::ready(); }
    std::optional<ReadInvite> readInvite(const std::string&) override {
      return ReadInvite{true, true, std::string("a-b-c"), {}};
    }
  };
  auto invites = std::make_shared<Invites>();
  invites->log = &log;
  auto calls = everydayPairCalls(invites);
  auto& pair = *calls;
  PairMine mine{{9}, std::any(std::string("mine"))};
  PairPeer peer{"velmo://share?v=4&i=AQ", "a-b-c", {}};
  auto shared = run(pair.addPeer(peer, mine, true));
  EXPECT_EQ(shared.text, "added");
  EXPECT_TRUE(shared.added);
  run(pair.addPeer(peer, mine, false));
  EXPECT_EQ(log, (std::vector<std::string>{"add velmo://share?v=4&i=AQ row mine", "refresh",
                                            "add velmo://share?v=4&i=AQ no row", "refresh"}));
  EXPECT_EQ(pair.peerOfBytes({1})->peerId, "a-b-c");

  core_.answer("WremPairShare", "ok 4 11 222 333");
  EXPECT_EQ(run(pair.shareCode({1})), "ok 4 11 222 333");
  core_.answer("WremPairStep", "wait 2");
  EXPECT_EQ(run(pair.stepRun(4)), "wait 2");
  pair.closeRun(4);
  ASSERT_TRUE(rt::waitWorkersIdle(10s));
  rt::drainPosted();
  EXPECT_EQ(core_.lastArgs("WremPairCancel"), "4");
}

// Without the contacts layer no peer is read from an invite, and nothing is held or added.
TEST_F(PairCalls, WithoutTheContactsLayerNoPairIsHeldOrAdded) {
  auto calls = everydayPairCalls(nullptr);
  EXPECT_EQ(calls->peerOfBytes({1}), std::nullopt);
  PairMine mine{{9}, {}};
  PairPeer peer{"velmo://share?v=4&i=AQ", "a-b-c", {}};
  EXPECT_THROW(run(calls->holdMatch(mine, peer)), rt::NotYetError);
  EXPECT_THROW(run(calls->addPeer(peer, mine, true)), rt::NotYetError);
  EXPECT_EQ(run(calls->ownInvite()), std::nullopt);
}

}  // namespace
}  // namespace velmo::engine::net2test

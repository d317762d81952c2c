// Relay receive: seen events only noted, sender chains filed in counter order,
// a failed filing filed again from the kept opening, full stranger shelves
// holding their events, the session try order, parked peers recovered only
// with a matching key, heals after duplicates, and the forgetting of openings.
#include "tests/messaging/receive/receive_kit.h"

using namespace velmo;
using namespace velmo::messaging;
using namespace velmo::messaging::test;

namespace {

struct ReceiveRelay : ReceiveTest {};

}  // namespace

TEST_F(ReceiveRelay, ASeenEventIsOnlyNoted) {
  const std::string c = cipher("once");
  opener->sessions[{"alice", c}] = text("hi");
  state.peerOfTag["t-alice"] = "alice";
  run(everyday->markSeen(frameHash(c)));
  EXPECT_TRUE(relay({msg(c, "t-alice"), msg(c, "t-alice")}).empty());
  EXPECT_TRUE(held->empty());
  EXPECT_TRUE(filing.filed.empty());
  EXPECT_TRUE(opener->opens.empty());
  EXPECT_EQ(core->notified, 0);
  EXPECT_EQ(drains, 1);  // the arrival note counts one drain per pass
}

TEST_F(ReceiveRelay, ASenderChainsEventsAreFiledInCounterOrder) {
  auto& a = party("alice");
  auto& b = party("bob");
  boot(a);
  boot(b);
  run(a.s->processBundle("bob", bundleOf(b)));
  std::vector<std::string> sealedFrames;
  for (int i = 0; i < 4; ++i) {
    sealedFrames.push_back(sealed(a, "bob", signal::test::envelope(5 + i)));
    opener->sessions[{"alice", sealedFrames.back()}] = text("m" + std::to_string(i));
  }
  state.peerOfTag["t-alice"] = "alice";
  const std::string other = cipher("other peer");
  opener->sessions[{"carol", other}] = text("c");
  state.peerOfTag["t-carol"] = "carol";
  const auto failed = relay({msg(sealedFrames[3], "t-alice"), msg(sealedFrames[1], "t-alice"), msg(other, "t-carol"),
                             msg(sealedFrames[0], "t-alice"), msg(sealedFrames[2], "t-alice")});
  EXPECT_TRUE(failed.empty());
  EXPECT_EQ(filing.texts(), (std::vector<std::string>{"m0", "m1", "c", "m2", "m3"}));
}

TEST_F(ReceiveRelay, AFailedFilingComesAgainAndIsFiledFromTheKeptOpening) {
  const std::string c = cipher("again");
  opener->sessions[{"alice", c}] = text("hello");
  state.peerOfTag["t-alice"] = "alice";
  int calls = 0;
  filing.before = [&](const Incoming&) {
    if (calls++ == 0) throw std::runtime_error("disk full");
  };
  EXPECT_EQ(relay({msg(c, "t-alice")}), (std::vector<std::int64_t>{0}));
  EXPECT_FALSE(seen(c));
  EXPECT_EQ(receive->keptOpened().size(), 1u);
  EXPECT_EQ(relay({msg(c, "t-alice")}), (std::vector<std::int64_t>{}));
  EXPECT_EQ(filing.texts(), (std::vector<std::string>{"hello"}));
  EXPECT_EQ(opener->opensOf(c), 1);  // decrypted once
  EXPECT_TRUE(seen(c));
  EXPECT_EQ(receive->keptOpened().size(), 0u);
  EXPECT_EQ(core->notified, 1);
  // An event from an unknown tag teaches the tag its peer.
  const std::string d = cipher("learn");
  opener->sessions[{"alice", d}] = text("by known sessions");
  contact("alice", true);
  EXPECT_TRUE(relay({msg(d, "t-new")}).empty());
  EXPECT_EQ(state.peerOfTag["t-new"], "alice");
}

TEST_F(ReceiveRelay, AFullShelfLeavesTheEventHeld) {
  contact("s1", false);
  for (int i = 0; i < 19; ++i) run(everyday->holdCipher("s1", "wire:old" + std::to_string(i)));
  db::HoldOptions slice;
  slice.mediaId = "m1";
  slice.chunk = 0;
  slice.total = 3;
  run(everyday->holdCipher("s1", "wire:slice", slice));
  ASSERT_EQ(run(receive->fullShelves()).count("s1"), 1u);
  state.peerOfTag["t-s1"] = "s1";

  struct Case {
    const char* name;
    std::string envelope;
    bool roomAgain;  // the shelf has room again by the end of the pass
    std::optional<std::string> heldAs;
    bool filed;
  };
  const std::vector<Case> cases = {
      {"a plain text is held with the empty text", text("hi"), false, "", false},
      {"a new file is held with its media id", text("", {.chunkIndex = 0, .chunkTotal = 2, .mediaId = "m9"}), false,
       "m9", false},
      {"a reaction opens and is filed", text("", {.reaction = ReactionFrame{"u1", "x"}}), false, std::nullopt, true},
      {"a further slice of a file on the shelf is filed", text("", {.chunkIndex = 1, .chunkTotal = 3, .mediaId = "m1"}),
       false, std::nullopt, true},
      {"with room again by the end it comes again", text("later"), true, std::nullopt, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string frame = cipher("shelf" + std::to_string(n++));
    opener->sessions[{"s1", frame}] = c.envelope;
    const std::size_t before = filing.filed.size();
    opener->onRefuse = nullptr;
    if (c.roomAgain) {
      opener->onRefuse = [this]() -> Task<void> {
        auto accepting = conn->execute("UPDATE contacts SET accepted = 1 WHERE wrem_id = 's1'");
        co_await accepting;
      };
    }
    const auto failed = relay({msg(frame, "t-s1")});
    if (c.heldAs) {
      EXPECT_TRUE(failed.empty());
      EXPECT_EQ(*held, (std::map<std::int64_t, std::string>{{0, *c.heldAs}}));
    } else {
      EXPECT_TRUE(held->empty());
    }
    EXPECT_EQ(failed.size(), c.roomAgain ? 1u : 0u);
    EXPECT_EQ(filing.filed.size() - before, c.filed ? 1u : 0u);
    // A refused message leaves its session as it was: it opens later.
    EXPECT_EQ(opener->sessions.count({"s1", frame}), c.filed ? 0u : 1u);
  }
}

TEST_F(ReceiveRelay, NearTheShelvesTotalCapARequestsEventStaysHeldAtTheRelays) {
  contact("r1", false);
  state.peerOfTag["t-r1"] = "r1";
  // Fresh keys' raw copies fill the database's shelves close to their cap.
  for (int i = 0; i < 5; ++i) {
    auto filling = conn->execute("INSERT INTO held_onion (peer_id, cipher, at) VALUES (?, zeroblob(?), 1)",
                                 db::Args{"fresh" + std::to_string(i), db::kShelfMaxChars - 11});
    run(filling);
  }
  const std::string frame = cipher("near the cap");
  opener->sessions[{"r1", frame}] = text("hi");
  const auto failed = relay({msg(frame, "t-r1")});
  EXPECT_TRUE(failed.empty());
  EXPECT_EQ(*held, (std::map<std::int64_t, std::string>{{0, ""}}));
  EXPECT_TRUE(filing.filed.empty());
  EXPECT_EQ(opener->sessions.count({"r1", frame}), 1u);  // it opens later, once there is room
}

TEST_F(ReceiveRelay, SessionsAreTriedInTheirOrderAndDevelopersIdsNever) {
  contact("a1", true, 10);
  contact("a2", true, 30);
  contact("a3", true, 40);  // the id already tried under the tag
  contact(" Dev:z", true, 20);
  contact("p1", false, 5);
  contact("p2", false, 50);
  contact("DEV:p", false, 60);
  kept->ids = {"k1", "a2", "dev:k"};
  const std::string none = cipher("nobody");
  EXPECT_EQ(run(receive->openKnown(none, {}, std::string("a3"))), std::nullopt);
  EXPECT_EQ(opener->trialOrder, (std::vector<std::string>{"a2", "a1", "p2", "p1", "k1"}));

  opener->trialOrder.clear();
  const std::string fromP1 = cipher("p1's");
  opener->sessions[{"p1", fromP1}] = text("from a request");
  auto got = run(receive->openKnown(fromP1, {}, std::nullopt));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->id, "p1");
  EXPECT_EQ(opener->trialOrder, (std::vector<std::string>{"a3", "a2", "a1", "p2", "p1"}));

  // Parked: every stored session that is not known, not a developers chat and not being removed.
  opener->trialOrder.clear();
  opener->addresses = {"a1", "zz", "DEV:q", "  dev:r", "_pending_back_pair_", "k1", "gone", "zz", "yy"};
  first->removing = {"gone"};
  EXPECT_EQ(run(receive->openParked(none)), std::nullopt);
  EXPECT_EQ(opener->trialOrder, (std::vector<std::string>{"zz", "yy"}));
  // A linked computer opens nothing.
  opener->trialOrder.clear();
  devices->linked = true;
  EXPECT_EQ(run(receive->openKnown(none, {}, std::nullopt)), std::nullopt);
  EXPECT_EQ(run(receive->openParked(none)), std::nullopt);
  EXPECT_TRUE(opener->trialOrder.empty());
}

TEST_F(ReceiveRelay, APlainPeerMessageOnALinkedComputerIsAcknowledgedUnopened) {
  devices->linked = true;
  const std::string c = cipher("phone's");
  opener->sessions[{"alice", c}] = text("x");
  state.peerOfTag["t-alice"] = "alice";
  EXPECT_TRUE(relay({msg(c, "t-alice")}).empty());
  EXPECT_TRUE(opener->opens.empty());
  EXPECT_TRUE(filing.filed.empty());
  EXPECT_EQ(drains, 1);
}

// Parked recovery, by relay and by onion: the peer comes back as a message
// request only when its session's key matches the key the envelope claims.
TEST_F(ReceiveRelay, ParkedRecoveryMakesARequestOnlyWithAMatchingKey) {
  const std::string key = std::string(64, 'a');
  const std::string goodOnion = std::string(56, 'b') + ".onion";
  struct Case {
    const char* name;
    std::optional<std::string> claimedKey;
    std::string onion;
    bool keyTaken;  // the key is mapped to an accepted contact already
    bool request;
    std::string storedOnion;
  };
  const std::vector<Case> cases = {
      {"the same key in another case", std::string(64, 'A'), goodOnion, false, true, goodOnion},
      {"no key claimed", std::nullopt, goodOnion, false, true, goodOnion},
      {"a claimed onion of the wrong form is not written", key, "bad.onion", false, true, ""},
      {"upper-case letters are not of the form", key, std::string(56, 'B') + ".onion", false, true, ""},
      {"digits 0, 1, 8 and 9 are not of the form", key, std::string(55, 'b') + "1.onion", false, true, ""},
      {"another key", std::string(64, 'c'), goodOnion, false, false, ""},
      {"the key belongs to an accepted contact", key, goodOnion, true, false, ""},
      {"the envelope claims the developers' card", std::string(64, 'd'), goodOnion, false, false, ""},
  };
  dev->claimedKeys = {std::string(64, 'd')};
  int n = 0;
  for (bool byOnion : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (byOnion ? " (onion)" : " (relay)"));
      const std::string peer = "gone" + std::to_string(n);
      const std::string frame = cipher("parked" + std::to_string(n++));
      opener->addresses.push_back(peer);
      opener->keys[peer] = key;
      SenderInfo sender;
      sender.wremId = peer;
      sender.onion = c.onion;
      if (c.claimedKey) sender.xPub = *c.claimedKey;
      opener->sessions[{peer, frame}] = text("back " + peer, {.sender = sender});
      state.peerOfTag.erase(key);
      if (c.keyTaken) {
        contact("owner", true);
        state.peerOfTag[key] = "owner";
      }
      const std::size_t before = filing.filed.size();
      if (byOnion) {
        onion({frame});
      } else {
        EXPECT_TRUE(relay({msg(frame, "t-" + peer)}).empty());
      }
      // A developers' claim ends the parked search with nothing opened; the others are dealt with.
      const bool devClaim = c.claimedKey && dev->claimedKeys.count(*c.claimedKey);
      EXPECT_EQ(seen(frame), !devClaim);
      EXPECT_EQ(num("SELECT COUNT(*) FROM contacts WHERE wrem_id = ?", {peer}), c.request ? 1 : 0);
      EXPECT_EQ(filing.filed.size() - before, c.request ? 1u : 0u);
      if (c.request) {
        EXPECT_EQ(num("SELECT accepted FROM contacts WHERE wrem_id = ?", {peer}), 0);
        auto rows = run(conn->query("SELECT onion, xpub FROM contacts WHERE wrem_id = ?", {peer}));
        ASSERT_EQ(rows.size(), 1u);
        ASSERT_FALSE(filing.filed.empty());
        EXPECT_EQ(rows[0]["onion"].text(), c.storedOnion);
        EXPECT_EQ(rows[0]["xpub"].text(), key);
        EXPECT_EQ(filing.filed.back().peer, peer);
        if (!byOnion) {
          EXPECT_EQ(state.peerOfTag["t-" + peer], peer);
        } else {
          EXPECT_EQ(state.peerOfTag[key], peer);
        }
      }
      run(conn->execute("DELETE FROM contacts WHERE wrem_id = 'owner'"));
      opener->addresses.pop_back();
    }
  }
}

TEST_F(ReceiveRelay, ADuplicateStartsAHealAtMostOnceInHalfAnHour) {
  state.peerOfTag["t-alice"] = "alice";
  auto send = [&](const std::string& c, bool duplicate) {
    if (duplicate) opener->openedBefore.insert(c);
    EXPECT_TRUE(relay({msg(c, "t-alice")}).empty());
  };
  send(cipher("d1"), true);
  EXPECT_EQ(first->heals.size(), 1u);
  clock_->advance(60'000);
  send(cipher("d2"), true);
  EXPECT_EQ(first->heals.size(), 1u);
  send(cipher("plain failure"), false);
  EXPECT_EQ(first->heals.size(), 2u);
  send(cipher("plain failure 2"), false);
  EXPECT_EQ(first->heals.size(), 3u);
  clock_->advance(kHealAgainMs);
  send(cipher("d3"), true);
  EXPECT_EQ(first->heals.size(), 4u);
  // A first-contact message that no back-pair opens is put aside and comes again.
  first->keeps = true;
  std::vector<std::uint8_t> opener3{3, 1, 2, 3};
  const std::string preKey = rt::toBase64(opener3);
  EXPECT_EQ(relay({msg(preKey, "firstcontact")}), (std::vector<std::int64_t>{0}));
  EXPECT_EQ(first->kept.size(), 1u);
  // A back-pair that first contact refuses is buried for the long term.
  first->refuse = "pow";
  const std::string refused = rt::toBase64(std::vector<std::uint8_t>{3, 9, 9});
  EXPECT_TRUE(relay({msg(refused, "t-x")}).empty());
  EXPECT_TRUE(seen(refused));
  EXPECT_NE(fails->summary().find("pow"), std::string::npos);
}

TEST_F(ReceiveRelay, DroppingTheOpeningsForgetsThemAndLateOnesStayOut) {
  const std::int64_t gen = state.openedGen;
  receive->keepOpened("h1", "alice", "text", gen);
  EXPECT_EQ(receive->keptOpened().size(), 1u);
  fails->note("file");
  receive->dropOpened();
  EXPECT_EQ(state.openedGen, gen + 1);
  EXPECT_EQ(receive->keptOpened().size(), 0u);
  EXPECT_EQ(fails->size(), 0u);
  EXPECT_EQ(earlyDropped, 1);
  EXPECT_EQ(typing->cleared, 1);
  receive->keepOpened("h2", "alice", "opened before the drop", gen);
  EXPECT_EQ(receive->keptOpened().size(), 0u);
  receive->keepOpened("h3", "alice", "opened after", state.openedGen);
  EXPECT_EQ(receive->keptOpened().size(), 1u);
}

TEST(ReceiveForms, WiresTagsAndAddresses) {
  EXPECT_TRUE(Receive::isPreKeyWire(rt::toBase64(std::vector<std::uint8_t>{3, 0})));
  EXPECT_TRUE(Receive::isPreKeyWire(rt::toBase64(std::vector<std::uint8_t>{3})));
  EXPECT_FALSE(Receive::isPreKeyWire(rt::toBase64(std::vector<std::uint8_t>{2, 3})));
  EXPECT_FALSE(Receive::isPreKeyWire(""));
  EXPECT_FALSE(Receive::isPreKeyWire("***"));
  EXPECT_EQ(Receive::heldWire("wrem/1:{}"), "wire:wrem/1:{}");

  const std::string hex32 = "0123456789abcdef0123456789abcdef";
  EXPECT_EQ(inviteTagOf("f1:" + hex32), std::make_optional(std::make_pair(1, hex32)));
  EXPECT_EQ(inviteTagOf("f1234:" + hex32), std::make_optional(std::make_pair(1234, hex32)));
  for (const std::string& bad : {"f12345:" + hex32, "f:" + hex32, "fa:" + hex32, "f1:" + hex32.substr(1),
                                "f1:" + std::string(32, 'A'), "g1:" + hex32, "f1:" + hex32 + "0"}) {
    EXPECT_EQ(inviteTagOf(bad), std::nullopt) << bad;
  }
  EXPECT_TRUE(isOnionAddress(std::string(28, 'a') + std::string(28, '7') + ".onion"));
  for (const std::string& bad : {std::string(55, 'a') + ".onion", std::string(57, 'a') + ".onion",
                                std::string(56, 'a') + ".onio", std::string(55, 'a') + "0.onion",
                                " " + std::string(55, 'a') + ".onion", std::string(56, 'a') + ".onion\n"}) {
    EXPECT_FALSE(isOnionAddress(bad)) << bad;
  }
}

// Filing over a fresh everyday database: the frame kinds with their sender
// checks, the pin cap, a blocked sender, unsends before their message, device
// words, hidden and dropped chats, the first arrival after pairing, and the
// wrapper around every filing (typing, the developers lane, counts, marks,
// claims, the onion address).
#include "tests/messaging/filing/filing_kit.h"

namespace velmo::messaging::test {
namespace {

// ---- frame kinds and their sender checks -----------------------------------------------------

struct FrameCase {
  std::string name;
  std::string sender;
  std::function<WrapArgs(const std::string& uid)> frame;
  std::function<void(FilingTest& t, const std::string& uid)> expect;
};

TEST_F(FilingTest, FrameKindsActOnlyForTheirSender) {
  accepted("alice");
  accepted("bob");
  const std::string r32(32, 'r'), r33(33, 'r');
  const std::vector<FrameCase> cases = {
      {"reaction of 32 is taken", "alice",
       [&](const std::string& u) { return WrapArgs{.reaction = ReactionFrame{u, r32}}; },
       [&](FilingTest& t, const std::string& u) {
         auto rs = t.reactionsOf(u);
         ASSERT_EQ(rs.size(), 1u);
         EXPECT_EQ(rs[0].reactor, "alice");
         EXPECT_EQ(rs[0].emoji, r32);
       }},
      {"reaction of 33 is ignored", "alice",
       [&](const std::string& u) { return WrapArgs{.reaction = ReactionFrame{u, r33}}; },
       [](FilingTest& t, const std::string& u) { EXPECT_EQ(t.reactionsOf(u).at(0).emoji, "old"); }},
      {"empty reaction takes the sender's back", "alice",
       [](const std::string& u) { return WrapArgs{.reaction = ReactionFrame{u, ""}}; },
       [](FilingTest& t, const std::string& u) { EXPECT_TRUE(t.reactionsOf(u).empty()); }},
      {"reaction by another to a one-to-one row is ignored", "bob",
       [](const std::string& u) { return WrapArgs{.reaction = ReactionFrame{u, "x"}}; },
       [](FilingTest& t, const std::string& u) {
         auto rs = t.reactionsOf(u);
         ASSERT_EQ(rs.size(), 1u);
         EXPECT_EQ(rs[0].reactor, "alice");
       }},
      {"edit by its sender", "alice",
       [](const std::string& u) { return WrapArgs{.edit = EditFrame{u, "new text"}}; },
       [](FilingTest& t, const std::string& u) { EXPECT_EQ(t.row(u)->operator[]("plaintext").text(), "new text"); }},
      {"edit by another is ignored", "bob",
       [](const std::string& u) { return WrapArgs{.edit = EditFrame{u, "stolen"}}; },
       [](FilingTest& t, const std::string& u) { EXPECT_EQ(t.row(u)->operator[]("plaintext").text(), "hello"); }},
      {"unsend by another is ignored", "bob", [](const std::string& u) { return WrapArgs{.unsend = u}; },
       [](FilingTest& t, const std::string& u) {
         EXPECT_TRUE(t.row(u));
         EXPECT_TRUE(t.notices->cleared.empty());
         EXPECT_FALSE(t.takenBack.wasTakenBack("bob", u));
       }},
      {"unsend by its sender deletes and clears", "alice", [](const std::string& u) { return WrapArgs{.unsend = u}; },
       [](FilingTest& t, const std::string& u) {
         EXPECT_FALSE(t.row(u));
         EXPECT_EQ(t.notices->cleared, std::vector<std::string>{u});
         EXPECT_TRUE(t.calls.has("dropFetch alice " + u));
       }},
      {"pin by its chat's peer", "alice", [](const std::string& u) { return WrapArgs{.pin = PinFrame{u, true}}; },
       [](FilingTest& t, const std::string& u) { EXPECT_EQ(t.row(u)->operator[]("pinned").intOr(0), 1); }},
      {"pin by another is ignored", "bob", [](const std::string& u) { return WrapArgs{.pin = PinFrame{u, true}}; },
       [](FilingTest& t, const std::string& u) { EXPECT_EQ(t.row(u)->operator[]("pinned").intOr(0), 0); }},
      {"a pin from a group frame to a one-to-one row is ignored", "alice",
       [](const std::string& u) { return WrapArgs{.groupId = std::string("g1"), .pin = PinFrame{u, true}}; },
       [](FilingTest& t, const std::string& u) { EXPECT_EQ(t.row(u)->operator[]("pinned").intOr(0), 0); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string uid = "m" + std::to_string(n++);
    incoming("alice", uid);
    if (c.name.find("reaction") != std::string::npos) run(everyday->addReaction(uid, "alice", "old"));
    notices->cleared.clear();
    const RouteTo route = apply(arrival(c.sender, "", c.frame(uid)));
    EXPECT_EQ(route, RouteTo::everyday);
    c.expect(*this, uid);
    EXPECT_TRUE(path.filed.empty()) << "a frame never reaches the message path";
  }
}

TEST_F(FilingTest, ReceiptMarksTheSendersOutgoingRowAndBumpsItsChat) {
  accepted("alice");
  accepted("bob");
  outgoing("alice", "o1", now() - 1000);
  outgoing("alice", "o2", now() - 1000);
  filing();
  const auto rev = frames().chatRevOf("alice");
  apply(arrival("alice", "", WrapArgs{.deliveredUid = std::string("o1")}));
  apply(arrival("bob", "", WrapArgs{.deliveredUid = std::string("o2")}));
  EXPECT_EQ(row("o1")->operator[]("delivered").intOr(0), 1);
  EXPECT_EQ(row("o2")->operator[]("delivered").intOr(0), 0) << "a receipt from another peer marks nothing";
  EXPECT_GT(frames().chatRevOf("alice"), rev);
}

// A receipt is the peer writing over the session: until it pairs back our
// sends go to its invite's address, which takes pre-key messages only, and a
// session that opened the receipt seals none any more. So it pairs back.
TEST_F(FilingTest, AReceiptPairsBackAPeerThatHadNotWrittenYet) {
  accepted("alice");
  accepted("bob");
  run(everyday->markBackPaired("bob"));
  outgoing("alice", "o1", now() - 1000);
  outgoing("bob", "o2", now() - 1000);
  filing();
  apply(arrival("alice", "", WrapArgs{.deliveredUid = std::string("o1")}));
  apply(arrival("bob", "", WrapArgs{.deliveredUid = std::string("o2")}));
  EXPECT_EQ(row("o1")->operator[]("delivered").intOr(0), 1);
  EXPECT_TRUE(run(everyday->isBackPaired("alice")));
  EXPECT_TRUE(calls.has("forgetFc alice"));
  EXPECT_FALSE(calls.has("forgetFc bob")) << "a peer paired back already pairs back once";
}

TEST_F(FilingTest, PinCapCountsThePinsPresentBeforeTheFrame) {
  accepted("alice");
  for (int i = 1; i <= 51; ++i) incoming("alice", "p" + std::to_string(i));
  for (int i = 1; i <= 49; ++i) run(everyday->setPinned("p" + std::to_string(i), true));
  auto pin = [&](const std::string& uid, bool on) { apply(arrival("alice", "", WrapArgs{.pin = PinFrame{uid, on}})); };

  pin("p50", true);
  EXPECT_EQ(row("p50")->operator[]("pinned").intOr(0), 1) << "the 50th pin is accepted";
  pin("p51", true);
  EXPECT_EQ(row("p51")->operator[]("pinned").intOr(0), 0) << "a 51st pin is ignored";
  const std::int64_t before = row("p1")->operator[]("pinned_at").intOr(0);
  advance(5000);
  Incoming again = arrival("alice", "", WrapArgs{.pin = PinFrame{"p1", true}});
  again.arrivedAt = now();
  apply(std::move(again));
  EXPECT_EQ(row("p1")->operator[]("pinned_at").intOr(0), now()) << "pinning one already pinned passes the cap";
  EXPECT_NE(before, now());
  pin("p2", false);
  pin("p51", true);
  EXPECT_EQ(row("p51")->operator[]("pinned").intOr(0), 1) << "an unpin makes room";
}

TEST_F(FilingTest, GroupPinNeedsAMemberOfThatGroup) {
  accepted("alice");
  accepted("bob");
  run(everyday->createGroup("g1", "G", {"alice"}, std::string_view("alice"), false));
  incoming("bob", "gm1", "in the group", std::string("g1"));
  apply(arrival("bob", "", WrapArgs{.groupId = std::string("g1"), .pin = PinFrame{"gm1", true}}));
  EXPECT_EQ(row("gm1")->operator[]("pinned").intOr(0), 0) << "bob is not a member";
  apply(arrival("alice", "", WrapArgs{.pin = PinFrame{"gm1", true}}));
  EXPECT_EQ(row("gm1")->operator[]("pinned").intOr(0), 0) << "a one-to-one frame cannot pin a group row";
  apply(arrival("alice", "", WrapArgs{.groupId = std::string("g1"), .pin = PinFrame{"gm1", true}}));
  EXPECT_EQ(row("gm1")->operator[]("pinned").intOr(0), 1);
}

TEST_F(FilingTest, FramesAheadOfTheirMessageAreParked) {
  accepted("alice");
  accepted("bob");
  incoming("alice", "m1");
  apply(arrival("alice", "", WrapArgs{.edit = EditFrame{"e1", "edited early"}}));
  apply(arrival("alice", "", WrapArgs{.reaction = ReactionFrame{"e2", "x"}}));
  apply(arrival("alice", "", WrapArgs{.pin = PinFrame{"e3", true}}));
  apply(arrival("bob", "", WrapArgs{.edit = EditFrame{"m1", "not yours"}}));
  std::vector<std::string> targets;
  for (const auto& p : early_->parked()) targets.push_back(p.peer + " " + p.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"alice e1", "alice e2", "alice e3"}))
      << "an edit of another sender's row is ignored, not parked";
  EXPECT_EQ((*row("m1"))["plaintext"].text(), "hello");
  EXPECT_TRUE(path.filed.empty());
}

// ---- a blocked sender -------------------------------------------------------------------------

TEST_F(FilingTest, BlockedReceiptMarksOnlyRowsSentBeforeTheBlock) {
  accepted("alice");
  outgoing("alice", "before", now() - 60'000);
  advance(1000);
  run(everyday->setBlocked("alice", true));
  advance(1000);
  outgoing("alice", "after", now());
  apply(arrival("alice", "", WrapArgs{.deliveredUid = std::string("before")}));
  apply(arrival("alice", "", WrapArgs{.deliveredUid = std::string("after")}));
  EXPECT_EQ(row("before")->operator[]("delivered").intOr(0), 1);
  EXPECT_EQ(row("after")->operator[]("delivered").intOr(0), 0);

  // Blocked with no span: no start is known, so nothing is marked.
  accepted("bob");
  outgoing("bob", "old", now() - 3'600'000);
  sql("UPDATE contacts SET blocked = 1 WHERE wrem_id = 'bob'");
  apply(arrival("bob", "", WrapArgs{.deliveredUid = std::string("old")}));
  EXPECT_EQ(row("old")->operator[]("delivered").intOr(0), 0);
}

TEST_F(FilingTest, BlockedSendersMessageIsNotedAndNotFiled) {
  accepted("alice");
  run(everyday->setBlocked("alice", true));
  EXPECT_EQ(apply(arrival("alice", "hi", WrapArgs{.msgUid = std::string("b1")})), RouteTo::everyday);
  EXPECT_TRUE(path.filed.empty());
  EXPECT_TRUE(run(everyday->droppedWhileBlocked("alice", "b1")));
}

// ---- unsend before its message ------------------------------------------------------------------

TEST_F(FilingTest, UnsendBeforeItsMessageIsRemembered) {
  accepted("alice");
  stranger("carol");
  apply(arrival("alice", "", WrapArgs{.unsend = std::string("late1")}));
  apply(arrival("carol", "", WrapArgs{.unsend = std::string("late2")}));
  EXPECT_TRUE(takenBack.wasTakenBack("alice", "late1"));
  EXPECT_TRUE(takenBack.wasTakenBack("carol", "late2"));
  EXPECT_TRUE(run(everyday->goneFrom("alice", "late1"))) << "an accepted sender's unsend is kept in the gone list";
  EXPECT_FALSE(run(everyday->goneFrom("carol", "late2"))) << "a stranger's only when its first contact held it";
  EXPECT_TRUE(path.filed.empty());
}

// ---- device words --------------------------------------------------------------------------------

TEST_F(FilingTest, DeviceWordsAreAppliedOrTakenOut) {
  accepted("alice");
  const std::string onlyWords = wrapMessage("", WrapArgs{.msgUid = std::string("w1")}) + " ";
  const std::string withText = wrapMessage("text and words", WrapArgs{.msgUid = std::string("w2")}) + " ";
  const std::string textOnly = wrapMessage("text and words", WrapArgs{.msgUid = std::string("w2")});
  const std::string groupWords = wrapMessage("group text", WrapArgs{.groupId = std::string("g1"),
                                                                    .msgUid = std::string("w3")});
  const std::string groupPlain = wrapMessage("group text", WrapArgs{.groupId = std::string("g1")});
  devWords->only.insert(onlyWords);
  devWords->stripped[withText] = textOnly;
  devWords->stripped[groupWords] = groupPlain;
  auto in = [](const std::string& peer, const std::string& wire) {
    Incoming i;
    i.peer = peer;
    i.wire = wire;
    i.message = unwrapMessage(wire);
    return i;
  };

  EXPECT_EQ(apply(in("alice", onlyWords)), RouteTo::dropped);
  EXPECT_TRUE(path.filed.empty());
  EXPECT_EQ(devWords->phoneFrames, std::vector<std::string>{onlyWords}) << "this device's chat applies them";

  EXPECT_EQ(apply(in("alice", withText)), RouteTo::everyday);
  ASSERT_EQ(path.filed.size(), 1u);
  EXPECT_EQ(path.filed[0].in.wire, textOnly);
  EXPECT_EQ(path.filed[0].in.message.text, "text and words");

  // A group arrival takes no device route: the words are only taken out.
  devWords->phoneFrames.clear();
  apply(in("alice", groupWords));
  ASSERT_EQ(path.filed.size(), 2u);
  EXPECT_EQ(path.filed[1].in.wire, groupPlain);
  EXPECT_FALSE(path.filed[1].in.message.msgUid) << "parsed again from the text without the words";
  EXPECT_TRUE(devWords->phoneFrames.empty());
}

// ---- routes -----------------------------------------------------------------------------------------

TEST_F(FilingTest, HiddenChatWhileTheVaultIsShutIsSealedAndWritesNothing) {
  hide("hid");
  const auto rev = frames().chatRevOf("hid");
  Incoming in = arrival("hid", "for the vault", WrapArgs{.msgUid = std::string("s1")});
  in.message.shots = db::ShotsWord{true, now()};
  EXPECT_EQ(apply(std::move(in)), RouteTo::sealed);
  EXPECT_TRUE(calls.has("seal hid s1"));
  EXPECT_TRUE(calls.has("shotsHeard hid")) << "a screenshot word in time is heard at once";
  EXPECT_TRUE(path.filed.empty());
  EXPECT_FALSE(run(everyday->getContact("hid"))) << "no contact row is made";
  db::Db d = run(everyday->open());
  EXPECT_TRUE(run(d->query("SELECT 1 FROM messages")).empty());
  EXPECT_EQ(frames().chatRevOf("hid"), rev);
  EXPECT_FALSE(calls.has("typingAnswered hid"));

  dropInRouter("gone");
  EXPECT_EQ(apply(arrival("gone", "x", WrapArgs{.msgUid = std::string("s2")})), RouteTo::dropped);
  EXPECT_FALSE(calls.has("seal gone s2"));
}

TEST_F(FilingTest, RouteTable) {
  hide("hid");
  auto vaultDb = std::make_shared<db::WremDb>(db::WremContainer::vault());
  auto decoyDb = std::make_shared<db::WremDb>(db::WremContainer::quiet());
  struct Case {
    std::string name;
    std::string peer;
    std::optional<std::string> group;
    bool vaultOpen;
    bool decoy;
    bool hiddenInSession;
    RouteTo want;
  };
  const std::vector<Case> cases = {
      {"plain peer, shut", "alice", std::nullopt, false, false, false, RouteTo::everyday},
      {"plain peer, open", "alice", std::nullopt, true, false, false, RouteTo::everyday},
      {"hidden peer, shut", "hid", std::nullopt, false, false, false, RouteTo::sealed},
      {"hidden peer, open", "hid", std::nullopt, true, false, true, RouteTo::vault},
      {"hidden peer, empty group", "hid", std::string(""), true, false, true, RouteTo::vault},
      {"hidden in the session only", "new", std::nullopt, true, false, true, RouteTo::vault},
      {"hidden peer in the decoy", "hid", std::nullopt, true, true, true, RouteTo::sealed},
  };
  filing();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    containers->vault = c.vaultOpen ? vaultDb : nullptr;
    containers->hidden = c.hiddenInSession ? std::set<std::string>{c.peer} : std::set<std::string>{};
    current = c.decoy ? decoyDb : everyday;
    EXPECT_EQ(filing().routeOf(c.peer, c.group), c.want);
    EXPECT_EQ(filing().openVault(), c.vaultOpen && !c.decoy ? vaultDb : nullptr);
    EXPECT_EQ(filing().ownerOf(c.peer), c.vaultOpen && !c.decoy && c.hiddenInSession ? vaultDb : current);
  }
  current = everyday;
}

// ---- the first arrival after pairing ----------------------------------------------------------------

TEST_F(FilingTest, FirstArrivalAfterPairingClearsEveryMessagesBackoff) {
  accepted("alice");
  filing();
  outbox().retryCounts = {{"toAlice", 3}, {"toBob", 4}};
  outbox().retryAt = {{"toAlice", now() + 600'000}, {"toBob", now() + 600'000}};
  apply(arrival("alice", "first", WrapArgs{.msgUid = std::string("f1")}));
  EXPECT_TRUE(outbox().retryCounts.empty());
  EXPECT_TRUE(outbox().retryAt.empty());
  EXPECT_TRUE(run(everyday->isBackPaired("alice")));
  EXPECT_TRUE(calls.has("forgetFc alice"));
  EXPECT_TRUE(calls.has("photoSweep"));
  EXPECT_TRUE(calls.has("resend alice " + std::to_string(now() - kResendFloorMs)));
  EXPECT_NE(std::find(core->traced.begin(), core->traced.end(), "added back: the outbox and the photo go"),
            core->traced.end());

  // The pairing also started an outbox pass; with nothing waiting it clears
  // the back-off when it ends. Let it end before the back-off is set again.
  run(outbox().drainOutbox());
  outbox().retryCounts = {{"toBob", 4}};
  apply(arrival("alice", "second", WrapArgs{.msgUid = std::string("f2")}));
  EXPECT_EQ(outbox().retryCounts.size(), 1u) << "only the first arrival";
  EXPECT_EQ(calls.count("resend "), 1u);
  EXPECT_EQ(path.filed.size(), 2u);

  // A sender with no contact row has no pairing to mark: its arrivals leave
  // the back-off alone, however many come.
  for (const char* uid : {"n1", "n2"}) apply(arrival("nobody", "hi", WrapArgs{.msgUid = std::string(uid)}));
  EXPECT_EQ(outbox().retryCounts.size(), 1u);
  EXPECT_FALSE(calls.has("forgetFc nobody"));
  EXPECT_EQ(path.filed.size(), 4u);
}

// ---- the wrapper ------------------------------------------------------------------------------------

TEST_F(FilingTest, TypingAndTheDevelopersLaneWithoutSeatAreDropped) {
  accepted("alice");
  Incoming typing = arrival("alice", "");
  typing.message.typing = true;
  EXPECT_EQ(apply(std::move(typing)), RouteTo::dropped);

  EXPECT_EQ(apply(arrival("dev:m1", "to the developers", WrapArgs{.msgUid = std::string("d1")})), RouteTo::dropped);
  dev->seats.insert("dev:m1");
  dev->filter = [](const std::string&) { return std::optional<std::string>(); };
  EXPECT_EQ(apply(arrival("dev:m1", "rejected", WrapArgs{.msgUid = std::string("d2")})), RouteTo::dropped);
  EXPECT_TRUE(path.filed.empty());
  EXPECT_TRUE(state.filingNow.empty());

  const std::string filtered = wrapMessage("as filtered", WrapArgs{.msgUid = std::string("d3")});
  dev->filter = [&](const std::string&) { return std::optional<std::string>(filtered); };
  EXPECT_EQ(apply(arrival("dev:m1", "original", WrapArgs{.msgUid = std::string("d3")})), RouteTo::everyday);
  ASSERT_EQ(path.filed.size(), 1u);
  EXPECT_EQ(path.filed[0].in.message.text, "as filtered");
  EXPECT_EQ(path.filed[0].in.wire, filtered);
}

TEST_F(FilingTest, FilingsAreCountedPassedOnAndRefiledOnesAreNot) {
  accepted("alice");
  incoming("alice", "seed");  // paired already
  std::vector<std::map<std::string, int>> seen;
  path.during = [&](FilingContext&) { seen.push_back(state.filingNow); };

  apply(arrival("alice", "in a group", WrapArgs{.groupId = std::string("g1"), .msgUid = std::string("c1")}));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (std::map<std::string, int>{{"alice", 1}, {"g1", 1}}));
  EXPECT_TRUE(state.filingNow.empty()) << "entries leave when their count returns to zero";
  EXPECT_EQ(calls.count("passOn alice"), 1u);
  EXPECT_TRUE(calls.has("typingAnswered alice"));

  Incoming kept = arrival("alice", "kept", WrapArgs{.msgUid = std::string("c2")});
  kept.into = everyday;
  EXPECT_EQ(apply(std::move(kept)), RouteTo::vault) << "filed into a given database is the vault route";
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[1].empty()) << "a re-filed arrival is not counted";
  EXPECT_EQ(calls.count("passOn alice"), 1u) << "nor passed on";
  EXPECT_EQ(path.filed[1].marks, nullptr);

  Incoming own = arrival("alice", "from my phone", WrapArgs{.msgUid = std::string("c3")});
  own.fromDevice = true;
  apply(std::move(own));
  EXPECT_EQ(calls.count("passOn alice"), 1u) << "a device copy is not passed on again";
}

TEST_F(FilingTest, OnionAddressIsStoredOnlyInItsForm) {
  const std::string good(56, 'a');
  struct Case {
    std::string name;
    std::string stored;  // the contact's onion before
    bool isAccepted;
    std::string sent;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"lower case of 56 is stored", "", true, good + ".onion", good + ".onion"},
      {"upper case is not", "", true, std::string(56, 'A') + ".onion", ""},
      {"another length is not", "", true, std::string(55, 'a') + ".onion", ""},
      {"digits outside 2-7 are not", "", true, std::string(55, 'a') + "8.onion", ""},
      {"an address already there is kept", std::string(56, 'b') + ".onion", true, good + ".onion",
       std::string(56, 'b') + ".onion"},
      {"a request gets none", "", false, good + ".onion", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string peer = "peer" + std::to_string(n++);
    run(everyday->upsertContact(peer, c.stored, "x" + peer, c.isAccepted ? 1 : 0));
    incoming(peer, "seed" + peer);
    apply(arrival(peer, "hi", WrapArgs{.msgUid = "o" + peer, .sender = SenderInfo{.onion = c.sent}}));
    EXPECT_EQ((*run(everyday->getContact(peer)))["onion"].text(), c.want);
  }
}

TEST_F(FilingTest, ClaimsAreReleasedAndMarksBumpedWhenFilingThrows) {
  accepted("alice");
  incoming("alice", "seed");
  state.claimedUids.insert("someone-else");
  path.during = [&](FilingContext& ctx) {
    state.claimedUids.insert("t1");
    ctx.claims.push_back("t1");
    ctx.changed();
    throw std::runtime_error("disk full");
  };
  filing();
  const auto rev = frames().chatRevOf("alice");
  const int notified = core->notified;
  auto t = filing().applyIncomingPayload(arrival("alice", "x", WrapArgs{.msgUid = std::string("t1")}));
  EXPECT_EQ(db::test::errorOf(t), "disk full") << "the error passes on unchanged";
  EXPECT_EQ(state.claimedUids, std::set<std::string>{"someone-else"});
  EXPECT_TRUE(state.filingNow.empty());
  EXPECT_EQ(frames().chatRevOf("alice"), rev + 1) << "what was written before the failure reloads";
  EXPECT_GT(core->notified, notified);
  EXPECT_FALSE(calls.has("passOn alice"));
}

TEST_F(FilingTest, HeldInFromThePathPassesOutWithItsDatabase) {
  stranger("carol");
  path.during = [&](FilingContext& ctx) {
    ctx.claims.push_back("h1");
    state.claimedUids.insert("h1");
    throw HeldIn(ctx.db);
  };
  auto t = filing().applyIncomingPayload(arrival("carol", "hello", WrapArgs{.msgUid = std::string("h1")}));
  rt::pumpUntil([&] { return t.done(); }, std::chrono::seconds(10));
  ASSERT_TRUE(t.failed());
  try {
    std::rethrow_exception(t.error());
  } catch (const HeldIn& held) {
    EXPECT_EQ(held.db, everyday);
  } catch (...) {
    ADD_FAILURE() << "another error";
  }
  EXPECT_TRUE(state.claimedUids.empty());
}

// ---- the support inbox (developer mode) ------------------------------------------------------------

struct FakeSupport final : SupportInbox {
  bool dev = true;
  std::set<std::string> inbox;
  std::vector<std::string> filed;  // "peer reopen"
  bool devMode() override { return dev; }
  Task<bool> file(std::string peer, bool reopen) override {
    filed.push_back(peer + (reopen ? " 1" : " 0"));
    co_return inbox.insert(peer).second;
  }
  Task<bool> has(std::string peer) override { co_return inbox.count(peer) > 0; }
};

TEST_F(FilingTest, SupportInboxAnswers) {
  auto support = std::make_shared<FakeSupport>();
  fports.support = support;
  accepted("alice");
  stranger("carol");
  auto answer = [&](const std::string& peer, WrapArgs args, DbPtr db) {
    Incoming in = arrival(peer, "help", std::move(args));
    return run(filing().supportOf(peer, in.message, db));
  };
  auto marked = [](std::optional<std::string> group = std::nullopt) {
    WrapArgs a{.groupId = std::move(group), .msgUid = std::string("s")};
    return a;
  };
  auto withMarker = [&](const std::string& peer) {
    Incoming in = arrival(peer, "help", marked());
    in.message.supportMarker = 1;
    return run(filing().supportOf(peer, in.message, everyday));
  };

  SupportAnswer a = withMarker("carol");
  EXPECT_TRUE(a.fresh && a.on) << "a stranger's first support message opens a chat";
  a = withMarker("carol");
  EXPECT_TRUE(!a.fresh && a.on);
  a = withMarker("alice");
  EXPECT_TRUE(!a.fresh && !a.on) << "an accepted contact's marker is no support chat";
  a = answer("carol", WrapArgs{.reaction = ReactionFrame{"x", "y"}}, everyday);
  EXPECT_TRUE(!a.fresh && a.on) << "a frame of a peer in the inbox belongs there";
  EXPECT_EQ(support->filed, (std::vector<std::string>{"carol 1", "carol 1"})) << "only plain arrivals refile";
  a = answer("carol", marked(), std::make_shared<db::WremDb>(db::WremContainer::vault()));
  EXPECT_TRUE(!a.fresh && !a.on) << "only the everyday database";
  support->dev = false;
  a = answer("carol", marked(), everyday);
  EXPECT_TRUE(!a.fresh && !a.on) << "only in developer mode";

  // A group control of a support chat is not applied.
  support->dev = true;
  db::GroupControl join;
  join.kind = "join";
  EXPECT_EQ(apply(arrival("carol", "", WrapArgs{.groupControl = join, .groupId = std::string("g9")})),
            RouteTo::everyday);
  EXPECT_TRUE(path.filed.empty());
}

}  // namespace
}  // namespace velmo::messaging::test

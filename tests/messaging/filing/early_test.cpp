// Early frames: the checks before parking, the bounds of the list, and the
// frames filed again when their message is filed or a history copy lands,
// over real database rows and a recording filing.
#include "messaging/filing/early.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/db/wrem_db.h"
#include "messaging/filing/message_path.h"
#include "messaging/wire/envelope.h"
#include "tests/messaging/filing/filing_kit.h"
#include "tests/messaging/filing/message_kit.h"
#include "tests/messaging/outbox_kit.h"

namespace velmo::messaging::test {
namespace early_test {

constexpr std::int64_t kHour = 3'600'000;

// Records every filing it is handed; a wire in `fails` throws; a wire in
// `parkAgain` parks itself again (its target still missing).
class RecordingFiling final : public ArrivalFiling {
 public:
  struct Filed {
    Incoming in;
    Marks* marks;
  };
  std::vector<Filed> filed;
  std::set<std::string> fails, parkAgain;
  EarlyFrames* frames = nullptr;

  Task<RouteTo> applyIncomingPayload(Incoming in) override { return fileArrival(std::move(in), nullptr); }
  Task<RouteTo> fileArrival(Incoming in, Marks* marks) override {
    if (fails.count(in.wire)) throw std::runtime_error("filing broke");
    if (parkAgain.count(in.wire) && frames) {
      ParkedEarly again;
      again.parkedAt = rt::appClock().nowMs();
      again.peer = in.peer;
      again.target = in.message.edit ? in.message.edit->uid : "?";
      again.wire = in.wire;
      again.db = lastDb;
      frames->parkEarly(std::move(again));
    }
    filed.push_back({std::move(in), marks});
    co_return RouteTo::everyday;
  }
  RouteTo routeOf(const std::string&, const std::optional<std::string>&) override { return RouteTo::everyday; }
  DbPtr openVault() override { return nullptr; }
  std::vector<std::string> wires() const {
    std::vector<std::string> out;
    for (const auto& f : filed) out.push_back(f.in.wire);
    return out;
  }
  DbPtr lastDb;
};

struct FakeOwnGone final : OwnGoneView {
  std::set<std::string> gone;  // uids
  std::vector<std::string> asked;
  Task<bool> ownGoneFrom(DbPtr, std::string peer, std::optional<std::string> group, std::string uid) override {
    asked.push_back(peer + "|" + group.value_or("-") + "|" + uid);
    co_return gone.count(uid) > 0;
  }
};

class EarlyTest : public OutboxTest {
 protected:
  void SetUp() override {
    OutboxTest::SetUp();
    ownGone = std::make_shared<FakeOwnGone>();
    frames = std::make_unique<EarlyFrames>(
        state, filing, [this] { return everyday; },
        [this]() -> Task<void> {
          ++refreshed;
          co_return;
        },
        [this] { ++notified; }, ownGone);
    filing.frames = frames.get();
    filing.lastDb = everyday;
  }
  // A reaction or edit from the peer acting on the target, as it came in.
  Incoming frame(const std::string& peer, const std::string& target, std::optional<std::string> group = {},
                 std::optional<std::int64_t> written = {}, std::optional<std::string> editText = {}) {
    WrapArgs a;
    a.groupId = group;
    a.writtenAt = written;
    if (editText)
      a.edit = EditFrame{target, *editText};
    else
      a.reaction = ReactionFrame{target, "+1"};
    Incoming in;
    in.peer = peer;
    in.wire = wrapMessage("", a);
    if (!written) {
      // The writer stamps the current time; a frame without one is made by hand.
      auto body = nlohmann::json::parse(in.wire.substr(std::string("wrem/1:").size()));
      body.erase("w");
      in.wire = "wrem/1:" + body.dump();
    }
    in.message = unwrapMessage(in.wire);
    EXPECT_EQ(in.message.writtenAt.has_value(), written.has_value());
    in.reached = Reached{now() - 1000, now()};
    in.wrappedAt = now() - 5000;
    in.arrivedAt = now() - 100;
    return in;
  }
  // A record parked directly (the bounds), with a wire of its own.
  ParkedEarly record(const std::string& peer, const std::string& target, std::string wire, DbPtr db = nullptr) {
    ParkedEarly r;
    r.parkedAt = now();
    r.peer = peer;
    r.target = target;
    r.wire = std::move(wire);
    r.db = db ? db : everyday;
    return r;
  }
  std::vector<std::string> parkedWires() const {
    std::vector<std::string> out;
    for (const auto& r : frames->parked()) out.push_back(r.wire);
    return out;
  }

  ArrivalState state;
  RecordingFiling filing;
  std::shared_ptr<FakeOwnGone> ownGone;
  std::unique_ptr<EarlyFrames> frames;
  int refreshed = 0, notified = 0;
};

TEST_F(EarlyTest, OnlyAFrameFromTheChatsPeopleIsParked) {
  run(everyday->upsertContact("A", "a.onion", "xa", 1));
  run(everyday->upsertContact("R", "r.onion", "xr", 0));  // a request, not accepted
  run(everyday->createGroup("g1", "Group", {"M", "A"}, std::string_view("M"), false));
  ownGone->gone = {"gone-uid"};
  struct Case {
    const char* what;
    std::string peer;
    std::optional<std::string> group;
    std::string target;
    std::int64_t genShift;
    bool parked;
  };
  const Case cases[] = {
      {"accepted contact", "A", std::nullopt, "t1", 0, true},
      {"not accepted", "R", std::nullopt, "t1", 0, false},
      {"unknown sender", "X", std::nullopt, "t1", 0, false},
      {"group member not a contact", "M", std::string("g1"), "t1", 0, true},
      {"contact outside the group", "A", std::string("g2"), "t1", 0, false},
      {"a request in a group it is not in", "R", std::string("g1"), "t1", 0, false},
      {"opened copies dropped since the filing began", "A", std::nullopt, "t1", 1, false},
      {"gone on the own devices", "A", std::nullopt, "gone-uid", 0, false},
  };
  for (const Case& c : cases) {
    frames->dropEarly();
    const Incoming in = frame(c.peer, c.target, c.group);
    const std::int64_t began = state.openedGen;
    state.openedGen += c.genShift;
    run(frames->early(in, everyday, began, c.target));
    ASSERT_EQ(frames->parked().size(), c.parked ? 1u : 0u) << c.what;
    if (!c.parked) continue;
    const ParkedEarly& r = frames->parked().front();
    EXPECT_EQ(r.peer, c.peer) << c.what;
    EXPECT_EQ(r.target, c.target) << c.what;
    EXPECT_EQ(r.wire, in.wire) << c.what;
    EXPECT_EQ(r.db, everyday) << c.what;
    EXPECT_EQ(r.reached, in.reached) << c.what;
    EXPECT_EQ(r.wrappedAt, in.wrappedAt) << c.what;
    EXPECT_EQ(r.arrivedAt, in.arrivedAt) << c.what;
    EXPECT_EQ(r.parkedAt, now()) << c.what;
    EXPECT_EQ(frames->earlyChars(), static_cast<std::int64_t>(in.wire.size())) << c.what;
  }
  // The own devices were asked with the chat of the frame.
  EXPECT_NE(std::find(ownGone->asked.begin(), ownGone->asked.end(), "M|g1|t1"), ownGone->asked.end());
}

TEST_F(EarlyTest, ADropOfOpenedCopiesDuringTheChecksParksNothing) {
  run(everyday->upsertContact("A", "a.onion", "xa", 1));
  const Incoming in = frame("A", "t1");
  auto parking = frames->early(in, everyday, state.openedGen, "t1");  // waits on the database
  state.openedGen += 1;
  frames->dropEarly();
  run(parking);
  EXPECT_TRUE(frames->parked().empty());
}

TEST_F(EarlyTest, TheStandInForTheOwnDevicesKeepsEveryFrame) {
  run(everyday->upsertContact("A", "a.onion", "xa", 1));
  EarlyFrames plain(state, filing, [this] { return everyday; }, nullptr, nullptr);
  run(plain.early(frame("A", "t1"), everyday, state.openedGen, "t1"));
  EXPECT_EQ(plain.parked().size(), 1u);
}

TEST_F(EarlyTest, ThePerMessageAndPerSenderBoundsPushOutTheOldest) {
  // A record of another sender and message, parked first, is never trimmed by them.
  frames->parkEarly(record("B", "other", "b-first"));
  for (int i = 0; i < 33; ++i) frames->parkEarly(record("P" + std::to_string(i), "t", "t-" + std::to_string(i)));
  auto wires = parkedWires();
  ASSERT_EQ(wires.size(), 33u);  // b-first and 32 for the message
  EXPECT_EQ(wires[0], "b-first");
  EXPECT_EQ(wires[1], "t-1");  // the 33rd pushed out the first
  EXPECT_EQ(wires.back(), "t-32");

  frames->dropEarly();
  frames->parkEarly(record("B", "other", "b-first"));
  for (int i = 0; i < 65; ++i) frames->parkEarly(record("A", "u" + std::to_string(i), "a-" + std::to_string(i)));
  wires = parkedWires();
  ASSERT_EQ(wires.size(), 65u);  // b-first and 64 of the sender
  EXPECT_EQ(wires[0], "b-first");
  EXPECT_EQ(wires[1], "a-1");  // the 65th pushed out the sender's first
  std::int64_t chars = 0;
  for (const auto& w : wires) chars += static_cast<std::int64_t>(w.size());
  EXPECT_EQ(frames->earlyChars(), chars);
}

TEST_F(EarlyTest, RecordsExpire48HoursAfterParkingWhenSomethingNewIsParked) {
  frames->parkEarly(record("A", "t1", "old"));
  advance(1);
  frames->parkEarly(record("A", "t2", "younger"));
  advance(48 * kHour);  // "old" is now 48 h and 1 ms old, "younger" exactly 48 h
  EXPECT_EQ(frames->parked().size(), 2u);  // expiry waits for the next parking
  frames->parkEarly(record("B", "t3", "new"));
  EXPECT_EQ(parkedWires(), (std::vector<std::string>{"younger", "new"}));
  EXPECT_EQ(frames->earlyChars(), static_cast<std::int64_t>(std::string("youngernew").size()));
}

TEST_F(EarlyTest, TheCharacterBoundPushesOutTheOldest) {
  struct Case {
    const char* what;
    std::string unit;  // one character
    int perRecord;     // characters of it in a record of 100,000 units
    int records;
    std::size_t kept;
  };
  // 100,000 units a record: ten fit in 1,048,576, the eleventh pushes out the
  // first. Counted in UTF-16 units, not bytes: a two-byte letter is one unit,
  // a character beyond the basic plane two.
  const Case cases[] = {{"plain letters", "a", 99'998, 11, 10},
                        {"two-byte letters", "\xC3\xA9", 99'998, 10, 10},
                        {"two-byte letters, one more", "\xC3\xA9", 99'998, 11, 10},
                        {"four-byte characters", "\xF0\x9F\x98\x80", 49'999, 10, 10},
                        {"four-byte characters, one more", "\xF0\x9F\x98\x80", 49'999, 11, 10}};
  for (const Case& c : cases) {
    frames->dropEarly();
    std::string body;
    for (int i = 0; i < c.perRecord; ++i) body += c.unit;
    for (int i = 0; i < c.records; ++i)
      frames->parkEarly(record("P" + std::to_string(i), "t" + std::to_string(i), std::to_string(10 + i) + body));
    ASSERT_EQ(frames->parked().size(), c.kept) << c.what;
    EXPECT_EQ(frames->earlyChars(), static_cast<std::int64_t>(c.kept) * 100'000) << c.what;
    EXPECT_EQ(frames->parked().back().target, "t" + std::to_string(c.records - 1)) << c.what;
    EXPECT_EQ(frames->parked().front().target, "t" + std::to_string(c.records - c.kept)) << c.what;
  }
  // A malformed byte counts as one, on the way in and on the way out.
  frames->dropEarly();
  frames->parkEarly(record("A", "t", std::string("x\xFF\x80y")));
  EXPECT_EQ(frames->earlyChars(), 4);
  frames->unparkWhere([](const ParkedEarly&) { return true; });
  EXPECT_EQ(frames->earlyChars(), 0);
}

TEST_F(EarlyTest, AFrameParked49HoursAgoIsNotAppliedWhenItsMessageArrives) {
  struct Case {
    std::int64_t age;
    bool applied;
  };
  for (const Case c : {Case{47 * kHour, true}, Case{48 * kHour, true}, Case{49 * kHour, false}}) {
    frames->dropEarly();
    filing.filed.clear();
    frames->parkEarly(record("A", "m1", "reaction"));
    advance(c.age);
    run(frames->applyEarly("m1", "A", everyday, nullptr));
    EXPECT_EQ(filing.filed.size(), c.applied ? 1u : 0u) << c.age;
    EXPECT_TRUE(frames->parked().empty()) << c.age;  // taken out either way
    EXPECT_EQ(frames->earlyChars(), 0) << c.age;
  }
}

TEST_F(EarlyTest, ParkedFramesAreFiledAgainWithTheirArrivalAndTheGivenMarks) {
  run(everyday->upsertContact("A", "a.onion", "xa", 1));
  const Incoming in = frame("A", "m1");
  run(frames->early(in, everyday, state.openedGen, "m1"));
  frames->parkEarly(record("A", "m2", "for another message"));
  Marks marks;
  EXPECT_FALSE(run(frames->applyEarly("m1", "A", everyday, &marks)));  // no edit among them
  ASSERT_EQ(filing.filed.size(), 1u);
  const RecordingFiling::Filed& f = filing.filed[0];
  EXPECT_EQ(f.marks, &marks);
  EXPECT_EQ(f.in.peer, "A");
  EXPECT_EQ(f.in.wire, in.wire);
  EXPECT_EQ(f.in.message.reaction, in.message.reaction);
  EXPECT_EQ(f.in.reached, in.reached);
  EXPECT_EQ(f.in.wrappedAt, in.wrappedAt);
  EXPECT_EQ(f.in.arrivedAt, in.arrivedAt);
  EXPECT_EQ(parkedWires(), (std::vector<std::string>{"for another message"}));
  // Filed once: a second filing of the message finds nothing parked.
  run(frames->applyEarly("m1", "A", everyday, &marks));
  EXPECT_EQ(filing.filed.size(), 1u);
}

TEST_F(EarlyTest, FramesParkedForTheVaultAreNotFiledByAnEverydayMessage) {
  auto vault = freshDb(db::WremContainer::vault(), 'c');
  run(vault->open());
  frames->parkEarly(record("A", "m1", "vault frame", vault));
  run(frames->applyEarly("m1", "A", everyday, nullptr));
  EXPECT_TRUE(filing.filed.empty());
  EXPECT_EQ(frames->parked().size(), 1u);
  run(frames->applyEarly("m1", "A", vault, nullptr));
  EXPECT_EQ(filing.wires(), (std::vector<std::string>{"vault frame"}));
}

TEST_F(EarlyTest, TheAnswerIsTheNewestEditOfThePeerByWrittenTime) {
  struct Edit {
    std::string peer;
    std::optional<std::int64_t> written;
    std::string text;
    bool fails = false;
  };
  struct Case {
    const char* what;
    std::vector<Edit> edits;  // in parking order
    std::optional<std::string> answer;
  };
  const std::optional<std::int64_t> none;
  const Case cases[] = {
      {"edit 2, edit 1, then the message", {{"A", 2000, "two"}, {"A", 1000, "one"}}, "two"},
      {"edit 1, edit 2", {{"A", 1000, "one"}, {"A", 2000, "two"}}, "two"},
      {"the same written time: the later one", {{"A", 2000, "first"}, {"A", 2000, "second"}}, "second"},
      {"another peer's edit does not count", {{"A", 2000, "two"}, {"B", 3000, "bee"}}, "two"},
      {"a failed filing does not count nor stop the next", {{"A", 2000, "two", true}, {"A", 1000, "one"}}, "one"},
      {"no written time counts as level with the newest", {{"A", 1000, "one"}, {"A", none, "plain"}}, "plain"},
      {"no written time first", {{"A", none, "plain"}, {"A", 5, "five"}}, "five"},
      {"only another peer", {{"B", 3000, "bee"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    frames->dropEarly();
    filing.filed.clear();
    filing.fails.clear();
    for (const Edit& e : c.edits) {
      const Incoming in = frame(e.peer, "m1", std::nullopt, e.written, e.text);
      if (e.fails) filing.fails.insert(in.wire);
      frames->parkEarly(record(e.peer, "m1", in.wire));
    }
    EXPECT_EQ(run(frames->applyEarly("m1", "A", everyday, nullptr)), c.answer) << c.what;
    // Every record was tried, in parking order.
    std::size_t expectFiled = 0;
    for (const Edit& e : c.edits) expectFiled += e.fails ? 0 : 1;
    EXPECT_EQ(filing.filed.size(), expectFiled) << c.what;
  }
  // A reaction among edits leaves the answer to the edits.
  frames->dropEarly();
  frames->parkEarly(record("A", "m1", frame("A", "m1", std::nullopt, 2000, "two").wire));
  frames->parkEarly(record("A", "m1", frame("A", "m1", std::nullopt, 9000).wire));
  EXPECT_EQ(run(frames->applyEarly("m1", "A", everyday, nullptr)), std::optional<std::string>("two"));
}

TEST_F(EarlyTest, AFrameFiledAgainMayParkItselfAgain) {
  const std::string wire = frame("A", "m1", std::nullopt, 1000, "edit").wire;
  filing.parkAgain.insert(wire);
  frames->parkEarly(record("A", "m1", wire));
  advance(kHour);
  run(frames->applyEarly("m1", "A", everyday, nullptr));
  EXPECT_EQ(filing.filed.size(), 1u);  // filed once, not again from its new record
  ASSERT_EQ(frames->parked().size(), 1u);
  EXPECT_EQ(frames->parked().front().parkedAt, now());
}

TEST_F(EarlyTest, AHistoryCopyFilesTheFramesWhoseMessageNowExists) {
  run(frames->applyEarlyCopied());  // nothing parked
  EXPECT_EQ(refreshed, 0);

  auto vault = freshDb(db::WremContainer::vault(), 'c');
  run(vault->open());
  frames->parkEarly(record("A", "copied", "from A"));
  frames->parkEarly(record("B", "copied", "from B"));
  frames->parkEarly(record("A", "missing", "still waiting"));
  frames->parkEarly(record("A", "copied", "in the vault", vault));
  run(frames->applyEarlyCopied());  // no copy landed yet
  EXPECT_TRUE(filing.filed.empty());
  EXPECT_EQ(refreshed, 0);
  EXPECT_EQ(notified, 0);

  db::SaveMessage plain;
  run(everyday->saveMessage("B", "in", "hello", std::string_view("copied"), 1000, plain));
  // Only the vault has "missing": the everyday database decides.
  run(vault->saveMessage("A", "in", "hi", std::string_view("missing"), 1000, plain));
  run(frames->applyEarlyCopied());
  EXPECT_EQ(filing.wires(), (std::vector<std::string>{"from A", "from B"}));
  EXPECT_EQ(parkedWires(), (std::vector<std::string>{"still waiting", "in the vault"}));
  EXPECT_EQ(refreshed, 1);
  EXPECT_EQ(notified, 1);
}

TEST_F(EarlyTest, DroppingEmptiesTheList) {
  frames->parkEarly(record("A", "t1", "one"));
  frames->parkEarly(record("B", "t2", "two"));
  frames->dropEarly();
  EXPECT_TRUE(frames->parked().empty());
  EXPECT_EQ(frames->earlyChars(), 0);
}


// ---- through the real filing and message path ------------------------------------------------

// The filing of the gates and frame kinds with the real message path behind
// it: frames that overtook their message wait in the early list and act on
// the row once it is saved.
class EarlyThroughFiling : public FilingTest {
 protected:
  void TearDown() override {
    messages_.reset();
    FilingTest::TearDown();
  }
  Filing& wired() {
    if (!messages_) {
      Filing& f = filing();
      MessageFilingPorts p;
      p.core = core;
      p.app = std::make_shared<FakeFilingApp>();
      p.groups = std::make_shared<FakeFilingGroups>();
      p.media = std::make_shared<FakeFilingMedia>();
      p.developers = std::make_shared<FakeFilingDevelopers>();
      messages_ = std::make_unique<MessageFiling>(state, f, *early_, takenBack, *posted_, outbox(),
                                                  make().openChats(), frames(), p);
      f.bind(*messages_, *early_);
    }
    return *filing_;
  }
  RouteTo file(const std::string& text, WrapArgs args) {
    return run(wired().applyIncomingPayload(arrival("A", text, std::move(args))));
  }
  std::shared_ptr<NoticeIo> posted_ = std::make_shared<NoticeIo>();
  std::unique_ptr<MessageFiling> messages_;
};

TEST_F(EarlyThroughFiling, AReactionBeforeItsMessageIsShownOnceTheMessageIsFiled) {
  accepted("A");
  file("", WrapArgs{.reaction = ReactionFrame{"m1", "+1"}, .writtenAt = now() - 1000});
  EXPECT_EQ(early_->parked().size(), 1u);
  EXPECT_TRUE(reactionsOf("m1").empty());
  EXPECT_EQ(file("hello", WrapArgs{.msgUid = std::string("m1"), .writtenAt = now() - 2000}), RouteTo::everyday);
  ASSERT_TRUE(row("m1"));
  auto reactions = reactionsOf("m1");
  ASSERT_EQ(reactions.size(), 1u);
  EXPECT_EQ(reactions[0].emoji, "+1");
  EXPECT_TRUE(early_->parked().empty());
}

TEST_F(EarlyThroughFiling, EditTwoThenEditOneThenTheMessageEndsWithTheNewerEdit) {
  accepted("A");
  file("", WrapArgs{.edit = EditFrame{"m1", "edit two"}, .writtenAt = now() - 1000});
  file("", WrapArgs{.edit = EditFrame{"m1", "edit one"}, .writtenAt = now() - 2000});
  EXPECT_EQ(early_->parked().size(), 2u);
  EXPECT_FALSE(row("m1"));
  file("the message", WrapArgs{.msgUid = std::string("m1"), .writtenAt = now() - 3000});
  auto r = row("m1");
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["plaintext"].text(), "edit two");
  ASSERT_EQ(posted_->posted.size(), 1u);
  EXPECT_EQ(posted_->posted[0].body, "edit two");
  EXPECT_TRUE(early_->parked().empty());
}

}  // namespace early_test
}  // namespace velmo::messaging::test

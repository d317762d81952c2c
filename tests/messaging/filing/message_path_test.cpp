// The message path: the stranger gate, slice limits, duplicates, take-backs,
// burn messages kept sealed too long, polls and rosters, over a real everyday
// database.
#include <gtest/gtest.h>

#include <limits>

#include "l10n/l10n.h"
#include "messaging/wire/pow.h"
#include "tests/messaging/filing/message_kit.h"

namespace velmo::messaging::test {
namespace {

constexpr std::int64_t kHour = 3'600'000;

TEST_F(MessageTest, StrangerMayLeaveTwoRowsThenIsHeld) {
  stranger("s1");
  EXPECT_EQ(file(arrival("s1", "hello", {.msgUid = "u1"})), "");
  EXPECT_EQ(file(arrival("s1", "are you there", {.msgUid = "u2"})), "");
  EXPECT_EQ(file(arrival("s1", "third", {.msgUid = "u3"})), "held");
  EXPECT_EQ(heldInto, everyday);
  EXPECT_EQ(rowsOf("s1").size(), 2u);
  EXPECT_TRUE(state.claimedUids.empty());

  // A vouched-for stranger is not capped.
  run(everyday->upsertContact("friend", "", "x-friend", 1));
  run(everyday->addVouch("s1", "friend", std::nullopt, now()));
  EXPECT_EQ(file(arrival("s1", "third again", {.msgUid = "u3"})), "");
  EXPECT_EQ(rowsOf("s1").size(), 3u);
}

TEST_F(MessageTest, SupportInboxLetsAStrangerLeaveFive) {
  stranger("s1");
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(file(arrival("s1", "line " + std::to_string(i), {.msgUid = "u" + std::to_string(i)}), {.on = true}), "");
  EXPECT_EQ(file(arrival("s1", "sixth", {.msgUid = "u6"}), {.on = true}), "held");
  EXPECT_EQ(rowsOf("s1").size(), 5u);
}

TEST_F(MessageTest, AFileInFlightCountsTowardsTheCap) {
  stranger("s1");
  EXPECT_EQ(file(arrival("s1", "hello", {.msgUid = "u1"})), "");
  // A slice set of s1's still wanted (it came while s1 was let in earlier).
  run(everyday->putMediaChunk("m-other", 0, "aGk=", 4, std::nullopt, "s1", std::nullopt));
  run(everyday->noteMediaWant("m-other", "s1", 4, true));
  EXPECT_EQ(file(arrival("s1", "second", {.msgUid = "u2"})), "held");
  EXPECT_EQ(rowsOf("s1").size(), 1u);
}

TEST_F(MessageTest, AnyMediaFromAStrangerIsHeldAlsoTheFirst) {
  struct Case {
    const char* name;
    WrapArgs args;
  };
  const std::vector<Case> cases = {
      {"picture", {.imageB64 = "aGk=", .msgUid = "p1"}},
      {"file", {.fileB64 = "aGk=", .fileName = "a.pdf", .msgUid = "p2"}},
      {"file name only", {.fileName = "a.pdf", .msgUid = "p3"}},
      {"slice", {.chunkIndex = 0, .chunkTotal = 3, .imageB64 = "aGk=", .mediaId = "m1", .msgUid = "m1"}},
      {"drop",
       {.drop = DropFrame{.host = "f1", .id = std::string(32, 'a'), .key = std::string(64, 'b'), .size = 10,
                          .chunks = 1, .sum = std::string(64, 'c'), .token = std::string(64, 'd')},
        .msgUid = "p4"}},
  };
  stranger("s1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(file(arrival("s1", "", c.args)), "held");
  }
  EXPECT_TRUE(rowsOf("s1").empty());
  EXPECT_EQ(media->saved, 0);
  EXPECT_TRUE(run(everyday->heldSlices("m1")).empty());

  // The same picture from a contact is saved.
  acceptedContact("c1");
  EXPECT_EQ(file(arrival("c1", "", {.imageB64 = "aGk=", .msgUid = "p1"})), "");
  ASSERT_EQ(rowsOf("c1").size(), 1u);
  EXPECT_EQ(rowsOf("c1")[0]["media_path"].text(), "media/pic1");
}

TEST_F(MessageTest, AContactsInlineFileIsSavedUnderItsNameOrAsFile) {
  acceptedContact("c1");
  const std::string longName = "quarterly report of the northern office.pdf";
  EXPECT_EQ(file(arrival("c1", "", {.fileB64 = "aGk=", .fileName = longName, .msgUid = "f1"})), "");
  EXPECT_EQ(file(arrival("c1", "", {.fileB64 = "aGk=", .msgUid = "f2"})), "");
  const auto rows = rowsOf("c1");
  ASSERT_EQ(rows.size(), 2u);
  std::map<std::string, std::string> paths;
  for (const auto& r : rows) paths[r["msg_uid"].text()] = r["file_path"].text();
  EXPECT_EQ(paths["f1"], "media/" + longName);
  EXPECT_EQ(paths["f2"], "media/file");
}

TEST_F(MessageTest, AFirstContactNeedsItsProofOfWork) {
  firstFails().clear();
  stranger("s1");
  Incoming bare = arrival("s1", "hi there", {.msgUid = "u1"});
  bare.fromBackPair = true;
  EXPECT_EQ(file(bare), "no proof");
  EXPECT_EQ(firstFails().summary().rfind("pow", 0), 0u);
  EXPECT_TRUE(rowsOf("s1").empty());

  const std::int64_t nonce = grindPow("hi there");
  Incoming proven = arrival("s1", "hi there", {.msgUid = "u1", .powBitsUsed = kPowBits, .powNonce = nonce});
  proven.fromBackPair = true;
  EXPECT_EQ(file(proven), "");
  EXPECT_EQ(rowsOf("s1").size(), 1u);
  firstFails().clear();
}

TEST_F(MessageTest, SliceLimits) {
  struct Case {
    const char* name;
    std::int64_t total;
    std::int64_t index;
    bool voice;
    bool stored;
  };
  const std::vector<Case> cases = {
      {"picture of 1,300", 1300, 0, false, true},     {"picture of 1,301", 1301, 0, false, false},
      {"voice of 4,800", 4800, 4799, true, true},     {"voice of 4,801", 4801, 0, true, false},
      {"index equal to total", 5, 5, false, false},  {"index below 0", 5, -1, false, false},
      {"over 100,000", 100'001, 0, true, false},
  };
  acceptedContact("c1");
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "media" + std::to_string(++n);
    WrapArgs a{.chunkIndex = c.index, .chunkTotal = c.total, .mediaId = id, .msgUid = id};
    if (c.voice) {
      a.fileB64 = "aGk=";
      a.fileName = "voice.ogg";
      a.voice = true;
    } else {
      a.imageB64 = "aGk=";
    }
    EXPECT_EQ(file(arrival("c1", "", a)), "");
    EXPECT_EQ(run(everyday->heldSlices(id)).size(), c.stored ? 1u : 0u);
  }
  EXPECT_TRUE(rowsOf("c1").empty());
}

TEST_F(MessageTest, ASliceSetBecomesOneRowWhenWhole) {
  acceptedContact("c1");
  for (std::int64_t i : {2, 0, 1}) {
    EXPECT_EQ(file(arrival("c1", "", {.chunkIndex = i, .chunkTotal = 3, .imageB64 = "aGk=", .mediaId = "mm", .msgUid = "mm"})),
              "");
  }
  ASSERT_EQ(rowsOf("c1").size(), 1u);
  EXPECT_EQ(rowsOf("c1")[0]["media_path"].text(), "media/joined-mm");
  EXPECT_EQ(media->joined.size(), 1u);
  EXPECT_TRUE(run(everyday->heldSlices("mm")).empty());
  EXPECT_TRUE(state.claimedUids.empty());
  // A slice of that set coming again is answered, not stored.
  EXPECT_EQ(file(arrival("c1", "", {.chunkIndex = 0, .chunkTotal = 3, .imageB64 = "aGk=", .mediaId = "mm", .msgUid = "mm"})),
            "");
  EXPECT_TRUE(run(everyday->heldSlices("mm")).empty());
  EXPECT_EQ(rowsOf("c1").size(), 1u);
  // Another sender's slice for a set begun by c1 is ignored.
  acceptedContact("c2");
  EXPECT_EQ(file(arrival("c1", "", {.chunkIndex = 0, .chunkTotal = 2, .imageB64 = "aGk=", .mediaId = "nn", .msgUid = "nn"})),
            "");
  EXPECT_EQ(file(arrival("c2", "", {.chunkIndex = 1, .chunkTotal = 2, .imageB64 = "aGk=", .mediaId = "nn", .msgUid = "nn"})),
            "");
  EXPECT_EQ(run(everyday->heldSlices("nn")).size(), 1u);
}

// A request is filed but not answered: a receipt would turn the stranger's
// session from pre-key messages, which the invite address it writes to until
// the accept takes alone. Once accepted, its texts sent again are answered.
TEST_F(MessageTest, ARequestIsNotAnsweredWithReceiptsUntilAccepted) {
  stranger("s1");
  EXPECT_EQ(file(arrival("s1", "hello", {.msgUid = "r1"})), "");
  EXPECT_EQ(rowsOf("s1").size(), 1u);
  EXPECT_FALSE(outbox().receiptSentAt.count("r1"));
  EXPECT_EQ(file(arrival("s1", "hello", {.msgUid = "r1"})), "") << "nor its duplicate";
  EXPECT_FALSE(outbox().receiptSentAt.count("r1"));

  // The support inbox answers the strangers it takes in.
  stranger("s2");
  EXPECT_EQ(file(arrival("s2", "help", {.msgUid = "h1"}), SupportAnswer{.fresh = true, .on = true}), "");
  EXPECT_TRUE(outbox().receiptSentAt.count("h1"));

  run(everyday->upsertContact("s1", "", "x-s1", 1));
  EXPECT_EQ(file(arrival("s1", "hello", {.msgUid = "r1"})), "");
  EXPECT_TRUE(outbox().receiptSentAt.count("r1")) << "the accepted contact's text sent again";
  EXPECT_EQ(rowsOf("s1").size(), 1u);
}

TEST_F(MessageTest, ADuplicateIsFiledOnceAndAnsweredAgain) {
  acceptedContact("c1");
  EXPECT_EQ(file(arrival("c1", "hello", {.msgUid = "dup"})), "");
  ASSERT_TRUE(outbox().receiptSentAt.count("dup"));
  EXPECT_EQ(outbox().receiptSentAt["dup"], now());
  EXPECT_EQ(notices->posted.size(), 1u);

  advance(31'000);
  const int listened = core->notified;
  EXPECT_EQ(file(arrival("c1", "hello", {.msgUid = "dup"})), "");
  EXPECT_EQ(rowsOf("c1").size(), 1u);
  EXPECT_EQ(outbox().receiptSentAt["dup"], now());
  EXPECT_GT(core->notified, listened);
  EXPECT_EQ(notices->posted.size(), 1u);

  // A duplicate filed from a kept arrival is not answered.
  advance(31'000);
  Incoming kept = arrival("c1", "hello", {.msgUid = "dup"});
  kept.arrivedAt = now() - 60'000;
  EXPECT_EQ(file(kept), "");
  EXPECT_EQ(outbox().receiptSentAt["dup"], now() - 31'000);

  // A claimed id counts as filed already.
  state.claimedUids.insert("busy");
  EXPECT_EQ(file(arrival("c1", "again", {.msgUid = "busy"})), "");
  EXPECT_EQ(rowsOf("c1").size(), 1u);
  EXPECT_TRUE(state.claimedUids.count("busy"));
}

TEST_F(MessageTest, TwoCopiesFiledSideBySideMakeOneRow) {
  acceptedContact("c1");
  FilingContext a, b;
  for (FilingContext* ctx : {&a, &b}) {
    ctx->in = arrival("c1", "both ways", {.msgUid = "twice"});
    ctx->marks = &marks;
    ctx->db = everyday;
  }
  // Both start before either has read the database.
  auto first = filing().fileMessage(a);
  auto second = filing().fileMessage(b);
  rt::pumpUntil([&] { return first.done() && second.done(); }, std::chrono::seconds(60));
  EXPECT_FALSE(first.failed());
  EXPECT_FALSE(second.failed());
  EXPECT_EQ(rowsOf("c1").size(), 1u);
  EXPECT_EQ(notices->posted.size(), 1u);
  EXPECT_TRUE(state.claimedUids.empty());
}

TEST_F(MessageTest, TakenBackWithinFortyEightHours) {
  struct Case {
    std::int64_t hours;
    bool saved;
  };
  acceptedContact("c1");
  int n = 0;
  for (const Case c : {Case{47, false}, Case{49, true}}) {
    SCOPED_TRACE(c.hours);
    const std::string uid = "tb" + std::to_string(++n);
    takenBack.noteTakenBack("c1", uid);
    advance(c.hours * kHour);
    EXPECT_EQ(file(arrival("c1", "oops", {.msgUid = uid})), "");
    const auto rows = rowsOf("c1");
    const bool found = std::any_of(rows.begin(), rows.end(), [&](const Row& r) { return r["msg_uid"].text() == uid; });
    EXPECT_EQ(found, c.saved);
  }
}

TEST_F(MessageTest, ABurnMessageKeptSealedPastItsTimeIsNotSaved) {
  struct Case {
    const char* name;
    std::int64_t keptFor;
    bool saved;
  };
  acceptedContact("c1");
  int n = 0;
  for (const auto& c : {Case{"sealed two days", 48 * kHour, false}, Case{"sealed an hour", kHour, true}}) {
    SCOPED_TRACE(c.name);
    const std::string uid = "burn" + std::to_string(++n);
    Incoming in = arrival("c1", "gone soon", {.burnSeconds = 60, .msgUid = uid, .writtenAt = now() - c.keptFor});
    in.arrivedAt = now() - c.keptFor;
    EXPECT_EQ(file(in, {}, RouteTo::vault), "");
    const auto rows = rowsOf("c1");
    const bool found = std::any_of(rows.begin(), rows.end(), [&](const Row& r) { return r["msg_uid"].text() == uid; });
    EXPECT_EQ(found, c.saved);
  }
  ASSERT_EQ(rowsOf("c1").size(), 1u);
  EXPECT_EQ(rowsOf("c1")[0]["burn_secs"].intOr(0), 60);
}

TEST_F(MessageTest, BurnSecondsAtTheEndOfTheRangeDoNotRunOver) {
  acceptedContact("c1");
  const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
  Incoming kept = arrival("c1", "forever", {.burnSeconds = huge, .msgUid = "big1", .writtenAt = now() - 48 * kHour});
  kept.arrivedAt = now() - 48 * kHour;
  EXPECT_EQ(file(kept), "");
  EXPECT_EQ(file(arrival("c1", "no id", {.burnSeconds = huge})), "");
  auto rows = rowsOf("c1");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["burn_secs"].intOr(0), huge);
  EXPECT_EQ(rows[0]["burn_at"].intOr(0), huge);
  EXPECT_EQ(rows[1]["burn_at"].intOr(0), huge);
}

TEST_F(MessageTest, APollIsKeptInGroupsOnly) {
  const nlohmann::json poll = {{"o", {"tea", "coffee"}}, {"mu", 1}};
  acceptedContact("c1");
  EXPECT_EQ(file(arrival("c1", "Which?", {.msgUid = "poll1", .poll = poll})), "");
  ASSERT_EQ(rowsOf("c1").size(), 1u);
  EXPECT_TRUE(rowsOf("c1")[0]["poll"].isNull());
  EXPECT_EQ(rowsOf("c1")[0]["plaintext"].text(), "Which?");

  group("g1", {"c1", core->wremId}, "c1");
  EXPECT_EQ(file(arrival("c1", "Which?", {.groupId = "g1", .msgUid = "poll2", .poll = poll})), "");
  auto rows = run(conn->query("SELECT poll FROM messages WHERE msg_uid = 'poll2'"));
  ASSERT_EQ(rows.size(), 1u);
  auto spec = db::PollSpec::parse(rows[0]["poll"].text());
  ASSERT_TRUE(spec);
  EXPECT_EQ(spec->options, (std::vector<std::string>{"tea", "coffee"}));
  EXPECT_TRUE(spec->multi);
  EXPECT_FALSE(spec->closed);
}

TEST_F(MessageTest, GroupMembershipDecides) {
  acceptedContact("c1");
  acceptedContact("c2");
  group("g1", {"c1", core->wremId}, "c1");
  EXPECT_EQ(file(arrival("c2", "not a member", {.groupId = "g1", .msgUid = "x1"})), "");
  EXPECT_EQ(file(arrival("c1", "no such group", {.groupId = "g9", .msgUid = "x2"})), "");
  Incoming late = arrival("c2", "late member", {.groupId = "g1", .msgUid = "x3"});
  late.late = true;
  EXPECT_EQ(file(late), "");
  auto rows = run(conn->query("SELECT msg_uid FROM messages ORDER BY id"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["msg_uid"].text(), "x3");
}

TEST_F(MessageTest, ARosterFromSomeoneOtherThanTheAdminChangesNothing) {
  acceptedContact("c1");
  acceptedContact("c2");
  group("g1", {"c1", "c2", core->wremId}, "c1");
  const std::vector<StringPairs> participants = {{{"h", "elm-bay-ray"}, {"o", "o1"}, {"x", "k1"}}};
  EXPECT_EQ(file(arrival("c2", "roster", {.groupId = "g1", .msgUid = "r1", .roster = std::vector<std::string>{"c2", "elm-bay-ray"},
                                          .rosterParticipants = participants})),
            "");
  EXPECT_TRUE(run(everyday->groupExists("g1")));
  EXPECT_EQ(run(everyday->getGroupMembers("g1")).size(), 3u);
  EXPECT_FALSE(run(everyday->getContact("elm-bay-ray")));
  EXPECT_TRUE(groups->dropped.empty());

  // The admin's roster is taken, and the participant gets a bare contact row.
  EXPECT_EQ(file(arrival("c1", "roster", {.groupId = "g1", .msgUid = "r2",
                                          .roster = std::vector<std::string>{"c1", core->wremId, "elm-bay-ray"},
                                          .rosterParticipants = participants})),
            "");
  auto members = run(everyday->getGroupMembers("g1"));
  std::sort(members.begin(), members.end());
  EXPECT_EQ(members, (std::vector<std::string>{"c1", "elm-bay-ray", core->wremId}));
  EXPECT_TRUE(run(everyday->getContact("elm-bay-ray")));

  // The admin's roster without this user drops the group.
  EXPECT_EQ(file(arrival("c1", "roster", {.groupId = "g1", .msgUid = "r3", .roster = std::vector<std::string>{"c1"}})), "");
  EXPECT_EQ(groups->dropped, std::vector<std::string>{"g1"});
  EXPECT_EQ(state.removedGroups["g1"], "Team");
}

TEST_F(MessageTest, AFailedAttachmentSavesTheRowWithItsLine) {
  acceptedContact("c1");
  media->failSaves = true;
  EXPECT_EQ(file(arrival("c1", "look", {.imageB64 = "aGk=", .msgUid = "f1"})), "");
  ASSERT_EQ(rowsOf("c1").size(), 1u);
  EXPECT_EQ(rowsOf("c1")[0]["plaintext"].text(), "look\n" + loc::l10n().appAnAttachmentCouldNotShown());
  EXPECT_TRUE(rowsOf("c1")[0]["media_path"].isNull());
}

TEST_F(MessageTest, StoredPreviews) {
  const std::string long121(121, 'a');
  struct Case {
    const char* name;
    StringPairs preview;
    bool trusted;
    std::optional<std::string> stored;
  };
  const std::vector<Case> cases = {
      {"folded", {{"url", "https://e.example"}, {"title", "  A \n\t title  "}}, true,
       R"({"url":"https://e.example","title":"A title","by":"sender"})"},
      {"cut to 120", {{"url", "u"}, {"title", long121}}, true,
       R"({"url":"u","title":")" + std::string(120, 'a') + R"(","by":"sender"})"},
      {"a character of two units is not cut in half", {{"url", "u"}, {"title", std::string(119, 'a') + "\xF0\x9F\x98\x80"}},
       true, R"({"url":"u","title":")" + std::string(119, 'a') + R"(","by":"sender"})"},
      {"from a request", {{"url", "u"}, {"title", "t"}}, false, std::nullopt},
      {"blank title", {{"url", "u"}, {"title", "  "}}, true, std::nullopt},
      {"no url", {{"title", "t"}}, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shippedPreview(c.preview, c.trusted), c.stored);
  }
}

TEST_F(MessageTest, StandInsRefuseWhereTheyDecide) {
  MessageFilingPorts only;
  only.core = core;
  MessageFiling bare(state, arrivals, *early, takenBack, *notices, outbox(), make().openChats(), frames(), only);
  auto fileBare = [&](Incoming in) {
    FilingContext ctx;
    ctx.in = std::move(in);
    ctx.db = everyday;
    auto t = bare.fileMessage(ctx);
    rt::pumpUntil([&] { return t.done(); }, std::chrono::seconds(60));
    return t.failed() ? std::string("failed") : std::string();
  };
  acceptedContact("c1", "Ana");
  group("g1", {"c1", core->wremId}, "c1");

  // The admin's roster without this user changes nothing until the groups decide.
  EXPECT_EQ(fileBare(arrival("c1", "roster", {.groupId = "g1", .msgUid = "r1", .roster = std::vector<std::string>{"c1"}})),
            "");
  EXPECT_TRUE(run(everyday->groupExists("g1")));
  EXPECT_TRUE(state.removedGroups.empty());

  // A picture cannot be kept yet: the row says so, and nothing is lost silently.
  EXPECT_EQ(fileBare(arrival("c1", "", {.imageB64 = "aGk=", .msgUid = "p1"})), "");
  auto rows = run(conn->query("SELECT plaintext FROM messages WHERE msg_uid = 'p1'"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["plaintext"].text(), loc::l10n().appAnAttachmentCouldNotShown());

  // The content of a contact's notification stays hidden; the chat never counts as open.
  make().openChats().claimChat("c1", everyday->container().id);
  notices->posted.clear();
  EXPECT_EQ(fileBare(arrival("c1", "secret", {.msgUid = "t1"})), "");
  ASSERT_EQ(notices->posted.size(), 1u);
  EXPECT_EQ(notices->posted[0].title, "Velmo");
  EXPECT_EQ(notices->posted[0].body, loc::l10n().notificationsNewMessage());
}

}  // namespace
}  // namespace velmo::messaging::test

// The pure rules of the rows: lane row forms, slice packing, backoffs, the
// screenshot and capability rules, poll forms, shelf and media caps, and the
// stored form of chat file paths.
#include <gtest/gtest.h>

#include <limits>

#include "app/db/bidi_marks.h"
#include "app/db/chat_files.h"
#include "app/db/media_forms.h"
#include "app/db/outbox_rows.h"
#include "app/db/row_forms.h"
#include "tests/app/db/db_fixture.h"

namespace velmo::db::test {
namespace {

TEST(RowForms, DirectionMarksGoAndEveryOtherByteStays) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"a\u200Fb\u202Ec\u2066d\u061Ce", "abcde"},
      {"plain", "plain"},
      {"\u05E9\u05DC\u05D5\u05DD", "\u05E9\u05DC\u05D5\u05DD"},  // right-to-left letters are not marks
      // A stray lead byte before two characters: they are not a mark and stay.
      {"\xE2" "Af", "\xE2" "Af"},
      {"x\xE2\x80", "x\xE2\x80"},               // a cut-off mark at the end stays as bytes
      {"\xFF\u200E\xC3", "\xFF\xC3"},
  };
  for (const auto& c : cases) EXPECT_EQ(db::unmarked(c.in), c.out) << c.in;
}

TEST(RowForms, LaneRowsAreToldByTheirFirstKey) {
  EXPECT_EQ(groupEditRow("u1", "new"), R"({"ed":"u1","t":"new"})");
  EXPECT_EQ(groupReactRow("u1", "x"), R"({"re":"u1","e":"x"})");
  EXPECT_EQ(groupUnsendOf(groupUnsendRow("u2")), "u2");
  EXPECT_EQ(groupWrappedOf(groupWrappedRow("env")), "env");
  EXPECT_FALSE(groupUnsendOf(R"({"un":""})"));
  EXPECT_FALSE(groupUnsendOf(R"({"t":"x","un":"u"})"));  // "un" is not the first key
  auto edit = groupFrameOf(groupEditRow("u1", "t"));
  ASSERT_TRUE(edit);
  EXPECT_TRUE(edit->isEdit());
  auto react = groupFrameOf(groupReactRow("u1", "e"));
  ASSERT_TRUE(react);
  EXPECT_FALSE(react->isEdit());
  EXPECT_FALSE(groupFrameOf(R"({"e":"x","re":"u"})"));
  EXPECT_FALSE(groupFrameOf(R"({"ed":"u"})"));

  GroupControl end;
  end.kind = "end";
  EXPECT_EQ(end.toWire(), R"({"t":"end"})");
  EXPECT_TRUE(groupEndOut(end.toWire()));
  EXPECT_TRUE(groupEndOut(groupWrappedRow("wrem/1:{\"g\":\"G\",\"ge\":1}")));
  EXPECT_FALSE(groupEndOut(groupWrappedRow("wrem/1:{\"g\":\"G\"}")));
  EXPECT_FALSE(groupEndOut(R"({"t":"rename","n":"end"})"));
  EXPECT_FALSE(groupEndOut("not json \"end\""));
  EXPECT_TRUE(groupRemoveOut(R"({"t":"remove","m":["a"]})"));
  GroupControl create;
  create.kind = "create";
  create.name = "N";
  create.members = std::vector<std::string>{"a", "b"};
  create.stamp = 7;
  create.fc = "fk";
  EXPECT_EQ(create.toWire(), R"({"t":"create","n":"N","m":["a","b"],"v":7,"fc":"fk"})");
}

TEST(RowForms, SlicesPackInRunsAndUnpackWithinTheTotal) {
  EXPECT_EQ(packSlices({0, 1, 2, 3, 5}), "0-3,5");
  EXPECT_EQ(packSlices({}), "");
  EXPECT_EQ(packSlices({4}), "4");
  EXPECT_EQ(unpackSlices("0-3,5", 10), (std::set<std::int64_t>{0, 1, 2, 3, 5}));
  EXPECT_EQ(unpackSlices("2-9,x,4-,,1", 5), (std::set<std::int64_t>{1, 2, 3, 4}));
  EXPECT_TRUE(unpackSlices("0-99999999999999", 3) == (std::set<std::int64_t>{0, 1, 2}));
}

TEST(RowForms, DamagedSliceTotalsNameNoSlices) {
  // A damaged row's total: none, negative, the smallest number; the range is
  // never bounded by its own upper number alone.
  for (std::int64_t total : {std::int64_t{0}, std::int64_t{-1}, std::numeric_limits<std::int64_t>::min()}) {
    EXPECT_TRUE(unpackSlices("0-999999999999999999,3,7", total).empty()) << total;
  }
  // A huge total is read as the most slices a message can have.
  const auto big = unpackSlices("0-999999999999999999", std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(big.size(), std::size_t{1} << 20);
  EXPECT_EQ(*big.rbegin(), (std::int64_t{1} << 20) - 1);
}

TEST(RowForms, Backoffs) {
  const std::int64_t group[] = {90'000, 180'000, 360'000, 720'000, 1'440'000, 1'800'000, 1'800'000};
  for (int n = 1; n <= 7; ++n) EXPECT_EQ(groupRetryDelay(n), group[n - 1]) << n;
  const std::int64_t outbox[] = {45'000, 90'000, 180'000, 360'000, 600'000, 600'000};
  for (int n = 0; n < 6; ++n) EXPECT_EQ(outboxRetryDelay(n), outbox[n]) << n;
  EXPECT_EQ(firstRetryGap(0), 60'000);
  EXPECT_EQ(firstRetryGap(3), 480'000);
  EXPECT_EQ(firstRetryGap(9), 360 * 60'000);
  EXPECT_EQ(firstRetryGap(400), 360 * 60'000);
}

TEST(RowForms, GroupShotsWordsTakeOnlyNewerOrStrongerAtAnEqualStamp) {
  const std::int64_t now = 1'000'000;
  GroupShots off;
  off.known = true;
  off.at = 500;
  GroupShots onSome = off;
  onSome.on = true;
  struct Case {
    GroupShots rule;
    GroupShotsWord word;
    bool taken;
    std::int64_t line;
  } cases[] = {
      {off, {true, false, 500}, true, 2},          // equal stamp turns it on
      {onSome, {false, false, 500}, false, 0},     // equal stamp never turns it off
      {onSome, {true, true, 500}, true, 3},        // equal stamp newly covers everyone
      {onSome, {true, false, 500}, false, 0},      // nothing new
      {off, {true, true, 400}, false, 0},          // older
      {off, {true, true, now + 86'400'001}, false, 0},
      {off, {true, true, now + 86'400'000}, true, 1},
      {onSome, {false, false, 501}, true, 5},
      {onSome, {true, false, 600}, true, 0},       // newer stamp, same state: no line
  };
  for (auto& c : cases) {
    auto got = groupShotsTaken(c.rule, c.word, now);
    EXPECT_EQ(got.has_value(), c.taken) << c.word.at;
    if (got) {
      EXPECT_EQ(changeOf(*got, "shots_line").value_or(0), c.line) << c.word.at;
    }
  }
  GroupShots capped = onSome;
  capped.at = kMaxShotsStamp;
  EXPECT_EQ(changeOf(groupShotsTurned(capped, true, now, false), "shots_at"), kMaxShotsStamp);
  EXPECT_EQ(changeOf(groupShotsTurned(off, false, now, true), "shots_at"), now);
  EXPECT_FALSE(groupShotsAllMoved(off, true, now));
  EXPECT_EQ(changeOf(*groupShotsAllMoved(onSome, true, now), "shots_line"), 3);
  EXPECT_EQ(GroupShotsWord({true, true, 42}).toWire().dump(), R"({"o":1,"e":1,"a":"0000000000042"})");
}

TEST(RowForms, ShotsAndCapabilityStampsFollowWrittenTimes) {
  EXPECT_FALSE(shotsCanAfter(5, false, false, 100));
  EXPECT_EQ(shotsCanAfter(5, true, true, 100), 100);
  EXPECT_EQ(shotsCanAfter(5, false, true, 100), -100);
  EXPECT_FALSE(shotsCanAfter(-200, true, true, 100));  // magnitude below the stored one
  EXPECT_FALSE(shotsCanAfter(100, true, true, 100));
  EXPECT_EQ(shotsCanAfter(0, true, false, std::nullopt), 1);
  EXPECT_FALSE(shotsCanAfter(1, true, false, std::nullopt));
  EXPECT_EQ(ShotsWord::fromWire(nlohmann::json::parse(R"({"o":1,"a":"0000000000010"})"))->at, 10);
  EXPECT_FALSE(ShotsWord::fromWire(nlohmann::json::parse(R"({"o":2,"a":"0000000000010"})")));
  EXPECT_FALSE(ShotsWord::fromWire(nlohmann::json::parse(R"({"o":1,"a":"10"})")));

  const std::int64_t now = 10'000;
  const std::vector<std::string> words{"pp", "gs", "pp"};
  EXPECT_EQ(capsAfter("", 0, words, false, 500, now), std::make_pair(std::int64_t(500), std::string("gs,pp")));
  EXPECT_FALSE(capsAfter("gs,pp", 100, words, false, 500, now));  // same text
  EXPECT_FALSE(capsAfter("ty", -600, words, false, 500, now));    // older than the stored
  EXPECT_EQ(capsAfter("ty", 100, std::nullopt, true, 500, now), std::make_pair(std::int64_t(-500), std::string()));
  EXPECT_FALSE(capsAfter("ty", 100, words, false, now + 86'400'001, now));
  EXPECT_EQ(capsAfter("ty", 100, std::nullopt, true, std::nullopt, now),
            std::make_pair(std::int64_t(100), std::string()));
}

TEST(RowForms, PeerVoteNumbersAreClampedBelowTheClose) {
  EXPECT_EQ(voteSeqOf(nlohmann::json(1e300)), kMaxVoteSeq);
  EXPECT_EQ(voteSeqOf(nlohmann::json(std::numeric_limits<std::uint64_t>::max())), kMaxVoteSeq);
  EXPECT_EQ(voteSeqOf(nlohmann::json(-5)), 0);
  EXPECT_EQ(voteSeqOf(nlohmann::json(12.9)), 12);
  EXPECT_EQ(voteSeqOf(nlohmann::json(kPollClosedSeq)), kMaxVoteSeq);
  EXPECT_FALSE(voteSeqOf(nlohmann::json("12")));
  EXPECT_FALSE(voteSeqOf(nlohmann::json(std::nan(""))));
  EXPECT_LT(kMaxVoteSeq, kPollClosedSeq);

  auto p = PollSpec::parse(R"({"o":[" a ","b"],"mu":true,"cl":"1"})");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->options, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(p->multi);
  EXPECT_FALSE(p->closed);
  EXPECT_EQ(p->closedNow().toRow(), R"({"o":["a","b"],"mu":1,"cl":1})");
  EXPECT_FALSE(PollSpec::parse(R"({"o":["a"]})"));
  EXPECT_FALSE(PollSpec::parse("[1,2]"));
}

TEST(RowForms, ShelfAndUnfinishedMediaCaps) {
  Shelf s;
  s.places = 19;
  EXPECT_EQ(shelfVerdict(s, std::nullopt, std::nullopt, std::nullopt, false, 10), Shelved::kept);
  s.places = 20;
  EXPECT_EQ(shelfVerdict(s, std::nullopt, std::nullopt, std::nullopt, false, 10), Shelved::full);
  EXPECT_EQ(shelfVerdict(s, std::nullopt, std::nullopt, std::nullopt, true, 10), Shelved::kept);
  std::string m = "m";
  for (int i = 0; i < 511; ++i) s.files[m].insert(i);
  EXPECT_EQ(shelfVerdict(s, m, 600, 1000, false, 10), Shelved::kept);
  s.files[m].insert(511);
  EXPECT_EQ(shelfVerdict(s, m, 600, 1000, false, 10), Shelved::dropped);
  EXPECT_EQ(shelfVerdict(Shelf{}, m, 5, 5, false, 10), Shelved::dropped);
  EXPECT_EQ(shelfVerdict(Shelf{}, m, -1, std::nullopt, false, 10), Shelved::dropped);
  Shelf big;
  big.bytes = kShelfMaxChars - 10;
  EXPECT_EQ(shelfVerdict(big, std::nullopt, std::nullopt, std::nullopt, true, 10), Shelved::kept);
  EXPECT_EQ(shelfVerdict(big, std::nullopt, std::nullopt, std::nullopt, true, 11), Shelved::dropped);

  UnfinishedTally t;
  for (int i = 0; i < 500; ++i) t["f" + std::to_string(1000 + i)] = UnfinishedFile{1000 + i, 300};
  EXPECT_TRUE(unfinishedPastCap(t, {}).empty());
  t["z"] = UnfinishedFile{999, 300};  // the 501st, and the oldest
  EXPECT_EQ(unfinishedPastCap(t, {}), std::vector<std::string>{"z"});
  EXPECT_EQ(unfinishedPastCap(t, {"z"}), std::vector<std::string>{"f1000"});
  t.erase("z");
  t["huge"] = UnfinishedFile{5000, kUnfinishedMaxBytes + 1};  // newest, but alone past the cap
  EXPECT_EQ(unfinishedPastCap(t, {}), std::vector<std::string>{"huge"});
  std::set<std::string> all;
  for (auto& [id, f] : t) all.insert(id);
  EXPECT_TRUE(unfinishedPastCap(t, all).empty());
}

class ChatPaths : public DbTest {};

TEST_F(ChatPaths, StoredPathsResolveOnlyInsideTheContainersFolders) {
  const WremContainer& c = WremContainer::vault();
  const std::string media = c.madeFolder("media");
  const std::string walls = c.madeFolder("wallpapers");
  EXPECT_EQ(relativeChatPath("media/a.jpg", c), "media/a.jpg");
  EXPECT_EQ(relativeChatPath(media + "/sub/a.jpg", c), "media/sub/a.jpg");
  EXPECT_EQ(relativeChatPath(walls + "/w.jpg", c, kWallpaperArea), "wallpapers/w.jpg");
  const char* refused[] = {"", "media/", "media/../x", "media/a/../../x", "other/a.jpg", "/etc/passwd", "media//a"};
  for (const char* p : refused) EXPECT_FALSE(relativeChatPath(p, c)) << p;
  EXPECT_FALSE(relativeChatPath(media + "/../k4.db", c));
  EXPECT_FALSE(relativeChatPath(WremContainer::everyday().folder("media") + "/a.jpg", c));  // another container's
  EXPECT_FALSE(relativeChatPath("media/a.jpg", c, kWallpaperArea));
  EXPECT_EQ(chatFileOf("media/a.jpg", c), media + "/a.jpg");

  // A link on the way to the file is never followed.
  const std::string outside = path("outside");
  std::filesystem::create_directories(outside);
  std::filesystem::create_directory_symlink(outside, media + "/linked");
  EXPECT_FALSE(chatFileOf("media/linked/a.jpg", c));
  EXPECT_TRUE(chatFileOf("media/real.jpg", c));
}

}  // namespace
}  // namespace velmo::db::test

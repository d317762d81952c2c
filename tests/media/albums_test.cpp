// Albums: the tag's checks in its row and wire forms, the planner's batches
// and caption, runs of a conversation (the 10-minute window, gaps, folded
// rows), the grid, where the viewer opens and the shared clock and reactions.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "media/albums.h"

namespace velmo::media {
namespace {

const std::string kId16 = "0123456789abcdef";

TEST(AlbumTagTest, RawValuesAreChecked) {
  struct Case {
    db::Value id, n, i;
    bool ok;
  } cases[] = {
      {kId16, 3, 0, true},
      {kId16 + kId16, 32, 31, true},
      {kId16, 3.0, 2.0, true},                 // whole numbers stored as reals
      {kId16.substr(1), 3, 0, false},          // 15 digits
      {kId16 + kId16 + "a", 3, 0, false},      // 33 digits
      {"0123456789ABCDEF", 3, 0, false},       // uppercase
      {"0123456789abcdeg", 3, 0, false},
      {kId16, 1, 0, false},
      {kId16, 33, 0, false},
      {kId16, 3, 3, false},                    // i = n
      {kId16, 3, -1, false},
      {kId16, 2.5, 0, false},
      {kId16, 3, 0.5, false},
      {kId16, "3", 0, false},
      {db::Value(), 3, 0, false},
      {kId16, db::Value(), 0, false},
      {12345, 3, 0, false},
  };
  for (const auto& c : cases) {
    const auto t = albumTagOf(c.id, c.n, c.i);
    EXPECT_EQ(t.has_value(), c.ok) << c.id.text() << " " << c.n.intOr(-99) << " " << c.i.intOr(-99);
  }
}

TEST(AlbumTagTest, RowAndWireFormsRoundTrip) {
  const db::AlbumTag tag{kId16, 4, 2};
  const db::Row row = albumTagToRow(tag);
  EXPECT_EQ(row.textOf("album_id"), kId16);
  EXPECT_EQ(row.intOf("album_n"), 4);
  EXPECT_EQ(row.intOf("album_i"), 2);
  ASSERT_TRUE(albumTagOfRow(row));
  EXPECT_TRUE(albumTagSame(*albumTagOfRow(row), tag));

  const nlohmann::json wire = albumTagToWire(tag);
  EXPECT_EQ(wire, nlohmann::json::parse(R"({"id":"0123456789abcdef","n":4,"i":2})"));
  ASSERT_TRUE(albumTagFromWire(wire));
  EXPECT_TRUE(albumTagSame(*albumTagFromWire(wire), tag));
  EXPECT_EQ(albumTagText(tag), "AlbumTag(0123456789abcdef, 2 of 4)");

  // A row without the columns (an ordinary message) has no tag.
  EXPECT_FALSE(albumTagOfRow(db::Row()));
}

TEST(AlbumTagTest, WireFormRefusesWhatIsNotATag) {
  for (const char* text : {
           R"(["0123456789abcdef", 3, 0])", R"("0123456789abcdef")", "3", "null",
           R"({"id":"0123456789abcdef","n":3})", R"({"id":"0123456789abcdef","n":"3","i":0})",
           R"({"id":1234567890123456,"n":3,"i":0})", R"({"id":"0123456789abcdef","n":3,"i":true})",
           R"({"id":"0123456789abcdef","n":18446744073709551615,"i":0})",
           R"({"id":"0123456789abcdef","n":3,"i":-9223372036854775808})",
           R"({"id":"0123456789abcdef","n":1e300,"i":0})"}) {
    EXPECT_FALSE(albumTagFromWire(nlohmann::json::parse(text))) << text;
  }
  EXPECT_TRUE(albumTagFromWire(nlohmann::json::parse(R"({"id":"0123456789abcdef","n":3.0,"i":1,"x":9})")));
}

TEST(AlbumPlanTest, BatchesHoldAtMostTen) {
  struct Case {
    std::size_t count;
    std::vector<std::size_t> sizes;
  } cases[] = {
      {0, {}}, {1, {1}}, {2, {2}}, {10, {10}}, {11, {6, 5}}, {20, {10, 10}}, {21, {7, 7, 7}}, {25, {9, 8, 8}},
      {31, {8, 8, 8, 7}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(albumBatchSizes(c.count), c.sizes) << c.count;
    std::vector<int> items(c.count);
    for (std::size_t k = 0; k < c.count; ++k) items[k] = static_cast<int>(k);
    const auto batches = albumBatches(items);
    std::vector<int> flat;
    for (const auto& b : batches) flat.insert(flat.end(), b.begin(), b.end());
    EXPECT_EQ(flat, items) << "items keep their order";
  }
}

TEST(AlbumPlanTest, TagsAndCaption) {
  std::vector<int> items(12);
  for (int k = 0; k < 12; ++k) items[k] = k;
  const auto plan = albumPlan(items, "hello");
  ASSERT_EQ(plan.size(), 12u);
  std::set<std::string> ids;
  for (std::size_t k = 0; k < plan.size(); ++k) {
    EXPECT_EQ(plan[k].item, static_cast<int>(k));
    EXPECT_EQ(plan[k].caption, k == 0 ? "hello" : "");
    ASSERT_TRUE(plan[k].album);
    EXPECT_TRUE(albumTagValid(*plan[k].album)) << albumTagText(*plan[k].album);
    EXPECT_EQ(plan[k].album->id.size(), 16u);
    EXPECT_EQ(plan[k].album->n, 6);
    EXPECT_EQ(plan[k].album->i, static_cast<std::int64_t>(k % 6));
    ids.insert(plan[k].album->id);
  }
  EXPECT_EQ(ids.size(), 2u) << "each album has its own id";

  const auto one = albumPlan(std::vector<int>{7}, "c");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_FALSE(one[0].album);
  EXPECT_EQ(one[0].caption, "c");

  const auto two = albumPlan(std::vector<int>{1, 2}, "");
  ASSERT_TRUE(two[0].album && two[1].album);
  EXPECT_EQ(two[0].album->id, two[1].album->id);
  EXPECT_EQ(two[1].album->n, 2);

  const auto alone = albumPlan(std::vector<int>{1, 2, 3, 4, 5}, "x", true);
  ASSERT_EQ(alone.size(), 5u);
  for (const auto& p : alone) EXPECT_FALSE(p.album);
  EXPECT_EQ(alone[0].caption, "x");
  EXPECT_EQ(alone[1].caption, "");
}

// A message of a conversation as the index sees it.
struct Note {
  std::string dir = "in";
  std::optional<db::AlbumTag> tag;
  std::int64_t time = 0;
  std::string text;
  bool sticker = false;
};
using NotePtr = std::shared_ptr<Note>;

NotePtr note(std::optional<std::int64_t> i, std::int64_t minutes, std::string text = "", std::int64_t n = 3,
             std::string dir = "in") {
  auto m = std::make_shared<Note>();
  m->dir = std::move(dir);
  if (i) m->tag = db::AlbumTag{kId16, n, *i};
  m->time = minutes * 60'000;
  m->text = std::move(text);
  return m;
}

AlbumIndex<NotePtr> indexOf(const std::vector<NotePtr>& list) {
  return AlbumIndex<NotePtr>(
      list, [](const NotePtr& m) { return !m->sticker; }, [](const NotePtr& m) { return m->dir; },
      [](const NotePtr& m) { return m->tag; }, [](const NotePtr& m) { return m->time; });
}

TEST(AlbumIndexTest, MembersWithinTenMinutesJoinOneRun) {
  const auto a = note(0, 0), b = note(1, 10), c = note(2, 21), plain = note(std::nullopt, 1);
  const auto idx = indexOf({a, plain, b, c});
  const auto* run = idx.runOf(a);
  ASSERT_TRUE(run);
  EXPECT_EQ(idx.runOf(b), run) << "exactly 600 s apart still joins";
  EXPECT_FALSE(idx.runOf(c)) << "11 minutes after the first is its own row";
  EXPECT_FALSE(idx.runOf(plain));
  EXPECT_FALSE(idx.hidden(a));
  EXPECT_TRUE(idx.hidden(b));
  EXPECT_FALSE(idx.hidden(c));
  EXPECT_EQ(run->present(), (std::vector<NotePtr>{a, b}));
  EXPECT_EQ(run->at, 0);
}

TEST(AlbumIndexTest, GapsKeysDuplicatesAndRefusals) {
  // Member 0 missing: the drawn list closes up; once it is there, every place shows.
  const auto m1 = note(1, 0, "  "), m2 = note(2, 1, " caption ");
  auto idx = indexOf({m1, m2});
  const auto* run = idx.runOf(m1);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->drawn().size(), 2u);
  EXPECT_EQ(run->anchor(), m1);
  EXPECT_EQ(run->caption([](const NotePtr& m) { return m->text; }), " caption ");

  const auto m0 = note(0, 2);
  idx = indexOf({m2, m0});
  run = idx.runOf(m0);
  ASSERT_TRUE(run);
  ASSERT_EQ(run->drawn().size(), 3u);
  EXPECT_TRUE(run->drawn()[0] && !run->drawn()[1] && run->drawn()[2]);
  EXPECT_EQ(run->first, m2);
  EXPECT_EQ(run->anchor(), m0);
  EXPECT_TRUE(idx.hidden(m0));
  EXPECT_EQ(run->caption([](const NotePtr&) { return std::string(" \t"); }), "");

  // The same place twice: the earlier keeps it. Another n: left out. Another
  // direction: another run. A refused message: no run.
  const auto first = note(0, 0), again = note(0, 1), otherN = note(1, 1, "", 4), out = note(1, 1, "", 3, "out");
  auto sticker = note(2, 1);
  sticker->sticker = true;
  idx = indexOf({first, again, otherN, out, sticker});
  EXPECT_EQ(idx.runOf(first)->present(), std::vector<NotePtr>{first});
  EXPECT_FALSE(idx.runOf(again));
  EXPECT_FALSE(idx.runOf(otherN));
  ASSERT_TRUE(idx.runOf(out));
  EXPECT_NE(idx.runOf(out), idx.runOf(first));
  EXPECT_FALSE(idx.hidden(out));
  EXPECT_FALSE(idx.runOf(sticker));
  EXPECT_EQ(idx.runs().size(), 2u);

  const auto lone = note(std::nullopt, 5);
  const auto single = albumRunOfOne(lone, lone->time);
  EXPECT_EQ(single.drawn().size(), 1u);
  EXPECT_EQ(single.tag.n, 1);
}

TEST(AlbumCellsTest, GeometryForOneToSeven) {
  const double w = 202;
  using C = AlbumCell;
  struct Case {
    std::size_t count;
    double height;
    std::vector<AlbumCell> cells;
  } cases[] = {
      {1, 202, {C{0, 0, 0, 202, 202, 0}}},
      {2, 0.62 * 202, {C{0, 0, 0, 100, 0.62 * 202, 0}, C{1, 102, 0, 202, 0.62 * 202, 0}}},
      {3, 0.8 * 202,
       {C{0, 0, 0, 124, 161.6, 0}, C{1, 126, 0, 202, 79.8, 0}, C{2, 126, 81.8, 202, 161.6, 0}}},
      {4, 202, {C{0, 0, 0, 100, 100, 0}, C{1, 102, 0, 202, 100, 0}, C{2, 0, 102, 100, 202, 0},
                C{3, 102, 102, 202, 202, 0}}},
      {5, 202, {C{0, 0, 0, 100, 100, 0}, C{1, 102, 0, 202, 100, 0}, C{2, 0, 102, 100, 202, 0},
                C{3, 102, 102, 202, 202, 1}}},
      {6, 202, {C{0, 0, 0, 100, 100, 0}, C{1, 102, 0, 202, 100, 0}, C{2, 0, 102, 100, 202, 0},
                C{3, 102, 102, 202, 202, 2}}},
      {7, 202, {C{0, 0, 0, 100, 100, 0}, C{1, 102, 0, 202, 100, 0}, C{2, 0, 102, 100, 202, 0},
                C{3, 102, 102, 202, 202, 3}}},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(albumGridHeight(c.count, w), c.height) << c.count;
    const auto got = albumCells(c.count, w);
    ASSERT_EQ(got.size(), c.cells.size()) << c.count;
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].index, c.cells[k].index);
      EXPECT_NEAR(got[k].left, c.cells[k].left, 1e-9) << c.count << "/" << k;
      EXPECT_NEAR(got[k].top, c.cells[k].top, 1e-9) << c.count << "/" << k;
      EXPECT_NEAR(got[k].right, c.cells[k].right, 1e-9) << c.count << "/" << k;
      EXPECT_NEAR(got[k].bottom, c.cells[k].bottom, 1e-9) << c.count << "/" << k;
      EXPECT_EQ(got[k].more, c.cells[k].more) << c.count << "/" << k;
    }
  }
}

TEST(AlbumOpenTest, OpensAtThePresentItem) {
  const std::optional<std::string> p = "p", none;
  struct Case {
    std::size_t place;
    std::vector<std::optional<std::string>> paths;
    std::optional<std::size_t> at;
  } cases[] = {
      {2, {p, none, none, p}, 1}, {3, {p, p, none, none}, 1}, {0, {none, none}, std::nullopt},
      {0, {}, std::nullopt},      {0, {none, p, p}, 0},       {2, {p, p, p}, 2},
      {9, {p, none}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(albumOpenAt(c.place, c.paths), c.at) << c.place;
}

TEST(AlbumClockTest, BurnTimesAndReactions) {
  const std::int64_t now = 1'000'000;
  EXPECT_EQ(albumBurnAt({}), std::nullopt);
  EXPECT_EQ(albumBurnAt({std::nullopt, 50, 20, std::nullopt}), 20);
  struct Case {
    std::int64_t wanted;
    std::vector<std::optional<std::int64_t>> members;
    std::int64_t burn;
  } cases[] = {
      {now + 60'000, {}, now + 60'000},
      {now + 60'000, {std::nullopt}, now + 60'000},
      {now + 60'000, {now + 5'000}, now + 10'000},                  // never sooner than 10 s
      {now + 60'000, {now + 30'000, now + 40'000}, now + 30'000},   // with the album
      {now + 20'000, {now + 30'000}, now + 20'000},                 // never later than alone
      {now + 60'000, {now - 5'000}, now + 10'000},
  };
  for (const auto& c : cases) EXPECT_EQ(albumItemBurnAt(c.wanted, c.members, now), c.burn) << c.burn - now;

  const auto merged = albumReactions({{{"ann", "👍"}}, {{"ann", "😂"}, {"bob", "🔥"}}, {{"", "❤"}}});
  EXPECT_EQ(merged, (std::map<std::string, std::string>{{"", "❤"}, {"ann", "👍"}, {"bob", "🔥"}}));
  EXPECT_EQ(albumGoneUid(kId16), "al:0123456789abcdef");
  EXPECT_TRUE(albumInWindow(0, 600'000));
  EXPECT_TRUE(albumInWindow(600'000, 0));
  EXPECT_FALSE(albumInWindow(0, 600'001));
}

}  // namespace
}  // namespace velmo::media

// The box walker and byte ranges: header forms and their strictness, the one
// box counter of a file, payload limits, 64-bit values, finding data, and the
// merging of ranges with their gaps.
#include <gtest/gtest.h>

#include "iso_bytes.h"
#include "meta/iso.h"

using namespace velmo::meta;
using namespace velmo::metatest;

namespace {

std::string walkError(const Bytes& b, std::int64_t from = 0, std::int64_t to = -1) {
  MemorySource s(b);
  BoxCounter c;
  try {
    isoBoxes(s, from, to < 0 ? s.length() : to, c);
  } catch (const IsoError& e) {
    return e.what();
  }
  return "";
}

std::vector<IsoBox> walk(const Bytes& b, std::int64_t from = 0, std::int64_t to = -1) {
  MemorySource s(b);
  BoxCounter c;
  return isoBoxes(s, from, to < 0 ? s.length() : to, c);
}

}  // namespace

TEST(IsoBoxes, HeaderFormsAndTheirLimits) {
  const Bytes two = box("free", "abcd") + box("mdat", "xy");
  const auto boxes = walk(two);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].type, "mdat");
  EXPECT_EQ(boxes[1].start, 12);
  EXPECT_EQ(boxes[1].payloadStart, 20);
  EXPECT_EQ(boxes[1].end, 22);

  const auto wide = walk(box64("mdat", "12345") + box("free", ""));
  ASSERT_EQ(wide.size(), 2u);
  EXPECT_EQ(wide[0].payloadStart, 16);
  EXPECT_EQ(wide[0].end, 21);

  // A size of 0 runs to the end of the walked range, in a nested walk the parent's.
  const Bytes open = box("free", "") + be32(0) + "mdat" + "rest of file";
  EXPECT_EQ(walk(open).back().end, static_cast<std::int64_t>(open.size()));
  const Bytes nested = box("moov", box("trak", "") + be32(0) + "udta" + "inside") + box("free", "after");
  const auto top = walk(nested);
  ASSERT_EQ(top.size(), 2u);
  const auto inner = walk(nested, top[0].payloadStart, top[0].end);
  ASSERT_EQ(inner.size(), 2u);
  EXPECT_EQ(inner[1].end, top[0].end);

  // The byte A9 decodes as one character of its own.
  EXPECT_EQ(walk(box("\xA9xyz", "+1+2/"))[0].type, "\xA9xyz");

  struct Case {
    Bytes bytes;
    const char* message;
  };
  std::vector<Case> cases;
  for (std::uint32_t size = 2; size <= 7; ++size) cases.push_back({be32(size) + "free" + zeros(8), "box runs past its parent"});
  for (std::uint32_t size = 0; size <= 15; ++size)
    cases.push_back({be32(1) + "free" + be32(0) + be32(size) + zeros(16), "box runs past its parent"});
  for (std::size_t tail = 1; tail <= 7; ++tail) cases.push_back({box("free", "x") + zeros(tail), "box header cut short"});
  cases.push_back({be32(1) + "free" + zeros(4), "box header cut short"});
  cases.push_back({be32(100) + "free" + zeros(10), "box runs past its parent"});
  cases.push_back({be32(1) + "mdat" + be32(0x8000) + be32(0) + zeros(8), "offset too large"});
  // 0x7FFF is a value taken; the box is then longer than its file.
  cases.push_back({be32(1) + "mdat" + be32(0x7FFF) + be32(0) + zeros(8), "box runs past its parent"});
  for (const auto& c : cases) EXPECT_EQ(walkError(c.bytes), c.message) << c.bytes.size();
  EXPECT_EQ(walkError(box("free", "x") + box("free", "")), "");
}

TEST(IsoBoxes, OneCounterForEveryLevelOfAFile) {
  for (const int children : {199999, 200000}) {
    Bytes kids;
    for (int i = 0; i < children; ++i) kids += box("free", "");
    const Bytes file = box("moov", kids);
    MemorySource s(file);
    BoxCounter c;
    const auto top = isoBoxes(s, 0, s.length(), c);
    if (children == 199999) {
      EXPECT_EQ(isoBoxes(s, top[0].payloadStart, top[0].end, c).size(), 199999u);
      EXPECT_EQ(c.boxes, 200000);
    } else {
      EXPECT_THROW(
          {
            try {
              isoBoxes(s, top[0].payloadStart, top[0].end, c);
            } catch (const IsoError& e) {
              EXPECT_STREQ(e.what(), "too many boxes");
              throw;
            }
          },
          IsoError);
    }
  }
}

TEST(IsoBoxes, PayloadsFieldsAndData) {
  const Bytes b = box("data", "12345678");
  MemorySource s(b);
  const IsoBox d = walk(b)[0];
  EXPECT_EQ(isoPayload(s, d, 8).chars(), "12345678");
  EXPECT_THROW(isoPayload(s, d, 7), IsoError);

  const Bytes v = be32(0x7FFF) + be32(0xFFFFFFFF) + be32(0x8000) + be32(0);
  const auto vb = kitBytes(v);
  EXPECT_EQ(be64(vb, 0), (std::int64_t{0x7FFF} << 32) | 0xFFFFFFFF);
  EXPECT_THROW(be64(vb, 8), IsoError);
  EXPECT_THROW(be32(vb, 13), ByteRangeError);
  EXPECT_EQ(fourcc(kitBytes("abcd"), 0), "abcd");

  const Bytes data = zeros(200000) + "\x01";
  MemorySource ds(data);
  EXPECT_TRUE(nonZero(ds, 0, 200001));
  EXPECT_FALSE(nonZero(ds, 0, 200000));
  EXPECT_FALSE(nonZero(ds, 5, 0));
  EXPECT_EQ(firstOf(walk(box("aaaa", "") + box("bbbb", "1") + box("bbbb", "2")), "bbbb")->payloadStart, 16);
}

TEST(IsoRanges, MergedAndGaps) {
  using P = Ranges::Pair;
  struct Case {
    std::vector<P> add;
    std::vector<P> merged;
    bool sorted;
  };
  for (const Case& c : {Case{{{5, 5}, {7, 3}}, {}, true}, Case{{{0, 10}, {10, 20}}, {{0, 20}}, true},
                        Case{{{10, 20}, {0, 5}}, {{0, 5}, {10, 20}}, false},
                        Case{{{0, 10}, {2, 4}, {8, 30}, {40, 50}}, {{0, 30}, {40, 50}}, true},
                        Case{{{30, 40}, {10, 20}, {15, 35}}, {{10, 40}}, false}}) {
    Ranges r;
    for (const auto& [a, b] : c.add) r.add(a, b);
    EXPECT_EQ(r.merged(), c.merged);
    EXPECT_EQ(r.merged(), c.merged) << "taken twice";
    EXPECT_EQ(r.sorted(), c.sorted);
  }
  const std::vector<P> m = {{10, 20}, {30, 40}};
  struct Gap {
    std::int64_t from, to;
    std::vector<P> want;
  };
  for (const Gap& g : {Gap{0, 50, {{0, 10}, {20, 30}, {40, 50}}}, Gap{12, 18, {}}, Gap{15, 35, {{20, 30}}},
                       Gap{20, 30, {{20, 30}}}, Gap{45, 40, {}}, Gap{40, 60, {{40, 60}}}, Gap{0, 10, {{0, 10}}}})
    EXPECT_EQ(Ranges::gaps(m, g.from, g.to), g.want) << g.from << ".." << g.to;
  EXPECT_EQ(Ranges::gaps({}, 3, 9), (std::vector<P>{{3, 9}}));

  Ranges a;
  a.add(5, 9);
  Ranges b;
  b.add(0, 2);
  b.addAll(a);
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(b.merged(), (std::vector<P>{{0, 2}, {5, 9}}));
}

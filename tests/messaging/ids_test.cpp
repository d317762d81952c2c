// Message uids, the written-at clamps of an arrival, and the send order of a
// relay batch over frames sealed by our Signal library (openers and ordinary
// messages), with the room order applied after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "messaging/wire/ids.h"
#include "runtime/encoding.h"
#include "tests/signal/signal_fixture.h"

using namespace velmo;
using namespace velmo::messaging;

TEST(MsgUid, FourteenCharactersOfDigitsAndLowerCaseLetters) {
  std::set<std::string> seen;
  std::array<int, 36> counts{};
  for (int i = 0; i < 2000; ++i) {
    const std::string u = newMsgUid();
    ASSERT_EQ(u.size(), 14u);
    for (char c : u) {
      ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) << u;
      ++counts[c <= '9' ? c - '0' : c - 'a' + 10];
    }
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 2000u);
  // 28,000 draws: every character comes up (about 778 times each).
  for (int n : counts) EXPECT_GT(n, 500);
}

TEST(WrittenAtOf, Clamps) {
  constexpr std::int64_t day = 86'400'000, now = 1'700'000'000'000;
  struct Case {
    const char* name;
    std::optional<std::int64_t> claimed;
    std::optional<ReachWindow> window;
    std::optional<std::int64_t> joined;
    std::optional<std::int64_t> wrapped;
    std::int64_t want;
  };
  const std::vector<Case> cases = {
      {"a fair claim is kept", now - 5000, {}, {}, {}, now - 5000},
      {"no claim: the arrival time", {}, {}, {}, {}, now},
      {"far in the future: the arrival time", now + 365 * day, {}, {}, {}, now},
      {"older than 14 days: 14 days back", now - 30 * day, {}, {}, {}, now - 14 * day},
      {"the window's end is the base", now - 3 * day, ReachWindow{0, now - day}, {}, {}, now - 3 * day},
      {"the window's start raises the floor", now - 10 * day, ReachWindow{now - 2 * day, now}, {}, {}, now - 2 * day},
      {"the lag of the wrapped time lowers the latest", now, {}, {}, now + 1000, now - 1000},
      {"the lag is at most 28 days", now - 40 * day, {}, {}, now + 100 * day, now - 28 * day},
      {"a wrapped time before the claim gives no lag", now - 100, {}, {}, now - 5000, now - 100},
      {"no claim: the wrapped time", {}, {}, {}, now - 7000, now - 7000},
      {"before the group join: the join time", now - 9000, {}, now - 4000, {}, now - 4000},
      {"the join time, not above the arrival", now - 9000, {}, now + 4000, {}, now},
      {"a floor above the latest yields the latest", now - 20 * day, ReachWindow{now + day, now}, {}, {}, now},
      {"hostile stamps do not overflow", INT64_MIN, {}, {}, INT64_MAX, now - 28 * day},
      {"a hostile window does not overflow", INT64_MAX, ReachWindow{INT64_MIN, INT64_MIN}, {}, {}, INT64_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(writtenAtOf(c.claimed, now, c.window, c.joined, c.wrapped), c.want) << c.name;
}

TEST(ProtoFields, Reading) {
  const std::vector<std::uint8_t> ok = {0x08, 0x96, 0x01, 0x12, 0x02, 0xAA, 0xBB, 0x08, 0x05};
  const auto f = _fields(ok.data(), ok.size());
  ASSERT_TRUE(f);
  EXPECT_EQ(std::get<std::uint64_t>(f->at(1)), 5u);  // the later field of the number wins
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(f->at(2)), (std::vector<std::uint8_t>{0xAA, 0xBB}));
  const std::vector<std::vector<std::uint8_t>> bad = {
      {0x08},                                                              // runs out
      {0x12, 0x05, 0x01},                                                  // length past the end
      {0x0D, 0, 0, 0, 0},                                                  // wire type 5
      {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02},  // 65 bits
  };
  for (const auto& b : bad) EXPECT_FALSE(_fields(b.data(), b.size()));
  const std::vector<std::uint8_t> max = {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
  EXPECT_EQ(std::get<std::uint64_t>(_fields(max.data(), max.size())->at(1)), UINT64_MAX);
}

namespace {

using namespace velmo::signal;
using namespace velmo::signal::test;

struct Item {
  std::string tag;
  std::string sealed;
  std::string name;
  RoomPlace room;
};
std::vector<std::string> namesOf(const std::vector<Item>& items) {
  std::vector<std::string> out;
  for (auto& i : items) out.push_back(i.name);
  return out;
}
std::vector<Item> sendOrder(const std::vector<Item>& items) {
  return inSendOrder(items, [](const Item& i) { return i.tag; }, [](const Item& i) { return i.sealed; });
}

struct SendOrder : SignalTest {
  Party* a = nullptr;
  Party* b = nullptr;
  void SetUp() override {
    SignalTest::SetUp();
    a = &party("alice");
    b = &party("bob");
    boot(*a);
    boot(*b);
    run(a->s->processBundle("bob", bundleOf(*b)));
  }
};

}  // namespace

TEST_F(SendOrder, OpenersAndOrdinaryMessagesComeBackInChainOrder) {
  // Three openers (kind 3) on alice's first chain.
  std::vector<std::string> openers;
  for (int i = 0; i < 3; ++i) openers.push_back(sealed(*a, "bob", envelope(10 + i)));
  ASSERT_EQ(kindOf(openers[0]), 3);
  std::vector<std::pair<std::string, std::uint64_t>> places;
  for (auto& o : openers) {
    auto p = _place(o);
    ASSERT_TRUE(p);
    places.push_back(*p);
  }
  EXPECT_EQ(places[0].first, places[2].first);
  EXPECT_LT(places[0].second, places[1].second);
  EXPECT_LT(places[1].second, places[2].second);

  // Counters 5, 3, 4 style: the three at positions 0, 2, 7 in the wrong order,
  // other frames around them that keep their places.
  const std::string notB64 = "%%%";
  const std::string kindOne = rt::toBase64(std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  const std::vector<Item> batch = {
      {"peer", openers[2], "o2"},   {"other", openers[0], "x0"}, {"peer", openers[0], "o0"},
      {"peer", notB64, "bad"},      {"peer", kindOne, "one"},    {"room:r", openers[1], "room"},
      {"roomfc:r", openers[0], "fc"}, {"peer", openers[1], "o1"},
  };
  EXPECT_EQ(namesOf(sendOrder(batch)),
            (std::vector<std::string>{"o0", "x0", "o1", "bad", "one", "room", "fc", "o2"}));
  // The input list is not changed, and an ordered batch stays as it is.
  EXPECT_EQ(batch[0].name, "o2");
  const std::vector<Item> ordered = {{"peer", openers[0], "o0"}, {"peer", openers[1], "o1"}};
  EXPECT_EQ(namesOf(sendOrder(ordered)), (std::vector<std::string>{"o0", "o1"}));

  // Opened in the restored order, bob reads them all.
  for (const Item& i : sendOrder(batch)) {
    if (i.name == "o0" || i.name == "o1" || i.name == "o2") {
      EXPECT_FALSE(opened(*b, "alice", i.sealed).empty());
    }
  }

  // After bob's answer alice seals ordinary messages (kind 2) on a new chain.
  opened(*a, "bob", sealed(*b, "alice", envelope(1)));
  std::vector<std::string> ordinary;
  for (int i = 0; i < 4; ++i) ordinary.push_back(sealed(*a, "bob", envelope(20 + i)));
  ASSERT_EQ(kindOf(ordinary[0]), 2);
  ASSERT_TRUE(_place(ordinary[0]));
  EXPECT_NE(_place(ordinary[0])->first, places[0].first);
  std::vector<Item> mixed = {{"peer", ordinary[3], "n3"}, {"peer", openers[2], "o2"}, {"peer", ordinary[1], "n1"},
                             {"peer", ordinary[0], "n0"}, {"peer", ordinary[2], "n2"}};
  EXPECT_EQ(namesOf(sendOrder(mixed)), (std::vector<std::string>{"n0", "o2", "n1", "n2", "n3"}));
}

TEST(RoomOrder, NumbersAndShrinkingFrames) {
  const std::vector<Item> batch = {
      {"room:a", "", "a9", {9, false}},   {"peer", "", "p", {}},        {"room:a", "", "a2", {2, false}},
      {"room:a", "", "leave", {{}, true}}, {"roomfc:a", "", "fc", {{}, true}}, {"room:b", "", "b5", {5, true}},
      {"room:b", "", "b1", {1, false}},   {"room:a", "", "plain", {{}, false}},
  };
  const auto out = roomsInSendOrder(batch, [](const Item& i) { return i.tag; }, [](const Item& i) { return i.room; });
  EXPECT_EQ(namesOf(out), (std::vector<std::string>{"a2", "p", "a9", "fc", "b1", "plain", "leave", "b5"}));
  EXPECT_TRUE(keepsArrivalOrder("room:x"));
  EXPECT_TRUE(keepsArrivalOrder("roomfc:x"));
  EXPECT_FALSE(keepsArrivalOrder("rooms"));
}

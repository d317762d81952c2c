// The slot book of helper delivery: planning (main groups first, the reserve,
// renewals), the stored form and its strict reading, the knock items, the
// endpoints of current instances, and the monthly rest.
#include "engine/helper_slots.h"

#include <gtest/gtest.h>
#include <sodium.h>

namespace velmo::engine {
namespace {

std::function<std::string()> counterKeys() {
  auto n = std::make_shared<int>(0);
  return [n] {
    std::string k = std::to_string(++*n);
    return std::string(64 - k.size(), 'k') + k;
  };
}

std::map<std::string, int> assigned(const SlotBook& b) {
  std::map<std::string, int> m;
  for (auto& [id, slot] : b.addresses) m[id] = slot;
  return m;
}
std::map<int, std::string> owners(const SlotBook& b) {
  std::map<int, std::string> m;
  for (auto& [slot, g] : b.owners) m[slot] = g;
  return m;
}

TEST(SlotPlan, FirstContactThenLastingGroupsByBatchTakeTheLowestSlotsAndOthersFollow) {
  std::vector<KnockAddress> list = {{"r1", "room:zz"},        {"a1", "everyday:0:2"}, {"a2", "everyday:0:1"},
                                    {"f1", "firstcontact:x"}, {"a3", "everyday:0:2"}, {"r2", "room:aa"}};
  auto plan = planSlots(SlotBook{}, list, counterKeys());
  EXPECT_EQ(assigned(plan.book),
            (std::map<std::string, int>{{"f1", 0}, {"a2", 1}, {"a1", 2}, {"a3", 2}, {"r2", 3}, {"r1", 4}}));
  EXPECT_EQ(owners(plan.book), (std::map<int, std::string>{{0, "firstcontact:x"},
                                                            {1, "everyday:0:1"},
                                                            {2, "everyday:0:2"},
                                                            {3, "room:aa"},
                                                            {4, "room:zz"}}));
  EXPECT_TRUE(plan.renewed.empty());
  EXPECT_EQ(plan.book.keys.size(), 5u);  // every carrying slot has a key
  for (auto& [slot, key] : plan.book.keys) EXPECT_EQ(key.size(), 64u);
  // Planning again changes nothing.
  auto again = planSlots(plan.book, list, counterKeys());
  EXPECT_EQ(again.book, plan.book);
}

// A book whose slots 0 to n-1 are owned by rooms "room:0".. with one address each.
std::pair<SlotBook, std::vector<KnockAddress>> rooms(int n) {
  std::vector<KnockAddress> list;
  for (int i = 0; i < n; ++i) list.push_back({"r" + std::to_string(i), "room:" + std::to_string(i)});
  return {planSlots(SlotBook{}, list, counterKeys()).book, list};
}

TEST(SlotPlan, OtherGroupsLeaveTheReservedSlotsForMainGroups) {
  // Without a first-contact group one free slot is held back.
  auto [book, list] = rooms(14);
  list.push_back({"n1", "room:new1"});
  list.push_back({"n2", "room:new2"});
  auto plan = planSlots(book, list, counterKeys());
  EXPECT_EQ(assigned(plan.book).at("n1"), 14);
  EXPECT_FALSE(plan.book.addresses.contains("n2"));  // only the reserved slot is left
  // The first-contact group then takes it.
  list.push_back({"f1", "firstcontact:1"});
  plan = planSlots(plan.book, list, counterKeys());
  EXPECT_EQ(assigned(plan.book).at("f1"), 15);
  EXPECT_FALSE(plan.book.addresses.contains("n2"));

  // A lasting group without a slot holds one back as well.
  auto [book2, list2] = rooms(13);
  list2.push_back({"f1", "firstcontact:1"});
  list2.push_back({"e1", "everyday:3:4"});
  list2.push_back({"n1", "room:new"});
  auto plan2 = planSlots(book2, list2, counterKeys());
  EXPECT_EQ(assigned(plan2.book).at("f1"), 13);
  EXPECT_EQ(assigned(plan2.book).at("e1"), 14);
  EXPECT_EQ(assigned(plan2.book).at("n1"), 15);
}

TEST(SlotPlan, AGoneGroupsSlotIsRenewedAndNotGivenAwayInTheSamePlan) {
  SlotBook book;
  book.addresses.set("a", 0);
  book.owners.set(0, "room:a");
  book.generations.set(0, 2);
  book.keys.set(0, std::string(64, 'a'));
  auto plan = planSlots(book, {{"b", "room:b"}}, counterKeys());
  EXPECT_EQ(plan.renewed, std::vector<int>{0});
  EXPECT_FALSE(plan.book.owners.contains(0));
  EXPECT_EQ(plan.book.generation(0), 3);
  EXPECT_EQ(plan.book.instance(0), "velmo-0.3");
  EXPECT_EQ(*plan.book.keys.find(0), std::string(63, 'k') + "1");  // a fresh key
  EXPECT_EQ(assigned(plan.book), (std::map<std::string, int>{{"b", 1}}));
  // From the next plan on the slot is free again.
  auto next = planSlots(plan.book, {{"b", "room:b"}, {"c", "room:c"}}, counterKeys());
  EXPECT_EQ(assigned(next.book).at("c"), 0);
  EXPECT_TRUE(next.renewed.empty());
}

TEST(SlotPlan, ALastingGroupKeepsItsSlotWhileUnlistedAndItsKeyIsWithdrawn) {
  auto plan = planSlots(SlotBook{}, {{"e1", "everyday:0:1"}, {"r1", "room:x"}}, counterKeys());
  ASSERT_EQ(assigned(plan.book).at("e1"), 0);
  auto later = planSlots(plan.book, {{"r1", "room:x"}}, counterKeys());
  EXPECT_TRUE(later.renewed.empty());
  EXPECT_EQ(*later.book.owners.find(0), "everyday:0:1");
  EXPECT_FALSE(later.book.addresses.contains("e1"));
  EXPECT_TRUE(later.book.keys.contains(0));  // kept until its withdrawal is taken
  auto items = wantedItems(later.book, {{0, "https://e/0"}, {1, "https://e/1"}});
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].name(), "r1");
  EXPECT_EQ(items[1].name(), "s0");
  EXPECT_EQ(items[1].endpoint, "");  // the slot carries nothing: withdrawn
  EXPECT_EQ(items[2].name(), "s1");
  EXPECT_EQ(items[2].endpoint, "https://e/1");
}

TEST(SlotPlan, AnAddressWhoseGroupChangedMovesToItsNewGroupsSlot) {
  auto plan = planSlots(SlotBook{}, {{"a1", "room:a"}, {"a2", "room:a"}, {"b1", "room:b"}}, counterKeys());
  ASSERT_EQ(assigned(plan.book), (std::map<std::string, int>{{"a1", 0}, {"a2", 0}, {"b1", 1}}));
  auto moved = planSlots(plan.book, {{"a1", "room:b"}, {"a2", "room:a"}, {"b1", "room:b"}}, counterKeys());
  EXPECT_EQ(assigned(moved.book), (std::map<std::string, int>{{"a1", 1}, {"a2", 0}, {"b1", 1}}));
  // A later listing of the same id wins.
  auto twice = planSlots(SlotBook{}, {{"x", "room:a"}, {"x", "firstcontact:1"}}, counterKeys());
  EXPECT_EQ(*twice.book.owners.find(0), "firstcontact:1");
}

TEST(SlotBookText, WritesItsStoredFormAndReadsOnlyGoodMembers) {
  SlotBook b;
  b.addresses.set("id1", 3);
  b.owners.set(3, "room:x");
  b.generations.set(3, 2);
  b.keys.set(3, std::string(64, 'f'));
  const std::string text = b.write();
  EXPECT_EQ(text, R"({"a":{"id1":3},"o":{"3":"room:x"},"g":{"3":2},"k":{"3":")" + std::string(64, 'f') + R"("}})");
  EXPECT_EQ(SlotBook::read(text), b);
  EXPECT_EQ(SlotBook::read(std::nullopt), SlotBook{});
  EXPECT_EQ(SlotBook::read(std::string()), SlotBook{});
  EXPECT_EQ(SlotBook::read(std::string("[1]")), SlotBook{});
  EXPECT_EQ(SlotBook::read(std::string("{bad")), SlotBook{});
  auto bad = SlotBook::read(std::string(R"({"a":{"x":16,"y":-1,"z":"3","w":2.5,"ok":15},)"
                                        R"("o":{"16":"g","x":"g","1":7,"2":"room:y"},)"
                                        R"("g":{"1":-1,"2":4,"3":"5"},)"
                                        R"("k":{"1":")" + std::string(63, 'a') + R"(","2":")" + std::string(64, 'b') +
                                        R"(","17":")" + std::string(64, 'c') + R"("}})"));
  EXPECT_EQ(assigned(bad), (std::map<std::string, int>{{"ok", 15}}));
  EXPECT_EQ(owners(bad), (std::map<int, std::string>{{2, "room:y"}}));
  EXPECT_EQ(bad.generation(1), 0);
  EXPECT_EQ(bad.generation(2), 4);
  EXPECT_FALSE(bad.keys.contains(1));
  EXPECT_TRUE(bad.keys.contains(2));
  EXPECT_EQ(bad.keys.size(), 1u);
  EXPECT_EQ(SlotBook::read(std::string(R"({"a":[1],"o":"x"})")), SlotBook{});
}

TEST(KnockItems, AddressItemsFirstThenSlotKeysInSlotOrderWithTheirJson) {
  SlotBook b;
  b.addresses.set("z", 5);
  b.addresses.set("a", 2);
  b.addresses.set("n", 9);  // no endpoint for slot 9
  b.keys.set(5, std::string(64, '5'));
  b.keys.set(2, std::string(64, '2'));
  b.keys.set(7, std::string(64, '7'));  // carries nothing
  auto items = wantedItems(b, {{2, "e2"}, {5, "e5"}, {7, "e7"}});
  std::vector<std::string> got;
  for (auto& i : items) got.push_back(i.json().dump());
  EXPECT_EQ(got, (std::vector<std::string>{R"({"i":"z","e":"e5"})", R"({"i":"a","e":"e2"})",
                                           R"({"k":")" + std::string(64, '2') + R"(","s":2,"e":"e2"})",
                                           R"({"k":")" + std::string(64, '5') + R"(","s":5,"e":"e5"})",
                                           R"({"k":")" + std::string(64, '7') + R"(","s":7,"e":""})"}));
}

TEST(SlotInstances, NamesReadBackAndOnlyCurrentGenerationsGiveEndpoints) {
  EXPECT_EQ(slotInstance(3, 0), "velmo-3.0");
  EXPECT_EQ(instanceSlot("velmo-15.12"), std::make_pair(15, std::int64_t{12}));
  for (const char* bad : {"velmo-16.0", "velmo-3", "velmo-3.x", "velmo--1.0", "xvelmo-1.0", "velmo-1.0 ", "velmo-a.0"})
    EXPECT_EQ(instanceSlot(bad), std::nullopt) << bad;
  SlotBook b;
  b.generations.set(1, 2);
  auto ends = slotEndpoints(b, {{"velmo-0.0", "e0"}, {"velmo-1.1", "old"}, {"velmo-1.2", "e1"},
                                {"velmo-20.0", "x"}, {"other", "y"}});
  EXPECT_EQ(ends, (std::map<int, std::string>{{0, "e0"}, {1, "e1"}}));
}

TEST(KnockListing, TakesObjectsWithTextIdAndGroup) {
  auto list = knockAddressesOf(R"([{"i":"a","g":"room:1"},{"i":2,"g":"x"},"s",{"i":"b"},{"i":"c","g":"everyday:0:1","x":1}])");
  EXPECT_EQ(list, (std::vector<KnockAddress>{{"a", "room:1"}, {"c", "everyday:0:1"}}));
  EXPECT_TRUE(knockAddressesOf("{}").empty());
  EXPECT_TRUE(knockAddressesOf("error: tor").empty());
  EXPECT_TRUE(lastingGroup("everyday:12:3"));
  EXPECT_FALSE(lastingGroup("everyday:12:"));
  EXPECT_FALSE(lastingGroup("everyday:1:2:3"));
  EXPECT_FALSE(lastingGroup("xeveryday:1:2"));
}

// The rest rule, written out on its own.
bool restsByHand(const std::string& id, std::int64_t now) {
  unsigned char h[32];
  std::string p = "phase:" + id;
  crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(p.data()), p.size());
  std::uint64_t v = ((std::uint64_t(h[0]) << 24) | (std::uint64_t(h[1]) << 16) | (std::uint64_t(h[2]) << 8) | h[3]) &
                    0x7fffffffu;
  std::int64_t phase = static_cast<std::int64_t>(v % 2592000000ull);
  std::int64_t period = (now + phase) / 2592000000LL;
  std::string r = "rest:" + id + ":" + std::to_string(period);
  crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(r.data()), r.size());
  return h[0] % 5 == 0;
}

TEST(Rest, AboutOnePeriodInFiveOnEachAddresssOwnClock) {
  const std::int64_t t0 = 1'765'000'000'000;
  int rests = 0, total = 0, changes = 0;
  for (int i = 0; i < 400; ++i) {
    std::string id = "addr" + std::to_string(i);
    bool before = restsNow(id, t0);
    for (std::int64_t d = 0; d < 12; ++d) {
      std::int64_t t = t0 + d * 2'592'000'000LL / 3;
      bool r = restsNow(id, t);
      ASSERT_EQ(r, restsByHand(id, t)) << id << " at " << t;
      ASSERT_EQ(r, restsNow(id, t));  // the same answer every time
      rests += r;
      ++total;
      if (r != before) ++changes;
      before = r;
    }
  }
  EXPECT_GT(rests, total / 10);
  EXPECT_LT(rests, total * 3 / 10);
  EXPECT_GT(changes, 0);
}

}  // namespace
}  // namespace velmo::engine

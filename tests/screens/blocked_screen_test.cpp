// The blocked list without its drawing: the order of blocked contacts, one
// entry per key with its later time, the hex reading of a key, the empty
// state, and the unblock flow (a double tap unblocks once; a failed unblock
// unfolds its row again).
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "screens/blocked_screen_model.h"

using namespace velmo;
using namespace velmo::screens;

namespace {

class ListFake final : public BlockedNeighbours {
 public:
  std::set<std::string> ids;
  std::vector<ListedContact> listed;
  std::vector<BlockedKeyEntry> keys;
  std::vector<std::string> lifted;
  bool fail = false;
  rt::Task<std::set<std::string>> blockedIds() override { co_return ids; }
  rt::Task<std::vector<ListedContact>> contacts() override { co_return listed; }
  rt::Task<std::vector<BlockedKeyEntry>> blockedKeys() override { co_return keys; }
  rt::Task<void> unblock(std::string id) override {
    lifted.push_back(id);
    if (fail) throw std::runtime_error("database closed");
    ids.erase(id);
    co_return;
  }
  rt::Task<void> unblockKey(std::string key) override {
    lifted.push_back("key " + key);
    std::erase_if(keys, [&](const BlockedKeyEntry& k) { return k.x == key; });
    co_return;
  }
  std::optional<std::string> keyNumber(const std::vector<std::uint8_t>&) override { return std::nullopt; }
  std::optional<std::int64_t> avatarOf(const std::string&) override { return std::nullopt; }
};

}  // namespace

TEST(BlockedList, AcceptedContactsFirstInListOrderThenTheRestById) {
  const std::set<std::string> ids{"zed", "amy", "kai", "bob", "lone"};
  const std::vector<ListedContact> listed{{"kai", "Kai", true},
                                          {"max", "Max", true},  // not blocked
                                          {"amy", std::nullopt, true},
                                          {"zed", "Zed", false},  // blocked but not accepted
                                          {"bob", "Bob", true}};
  EXPECT_EQ(blockedContactsInOrder(ids, listed),
            (std::vector<BlockedContact>{{"kai", "Kai"}, {"amy", std::nullopt}, {"bob", "Bob"},
                                         {"lone", std::nullopt}, {"zed", "Zed"}}));
}

TEST(BlockedList, OneEntryPerKeyWithItsLaterTimeNewestFirst) {
  EXPECT_EQ(blockedKeysNewestFirst({{10, "aa"}, {30, "bb"}, {50, "aa"}, {20, "cc"}}),
            (std::vector<BlockedKeyEntry>{{50, "aa"}, {30, "bb"}, {20, "cc"}}));
  EXPECT_TRUE(blockedKeysNewestFirst({}).empty());
}

TEST(BlockedList, HexReadingOfAKey) {
  struct Case {
    std::string hex;
    std::vector<std::uint8_t> bytes;
  };
  for (const Case& c : std::vector<Case>{{"", {}}, {"0aFf", {0x0a, 0xff}}, {"zz10", {0, 0x10}}, {"abc", {0xab}}}) {
    EXPECT_EQ(blockedKeyBytes(c.hex), c.bytes) << c.hex;
  }
}

TEST(BlockedFlow, EmptyStateThenASingleKeyRow) {
  rt::ScopedVirtualClock clock;
  auto n = std::make_shared<ListFake>();
  {
    BlockedFlow f(n, {});
    EXPECT_TRUE(f.loading());
    auto loading = f.load();
    ASSERT_TRUE(loading.done());
    EXPECT_FALSE(f.loading());
    EXPECT_TRUE(f.empty());
  }
  n->keys = {{5, "ab"}};
  BlockedFlow f(n, {});
  auto loading = f.load();
  EXPECT_FALSE(f.empty());
  EXPECT_EQ(f.keys().size(), 1u);
}

TEST(BlockedFlow, ADoubleTapUnblocksOnceAndTheRowLeavesAfterTheSettle) {
  rt::ScopedVirtualClock clock;
  auto n = std::make_shared<ListFake>();
  n->ids = {"amy"};
  n->keys = {{5, "ab"}};
  int changes = 0;
  BlockedFlow f(n, [&] { ++changes; });
  auto loading = f.load();
  auto first = f.unblock("amy");
  auto second = f.unblock("amy");
  EXPECT_TRUE(second.done()) << "ignored while the first runs";
  EXPECT_TRUE(f.busy("amy")) << "the row folds at once";
  clock->advance(BlockedFlow::kSettleMs - 1);
  EXPECT_EQ(f.contacts().size(), 1u) << "still listed until the wait is over";
  clock->advance(1);
  ASSERT_TRUE(first.done());
  EXPECT_EQ(n->lifted, std::vector<std::string>{"amy"});
  EXPECT_TRUE(f.contacts().empty());
  EXPECT_FALSE(f.busy("amy"));

  auto key = f.unblock(blockedKeyEntry("ab"));
  clock->advance(BlockedFlow::kSettleMs);
  EXPECT_EQ(n->lifted.back(), "key ab");
  EXPECT_TRUE(f.empty());
}

TEST(BlockedFlow, AFailedUnblockUnfoldsItsRowAgain) {
  rt::ScopedVirtualClock clock;
  auto n = std::make_shared<ListFake>();
  n->ids = {"amy"};
  n->fail = true;
  BlockedFlow f(n, {});
  auto loading = f.load();
  auto lifting = f.unblock("amy");
  clock->advance(BlockedFlow::kSettleMs);
  ASSERT_TRUE(lifting.done());
  EXPECT_FALSE(f.busy("amy")) << "the row can be tried again without reopening the page";
  EXPECT_EQ(f.contacts().size(), 1u);
  n->fail = false;
  auto again = f.unblock("amy");
  clock->advance(BlockedFlow::kSettleMs);
  EXPECT_TRUE(f.contacts().empty());
}

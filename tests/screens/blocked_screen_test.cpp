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
    if (fail) {
      co_await rt::sleepMs(100);
      throw std::runtime_error("database closed");
    }
    ids.erase(id);
    co_return;
  }
  rt::Task<void> unblockKey(std::string key) override {
    lifted.push_back("key " + key);
    std::erase_if(keys, [&](const BlockedKeyEntry& k) { return k.x == key; });
    co_return;
  }
  // A 32-byte key has a number; anything else has none.
  std::optional<std::string> keyNumber(const std::vector<std::uint8_t>& key) override {
    if (key.size() != 32) return std::nullopt;
    return std::string("11111 22222 33333 44444");
  }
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

// ---- The page ----------------------------------------------------------------------------------------------------------

#include <functional>

#include "l10n/dates.h"
#include "l10n/l10n.h"
#include "screens/blocked_screen.h"
#include "ui/a11y.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/navigator.h"
#include "ui/screen.h"

namespace {

using BlockedNode = ui::a11y::SemanticsNode;

// A first page with the blocked page pushed over it.
struct BlockedPageRig {
  explicit BlockedPageRig(std::function<void(ListFake&)> setUp = {}) : host(ui::Size(1000, 800)) {
    ui::Platform::setDesktop(true);
    if (setUp) setUp(*n);
    host.setRoot(ui::make<ui::Navigator>(
        ui::Key(nav), {.initialRoutes = {ui::pageRoute(
                           [](ui::BuildContext&) { return ui::semanticsLabel("first page", ui::sizedBox(10, 10)); })}}));
    host.settle();
    rt::detach(nav.currentState<ui::NavigatorState>()->push(blockedRoute(n)), "push");
    settle();
  }
  ~BlockedPageRig() {
    host.setRoot(nullptr);
    host.settle();
    clock->flush();
    ui::Platform::setDesktop(false);
  }
  void settle() {
    host.advance(700);
    host.settle();
  }
  std::vector<BlockedNode> all() {
    std::vector<BlockedNode> out;
    std::function<void(const std::vector<BlockedNode>&)> walk = [&](const std::vector<BlockedNode>& nodes) {
      for (const auto& node : nodes) {
        out.push_back(node);
        walk(node.children);
      }
    };
    walk(ui::a11y::semanticsTree(host.view()));
    return out;
  }
  std::optional<ui::Rect> rectOf(const std::string& name) {
    for (const auto& node : all())
      if (node.name == name) return node.rect;
    return std::nullopt;
  }
  // The "Unblock" of the row that shows `name`.
  std::optional<ui::Offset> unblockOf(const std::string& name) {
    const auto row = rectOf(name);
    if (!row) return std::nullopt;
    for (const auto& node : all())
      if (node.name == loc::l10n().commonUnblock() && node.rect.top <= row->center().dy &&
          node.rect.bottom >= row->center().dy)
        return node.rect.center();
    return std::nullopt;
  }
  rt::ScopedVirtualClock clock;
  ui::HeadlessHost host;
  ui::GlobalKey nav{"blocked nav"};
  std::shared_ptr<ListFake> n = std::make_shared<ListFake>();
};

const std::string kBlockedKeyHex(64, 'a');
constexpr std::int64_t kBlockedEarlierYear = 1'600'000'000'000;  // September 2020

void blockedTwoAndTwo(ListFake& f) {
  f.ids = {"amy", "kai"};
  f.listed = {{"kai", "Kai", true}, {"amy", std::nullopt, true}};
  f.keys = {{kBlockedEarlierYear, "zz"}, {1'699'000'000'000, kBlockedKeyHex}};
}

std::string blockedRowLabel(std::int64_t at, const std::string& number, bool isNumber) {
  return blockedKeyLabel(loc::dayMonthMaybeYear(loc::LocalTime::fromEpochMs(at)), number, isNumber);
}

}  // namespace

TEST(BlockedScreen, ContactsThenKeysWithTheirNumbersOrTheirText) {
  BlockedPageRig p(blockedTwoAndTwo);
  const std::string numbered = blockedRowLabel(1'699'000'000'000, "11111 22222 33333 44444", true);
  const std::string plain = blockedRowLabel(kBlockedEarlierYear, "zz", false);
  EXPECT_EQ(numbered, "Blocked key " + loc::dayMonth(loc::LocalTime::fromEpochMs(1'699'000'000'000)) +
                          ", Key number 11111 22222 33333 44444");
  EXPECT_NE(plain.find("2020"), std::string::npos) << "a key blocked in an earlier year shows the year: " << plain;
  const auto kai = p.rectOf("Kai"), kaiId = p.rectOf("kai"), amy = p.rectOf("amy"), k1 = p.rectOf(numbered),
             k2 = p.rectOf(plain);
  ASSERT_TRUE(kai && kaiId && amy && k1 && k2);
  EXPECT_LT(kai->top, kaiId->top) << "the id under the nickname";
  EXPECT_LT(kaiId->top, amy->top);
  EXPECT_LT(amy->top, k1->top);
  EXPECT_LT(k1->top, k2->top) << "keys newest first";
  EXPECT_FALSE(p.rectOf(loc::l10n().blockedNoOneIsBlocked()));
  EXPECT_TRUE(p.rectOf(loc::l10n().blockedBlocked())) << "the page title";
}

TEST(BlockedScreen, AnUnblockFoldsItsRowAtOnceTakesOneTapAndTheRowLeaves) {
  BlockedPageRig p(blockedTwoAndTwo);
  const std::string numbered = blockedRowLabel(1'699'000'000'000, "11111 22222 33333 44444", true);
  const double keyTop = p.rectOf(numbered)->top;
  const auto at = p.unblockOf("amy");
  ASSERT_TRUE(at);
  p.host.tap(*at);
  p.host.advance(100);
  p.host.tap(*at);  // a second tap while it folds
  p.host.advance(BlockedFlow::kSettleMs - 100 - 20);
  EXPECT_LT(p.rectOf(numbered)->top, keyTop) << "the row folds while the unblock runs";
  EXPECT_EQ(p.n->lifted, std::vector<std::string>{"amy"});
  p.settle();
  EXPECT_FALSE(p.rectOf("amy")) << "gone once the reload no longer lists it";

  const auto key = p.unblockOf(numbered);
  ASSERT_TRUE(key);
  p.host.tap(*key);
  p.settle();
  EXPECT_EQ(p.n->lifted.back(), "key " + kBlockedKeyHex);
  EXPECT_FALSE(p.rectOf(numbered));
  EXPECT_TRUE(p.rectOf(blockedRowLabel(kBlockedEarlierYear, "zz", false)));
}

TEST(BlockedScreen, AFailedUnblockUnfoldsTheRowAgain) {
  BlockedPageRig p(blockedTwoAndTwo);
  p.n->fail = true;
  const std::string numbered = blockedRowLabel(1'699'000'000'000, "11111 22222 33333 44444", true);
  const double keyTop = p.rectOf(numbered)->top;
  p.host.tap(*p.unblockOf("amy"));
  p.host.advance(90);
  EXPECT_LT(p.rectOf(numbered)->top, keyTop) << "folding while the unblock runs";
  p.settle();
  EXPECT_DOUBLE_EQ(p.rectOf(numbered)->top, keyTop) << "the row is back where it was";
  EXPECT_TRUE(p.unblockOf("amy")) << "and can be tried again";
}

TEST(BlockedScreen, NothingBlockedShowsTheEmptyStateAndOneKeyShowsItsRow) {
  {
    BlockedPageRig p;
    EXPECT_TRUE(p.rectOf(loc::l10n().blockedNoOneIsBlocked()));
    EXPECT_FALSE(p.rectOf(loc::l10n().commonUnblock()));
  }
  BlockedPageRig p([](ListFake& f) { f.keys = {{kBlockedEarlierYear, kBlockedKeyHex}}; });
  EXPECT_FALSE(p.rectOf(loc::l10n().blockedNoOneIsBlocked()));
  EXPECT_TRUE(p.rectOf(blockedRowLabel(kBlockedEarlierYear, "11111 22222 33333 44444", true)));
  p.host.tap(*p.unblockOf(blockedRowLabel(kBlockedEarlierYear, "11111 22222 33333 44444", true)));
  p.settle();
  EXPECT_TRUE(p.rectOf(loc::l10n().blockedNoOneIsBlocked())) << "the last row gone: the empty state";
}

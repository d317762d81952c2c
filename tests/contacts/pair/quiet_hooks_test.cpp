// The decoy container's pair calls: a fresh code whose first two digits feed
// the decoy look, a sharer that only ever waits, a joiner that finds nothing,
// and an exchange that never adds.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "contacts/pair_codes.h"
#include "runtime/loop.h"
#include "ui/pair_code_input.h"

using namespace velmo;
using namespace velmo::contacts;

namespace {

template <class T>
auto quietRun(const rt::Task<T>& t) {
  return rt::waitFor(t, std::chrono::seconds(10));
}

// The decoy look the core would give, noting every prefix it is asked.
struct QuietLookLog {
  std::vector<std::string> asked;
  std::string answer = "look";
  DecoyPairLook look() {
    return [this](std::string prefix) {
      asked.push_back(prefix);
      return rt::ready(answer);
    };
  }
};

PairDigitDraw drawOf(std::string digits) {
  auto at = std::make_shared<std::size_t>(0);
  return [digits, at](std::uint32_t n) -> std::uint32_t {
    EXPECT_EQ(n, 10u);
    return std::uint32_t(digits[(*at)++ % digits.size()] - '0');
  };
}

TEST(QuietPairHooks, SharerShowsAFreshCodeWhosePrefixFeedsTheLookAndOnlyWaits) {
  QuietLookLog core;
  auto hooks = quietPairHooks(core.look(), drawOf("47123905"));
  auto mine = quietRun(hooks->ownInvite());
  ASSERT_TRUE(mine);
  EXPECT_TRUE(mine->bytes.empty());
  EXPECT_EQ(pairRowOf(*mine), nullptr);

  EXPECT_EQ(quietRun(hooks->shareCode(mine->bytes)), "ok 0 47 123 905");
  auto start = engine::pairStartOf("ok 0 47 123 905", true);
  ASSERT_TRUE(start);
  EXPECT_EQ(start->code, "47 123 905");
  EXPECT_EQ(core.asked, std::vector<std::string>({"47"}));

  // Steps look at the same prefix; a sharer reads a look as "no wrong codes".
  EXPECT_EQ(quietRun(hooks->stepRun(0)), "wait 0");
  core.answer = "unreached";
  EXPECT_EQ(quietRun(hooks->stepRun(0)), "unreached");
  EXPECT_EQ(core.asked, std::vector<std::string>({"47", "47", "47"}));
}

TEST(QuietPairHooks, EachShareDrawsANewCodeFromTheSecureSource) {
  QuietLookLog core;
  auto hooks = quietPairHooks(core.look());
  std::set<std::string> codes;
  for (int i = 0; i < 4; ++i) {
    const std::string answer = quietRun(hooks->shareCode({}));
    auto start = engine::pairStartOf(answer, true);
    ASSERT_TRUE(start) << answer;
    std::string digits = *ui::pairDigits(start->code);
    ASSERT_EQ(digits.size(), 8u) << answer;
    EXPECT_EQ(core.asked.back(), digits.substr(0, 2));
    codes.insert(digits);
  }
  // Four draws of eight digits agree only by a one-in-10^8 chance each.
  EXPECT_GT(codes.size(), 1u);
}

TEST(QuietPairHooks, ShareWithoutRelaysIsUnreached) {
  QuietLookLog core;
  core.answer = "unreached";
  auto hooks = quietPairHooks(core.look(), drawOf("12345678"));
  EXPECT_EQ(quietRun(hooks->shareCode({})), "error: unreached");
}

TEST(QuietPairHooks, JoinerKeepsTheTypedPrefixAndSeesNothingAtTheCode) {
  QuietLookLog core;
  auto hooks = quietPairHooks(core.look(), drawOf("11111111"));
  EXPECT_EQ(quietRun(hooks->joinCode("90817263", {})), "ok 0");
  EXPECT_EQ(quietRun(hooks->stepRun(0)), "look");
  EXPECT_EQ(core.asked, std::vector<std::string>({"90"}));
}

TEST(QuietPairHooks, NeverAddsNorHolds) {
  QuietLookLog core;
  auto hooks = quietPairHooks(core.look(), drawOf("12345678"));
  EXPECT_FALSE(hooks->peerOfBytes({1, 2, 3}));
  engine::PairMine mine;
  engine::PairPeer peer{"velmo://share?v=4&i=AA", "amber-fox-lake", {}};
  quietRun(hooks->holdMatch(mine, peer));
  engine::PairAdded added = quietRun(hooks->addPeer(peer, mine, true));
  EXPECT_EQ(added.text, "");
  EXPECT_FALSE(added.added);
  quietRun(hooks->dropInvite(mine));
  hooks->closeRun(0);
  EXPECT_TRUE(core.asked.empty());
}

TEST(QuietPairHooks, SetsKeepTheirOwnPrefix) {
  QuietLookLog core;
  auto sharer = quietPairHooks(core.look(), drawOf("55555555"));
  auto joiner = quietPairHooks(core.look(), drawOf("00000000"));
  quietRun(sharer->shareCode({}));
  quietRun(joiner->joinCode("31415926", {}));
  EXPECT_EQ(quietRun(sharer->stepRun(0)), "wait 0");
  EXPECT_EQ(quietRun(joiner->stepRun(0)), "look");
  EXPECT_EQ(core.asked, std::vector<std::string>({"55", "55", "31"}));
}

// A working set that only says it was chosen.
struct ChosenPairCalls final : engine::PairCodeCalls {
  rt::Task<std::optional<engine::PairMine>> ownInvite() override { return rt::ready(std::optional<engine::PairMine>()); }
  rt::Task<std::string> shareCode(std::vector<std::uint8_t>) override { return rt::ready(std::string("working")); }
  rt::Task<std::string> joinCode(std::string, std::vector<std::uint8_t>) override {
    return rt::ready(std::string("working"));
  }
  rt::Task<std::string> stepRun(std::int64_t) override { return rt::ready(std::string("working")); }
  void closeRun(std::int64_t) override {}
  std::optional<engine::PairPeer> peerOfBytes(const std::vector<std::uint8_t>&) override { return std::nullopt; }
  rt::Task<void> holdMatch(const engine::PairMine&, const engine::PairPeer&) override { return rt::ready(); }
  rt::Task<engine::PairAdded> addPeer(const engine::PairPeer&, const engine::PairMine&, bool) override {
    return rt::ready(engine::PairAdded{"working", true});
  }
  rt::Task<void> dropInvite(const engine::PairMine&) override { return rt::ready(); }
};

TEST(PairHooksChoice, DecoyContainerGetsTheQuietCallsElseTheWorkingOnes) {
  QuietLookLog core;
  int made = 0;
  auto working = [&made] {
    ++made;
    return std::shared_ptr<engine::PairCodeCalls>(std::make_shared<ChosenPairCalls>());
  };
  auto everyday = pairHooks(false, working, core.look());
  EXPECT_EQ(quietRun(everyday->shareCode({})), "working");
  auto decoy = pairHooks(true, working, core.look());
  EXPECT_EQ(made, 1);
  EXPECT_FALSE(quietRun(decoy->addPeer({}, {}, false)).added);
  EXPECT_EQ(quietRun(decoy->ownInvite())->bytes.size(), 0u);
}

}  // namespace

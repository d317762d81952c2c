// The registry of running sharing runs: one run per container key, replaced
// and dropped with the old run cancelled, and the seconds left until a code burns.
#include <gtest/gtest.h>

#include "contacts/pair_codes.h"

using namespace velmo;
using namespace velmo::contacts;

namespace {

struct RegistryRun final : PairRun {
  std::shared_ptr<engine::PairCodeCalls> hooks;
  std::optional<std::int64_t> burns;
  int cancels = 0;
  rt::Task<void> cancel() override {
    ++cancels;
    return rt::ready();
  }
  std::optional<std::int64_t> burnsAt() const override { return burns; }
};

struct RegistryWorld {
  std::vector<std::shared_ptr<RegistryRun>> made;
  PairCodes codes{[this](std::shared_ptr<engine::PairCodeCalls> hooks) {
    auto run = std::make_shared<RegistryRun>();
    run->hooks = std::move(hooks);
    made.push_back(run);
    return std::shared_ptr<PairRun>(run);
  }};
  int told = 0;
  RegistryWorld() { codes.addListener([this] { ++told; }); }
};

TEST(PairCodesRegistry, BeginReplacesTheRunUnderItsKeyOnly) {
  RegistryWorld w;
  EXPECT_EQ(w.codes.of("everyday"), nullptr);
  auto hooks = quietPairHooks([](std::string) { return rt::ready(std::string("look")); });
  auto first = w.codes.begin("everyday", hooks);
  ASSERT_EQ(w.made.size(), 1u);
  EXPECT_EQ(first, w.made[0]);
  EXPECT_EQ(w.made[0]->hooks, hooks);
  auto vault = w.codes.begin("vault", hooks);
  auto second = w.codes.begin("everyday", hooks);
  EXPECT_EQ(w.made[0]->cancels, 1);
  EXPECT_EQ(w.made[1]->cancels, 0);
  EXPECT_EQ(w.codes.of("everyday"), second);
  EXPECT_EQ(w.codes.of("vault"), vault);
  EXPECT_EQ(w.told, 3);
}

TEST(PairCodesRegistry, DropCancelsAndTellsOnlyWhenARunWasThere) {
  RegistryWorld w;
  w.codes.begin("everyday", nullptr);
  w.codes.drop("vault");
  EXPECT_EQ(w.told, 1);
  w.codes.drop("everyday");
  EXPECT_EQ(w.made[0]->cancels, 1);
  EXPECT_EQ(w.codes.of("everyday"), nullptr);
  EXPECT_EQ(w.told, 2);
  w.codes.drop("everyday");
  EXPECT_EQ(w.made[0]->cancels, 1);
  EXPECT_EQ(w.told, 2);
}

TEST(PairCodesRegistry, SecondsLeftUntilTheCodeBurns) {
  RegistryRun run;
  const std::int64_t now = 1'700'000'000'000;
  struct Case {
    std::optional<std::int64_t> burns;
    std::int64_t left;
  };
  const Case cases[] = {
      {std::nullopt, 0}, {now + 600'000, 600}, {now + 599'001, 600}, {now + 1, 1},
      {now, 0},          {now - 5'000, 0},
  };
  for (const auto& c : cases) {
    run.burns = c.burns;
    EXPECT_EQ(PairCodes::left(&run, now), c.left) << (c.burns ? *c.burns - now : -1);
  }
  EXPECT_EQ(PairCodes::left(nullptr, now), 0);
}

TEST(PairCodesRegistry, WithoutTheRunsItsStandInMakesRunsThatDoNothing) {
  PairCodes codes;
  auto run = codes.begin("everyday", nullptr);
  ASSERT_TRUE(run);
  EXPECT_FALSE(run->burnsAt());
  EXPECT_EQ(codes.of("everyday"), run);
  codes.drop("everyday");
  EXPECT_EQ(codes.of("everyday"), nullptr);
}

}  // namespace

#include "runtime/chain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velmo::rt;

TEST(SerialChain, RunsJobsOneAfterAnotherAndSurvivesFailures) {
  SerialChain chain;
  std::vector<std::string> log;
  Completer<void> gate1, gate2;
  auto job = [&](std::string name, Completer<void> gate, bool fail) {
    return [&log, name, gate, fail]() -> Task<int> {
      log.push_back(name + " start");
      co_await gate.task();
      log.push_back(name + " end");
      if (fail) throw std::runtime_error(name);
      co_return 1;
    };
  };
  auto a = chain.run(job("a", gate1, true));
  auto b = chain.run(job("b", gate2, false));
  EXPECT_EQ(log, std::vector<std::string>{"a start"});
  gate1.complete();
  EXPECT_TRUE(a.failed());
  EXPECT_EQ(log, (std::vector<std::string>{"a start", "a end", "b start"}));
  gate2.complete();
  EXPECT_EQ(b.get(), 1);
  EXPECT_TRUE(chain.idle());
}

TEST(SerialChains, KeysAreIndependentAndForgottenWhenIdle) {
  SerialChains<std::string> chains;
  Completer<void> slow;
  std::vector<std::string> log;
  auto a1 = chains.run("alice", [&]() -> Task<void> {
    co_await slow.task();
    log.push_back("alice 1");
  });
  auto b1 = chains.run("bob", [&]() -> Task<void> {
    log.push_back("bob 1");
    co_return;
  });
  auto a2 = chains.run("alice", [&]() -> Task<void> {
    log.push_back("alice 2");
    co_return;
  });
  EXPECT_EQ(log, std::vector<std::string>{"bob 1"});
  EXPECT_TRUE(chains.busy("alice"));
  EXPECT_FALSE(chains.busy("bob"));
  slow.complete();
  EXPECT_EQ(log, (std::vector<std::string>{"bob 1", "alice 1", "alice 2"}));
  EXPECT_EQ(chains.size(), 0u);
}

TEST(BusyFlag, ASecondPassSkipsWhileTheFirstRuns) {
  BusyFlag busy;
  int passes = 0;
  Completer<void> gate;
  auto pass = [&]() -> Task<void> {
    auto g = busy.tryEnter();
    if (!g) co_return;
    passes++;
    co_await gate.task();
  };
  auto p1 = pass();
  auto p2 = pass();
  EXPECT_EQ(passes, 1);
  gate.complete();
  EXPECT_FALSE(busy.busy());
  auto p3 = pass();
  EXPECT_EQ(passes, 2);
}

// Sending one envelope: the routes chosen or raced and what counts as sent,
// the reach, block and seal refusals, the starters, and the chat screen's
// wait for the route before its first send.
#include <gtest/gtest.h>

#include <string>

#include "messaging/outbox/outbox.h"
#include "runtime/clock.h"

using namespace velmo;
using namespace velmo::messaging;

namespace send_test {

struct Waiting {
  int readyAsks = 0;
  bool readyNow = false;
  bool wanted = true;
  int wireCalls = 0;
  Task<std::string> start() {
    return Outbox::wireWhenReady(
        [this]() -> Task<bool> { co_return wanted; },
        [this] {
          ++readyAsks;
          return readyNow;
        },
        [this]() -> Task<std::string> {
          ++wireCalls;
          co_return std::string("ok");
        });
  }
};

}  // namespace send_test

using namespace send_test;

TEST(WireWhenReady, GivesUpAfterThreeHundredSecondsOfWaits) {
  rt::ScopedVirtualClock clock;
  Waiting w;
  auto t = w.start();
  clock->advance(299'999);
  EXPECT_FALSE(t.done());
  clock->advance(1);
  ASSERT_TRUE(t.done());
  EXPECT_EQ(t.get(), "error: tor not ready");
  // 750 waits of 400 ms: asked before each wait, once at the end of the loop and once more after it.
  EXPECT_EQ(w.readyAsks, 752);
  EXPECT_EQ(w.wireCalls, 0);
}

TEST(WireWhenReady, ReadyThenCancelledOrSent) {
  rt::ScopedVirtualClock clock;
  {
    Waiting w;
    auto t = w.start();
    clock->advance(4'000);
    EXPECT_FALSE(t.done());
    w.readyNow = true;
    w.wanted = false;
    clock->advance(400);
    ASSERT_TRUE(t.done());
    EXPECT_EQ(t.get(), "cancelled");
    EXPECT_EQ(w.wireCalls, 0);
  }
  {
    Waiting w;
    w.readyNow = true;
    auto t = w.start();
    ASSERT_TRUE(t.done());  // ready at once: no wait at all
    EXPECT_EQ(t.get(), "ok");
    EXPECT_EQ(w.wireCalls, 1);
  }
  {
    // Ready on the very last look still sends.
    Waiting w;
    auto t = w.start();
    clock->advance(299'600);
    w.readyNow = true;
    clock->advance(400);
    ASSERT_TRUE(t.done());
    EXPECT_EQ(t.get(), "ok");
  }
}

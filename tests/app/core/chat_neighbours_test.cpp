// The chat screen's neighbours over the application: how a seal's failure is
// read, and what a chat opened without a running application may do (no seal,
// no route, counted as blocked, claims kept on their own).
#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/chat_neighbours.h"
#include "messaging/outbox/outbox.h"
#include "runtime/loop.h"
#include "signal/entry.h"
#include "signal/ports.h"
#include "signal/signal_session.h"

namespace velmo::app {
namespace {

using screens::chat::SealFault;

TEST(ChatNeighbours, SealFailuresAreReadByKind) {
  auto n = makeChatNeighbours();
  struct Case {
    const char* what;
    std::exception_ptr e;
    SealFault fault;
  };
  const std::vector<Case> cases{
      {"sent as device copies", std::make_exception_ptr(signal::DeviceSent()), SealFault::deviceSent},
      {"no device copy", std::make_exception_ptr(signal::DeviceCannotReach()), SealFault::deviceCannotReach},
      {"a held key", std::make_exception_ptr(signal::KeyHeld()), SealFault::restarting},
      {"the session starts afresh", std::make_exception_ptr(messaging::StartingAfresh()), SealFault::restarting},
      {"the developers' key check", std::make_exception_ptr(signal::DevKeyCheckFailed()), SealFault::devKeyCheck},
      {"the developers' lane refused on the key",
       std::make_exception_ptr(signal::DevSealRefused(signal::DevRefusal::keyCheck)), SealFault::devKeyCheck},
      {"the developers' lane refused the frame",
       std::make_exception_ptr(signal::DevSealRefused(signal::DevRefusal::frame)), SealFault::other},
      {"anything else", std::make_exception_ptr(std::runtime_error("no session")), SealFault::other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(n->sealFault(c.e), c.fault);
  }
}

TEST(ChatNeighbours, WithoutARunningApplicationNothingIsSent) {
  if (currentAppState()) GTEST_SKIP() << "an application state is in force";
  auto n = makeChatNeighbours();
  EXPECT_FALSE(n->torReady());
  EXPECT_FALSE(n->linkUp());
  EXPECT_TRUE(n->everydayHeld());
  EXPECT_TRUE(n->sendReadsBlocked());
  EXPECT_TRUE(n->claimSend("u1"));
  EXPECT_FALSE(n->claimSend("u1")) << "one sender per uid";
  EXPECT_TRUE(n->sendClaimed("u1"));
  n->releaseSend("u1");
  EXPECT_FALSE(n->sendClaimed("u1"));
  auto sealing = n->seal("peer", "envelope");
  rt::pumpUntil([&] { return sealing.done(); }, std::chrono::seconds(5));
  EXPECT_TRUE(sealing.failed());
  auto blocked = n->blockedAnywhere("peer");
  EXPECT_TRUE(rt::waitFor(blocked)) << "a safety check that cannot be made refuses";
  auto route = n->routeText({.peer = "peer", .cipher = "c"});
  EXPECT_EQ(rt::waitFor(route), "error: no transport");
}

}  // namespace
}  // namespace velmo::app

// With its neighbours not built yet, receive loses nothing: every relay path
// that would file fails (the event comes again), an onion frame stays in the
// retry list, and the stand-ins refuse where they decide safety.
#include "messaging/receive/receive_not_yet.h"

#include "tests/messaging/receive/receive_kit.h"

using namespace velmo;
using namespace velmo::messaging;
using namespace velmo::messaging::test;

namespace {

struct ReceiveNotYet : ReceiveTest {
  void bare() {
    ReceivePorts p;
    p.core = core;
    auto db = everyday;
    receive = std::make_unique<Receive>(state, filing, p, [db] { return db; }, fails.get());
  }
};

}  // namespace

TEST_F(ReceiveNotYet, NothingIsLostAndSafetyIsRefused) {
  bare();
  contact("alice", true);
  const std::string hex32 = "0123456789abcdef0123456789abcdef";
  struct Case {
    const char* name;
    std::string cipher;
    std::string tag;
  };
  const std::vector<Case> cases = {
      {"a peer message", cipher("peer"), "t-alice"},
      {"a room frame", "wrem/1:{\"t\":\"room\"}", "room:g1"},
      {"a hello", "vhl:" + std::string(64, 'a') + "|wire", "firstcontact"},
      {"a message at an invite", cipher("invite"), "f1:" + hex32},
      {"bundle control", "{\"bc\":1}", "t-alice"},
  };
  std::vector<engine::RelayMsg> msgs;
  for (const Case& c : cases) msgs.push_back(msg(c.cipher, c.tag));
  EXPECT_EQ(relay(std::move(msgs)), (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
  for (const Case& c : cases) EXPECT_FALSE(seen(c.cipher)) << c.name;

  const std::string frame = cipher("onion");
  onion({frame});
  auto waiting = retryList();
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0].tries, 1);
  EXPECT_FALSE(seen(frame));

  NotYetDevLaneIn dev;
  EXPECT_TRUE(dev.devCardClaim("peer", std::nullopt));
  NotYetFirstContactIn first;
  EXPECT_TRUE(first.removalUnderWay("peer"));
  EXPECT_FALSE(run(first.keepFirst("h", "c", std::nullopt)));
  NotYetKeptChats kept;
  EXPECT_TRUE(kept.routerKeeps("peer"));
  EXPECT_THROW(run(kept.keptIds()), rt::NotYetError);
}

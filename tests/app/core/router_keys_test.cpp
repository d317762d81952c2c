// The containers port's router load and keys: the hidden chats' keys the vault
// router still listens on, and which keys it hides, answered from the router
// itself; and the vault side of opening arrivals (the kept chats) over the
// same router.
#include <gtest/gtest.h>

#include "app/db/schema.h"
#include "app/db/session.h"
#include "app/messaging_ports.h"
#include "app/not_yet_ports.h"
#include "app/real_ports.h"
#include "tests/app/db/db_fixture.h"
#include "vault/router.h"
#include "vault/router_card.h"

namespace velmo::app {
namespace {

using db::test::run;

class RouterKeysTest : public db::test::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    d = freshDb(db::WremContainer::vault());
    auto h = run(d->open());
    run(db::routerTables(*h));
  }
  void hide(const std::string& id, const std::string& xpub, std::optional<std::int64_t> blockedAgo = std::nullopt) {
    vault::RouterCard c;
    c.id = id;
    c.xpub = xpub;
    if (blockedAgo) {
      c.blocked = true;
      c.blockFrom = clock_->nowMs() - *blockedAgo;
    }
    run(store().putHidden(id, "peer", vault::peerCard(c), 1));
  }
  vault::SqlRouterStore store() {
    return vault::SqlRouterStore([db = d] { return db->open(); });
  }
  std::shared_ptr<db::WremDb> d;
};

TEST_F(RouterKeysTest, TheKeysAnswerFromTheRouterAndEveryKeyIsHiddenBeforeItLoads) {
  hide("H", "kh");
  hide("young", "ky", 86'400'000LL);        // blocked a day back: still listened on
  hide("old", "ko", 20 * 86'400'000LL);     // blocked 20 days back: no more
  vault::VaultRouter router(store(), nullptr);
  RouterKeyContainers port(notYetContainers(), [&]() -> vault::VaultRouter& { return router; });

  EXPECT_TRUE(port.routerHidesKey("ka"));
  EXPECT_TRUE(port.routerListenKeys().empty());

  // The boot's step reads the router's table.
  run(port.routerLoad());
  EXPECT_TRUE(router.loaded());
  EXPECT_EQ(port.routerListenKeys(), (std::vector<std::string>{"kh", "ky"}));
  for (const char* key : {"kh", "ky", "ko"}) EXPECT_TRUE(port.routerHidesKey(key)) << key;
  EXPECT_FALSE(port.routerHidesKey("ka"));
  EXPECT_FALSE(port.routerHidesKey(""));
  // Its other calls are still the stand-in's.
  EXPECT_TRUE(rt::isNotYet(static_cast<Containers&>(port)));
  EXPECT_FALSE(port.vaultOpen());
}


// The kept chats of the receive path, over a router that has not read its
// table yet: a hidden peer, a member of a hidden group and a gone chat are
// kept from the first call on, with the chats being moved and, only while the
// session has its vault open, the vault's hidden peers.
TEST_F(RouterKeysTest, KeptIdsReadTheRoutersTableFirstAndAddMovesAndTheOpenVaultsPeers) {
  hide("H", "kh");
  vault::RouterCard member;
  member.id = "M";
  member.xpub = "km";
  run(store().putHidden("G1", "group", vault::groupCard({member}), 1));
  run(store().putHidden("gone", "gone", "{}", 1));
  vault::VaultRouter router(store(), nullptr);
  db::SessionPtr session;
  std::set<std::string> moving;
  RouterKeptChats::VaultWork work;
  work.moving = [&] { return moving; };
  RouterKeptChats kept([&]() -> vault::VaultRouter& { return router; }, [&] { return session; }, work);
  ASSERT_FALSE(router.loaded());

  EXPECT_EQ(run(kept.keptIds()), (std::set<std::string>{"H", "M", "gone"}));
  EXPECT_TRUE(router.loaded());
  for (const char* id : {"H", "M", "gone"}) EXPECT_TRUE(kept.routerKeeps(id)) << id;
  for (const char* id : {"G1", "stranger", ""}) EXPECT_FALSE(kept.routerKeeps(id)) << id;

  auto primary = std::make_shared<db::WremDb>(db::WremContainer::everyday());
  auto peers = std::make_shared<const std::set<std::string>>(std::set<std::string>{"V"});
  auto groups = std::make_shared<const std::set<std::string>>();
  // Shut, the session names no hidden peer; open, its vault's are kept.
  session = std::make_shared<const db::Session>(primary, nullptr, peers, groups);
  moving = {"moved"};
  EXPECT_EQ(run(kept.keptIds()), (std::set<std::string>{"H", "M", "gone", "moved"}));
  session = std::make_shared<const db::Session>(primary, d, peers, groups);
  EXPECT_EQ(run(kept.keptIds()), (std::set<std::string>{"H", "M", "gone", "moved", "V"}));
  // A peer the vault shows but the router has no card of is not the router's.
  EXPECT_FALSE(kept.routerKeeps("V"));

  // A chat hidden later is kept once the router reads again (as every hiding ends).
  hide("later", "kl");
  run(router.load());
  EXPECT_TRUE(run(kept.keptIds()).count("later"));
}

// A table that cannot be read gives no kept ids (an empty answer would let a
// hidden chat's arrival be recovered as a stranger's): the call fails, so the
// arrival comes again, and the next call reads again.
TEST_F(RouterKeysTest, KeptIdsFailWhileTheRoutersTableCannotBeReadAndReadAgainAfter) {
  hide("H", "kh");
  int opens = 0;
  bool broken = true;
  vault::VaultRouter router(vault::SqlRouterStore([&]() -> rt::Task<db::Db> {
                              ++opens;
                              if (broken) return rt::failedWith<db::Db>(std::runtime_error("no database"));
                              return d->open();
                            }),
                            nullptr);
  RouterKeptChats kept([&]() -> vault::VaultRouter& { return router; }, [] { return db::SessionPtr(); });

  EXPECT_NE(db::test::errorOf(kept.keptIds()), "");
  EXPECT_FALSE(router.loaded());
  EXPECT_FALSE(kept.routerKeeps("H"));
  broken = false;
  EXPECT_EQ(run(kept.keptIds()), (std::set<std::string>{"H"}));
  const int afterRead = opens;
  // Loaded, the router answers from memory.
  EXPECT_EQ(run(kept.keptIds()), (std::set<std::string>{"H"}));
  EXPECT_EQ(opens, afterRead);
}

// afterClose completes at once with no close under way, waits for one under
// way, and counts a close that failed as finished.
TEST_F(RouterKeysTest, AfterCloseWaitsForTheVaultsCloseUnderWay) {
  vault::VaultRouter router(store(), nullptr);
  std::optional<rt::Completer<void>> closing;
  RouterKeptChats::VaultWork work;
  work.closing = [&]() -> std::optional<rt::Task<void>> {
    if (!closing) return std::nullopt;
    return closing->task();
  };
  RouterKeptChats kept([&]() -> vault::VaultRouter& { return router; }, [] { return db::SessionPtr(); }, work);

  EXPECT_TRUE(kept.afterClose().done());
  for (bool fails : {false, true}) {
    closing.emplace();
    auto waiting = kept.afterClose();
    rt::pumpFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(waiting.done()) << fails;
    if (fails) {
      closing->failWith(std::runtime_error("close"));
    } else {
      closing->complete();
    }
    EXPECT_EQ(db::test::errorOf(waiting), "") << fails;
    closing.reset();
  }
  // Without a vault application nothing closes.
  RouterKeptChats bare([&]() -> vault::VaultRouter& { return router; });
  EXPECT_TRUE(bare.afterClose().done());
}

// The messaging containers ask the same router whether it keeps a peer.
TEST_F(RouterKeysTest, TheMessagingContainersKeepWhatTheRouterKeeps) {
  hide("H", "kh");
  run(store().putHidden("gone", "gone", "{}", 1));
  vault::VaultRouter router(store(), nullptr);
  SessionContainers containers([&]() -> const vault::VaultRouter& { return router; });
  EXPECT_FALSE(containers.routerKeeps("H"));
  run(router.load());
  EXPECT_TRUE(containers.routerKeeps("H"));
  EXPECT_TRUE(containers.routerKeeps("gone"));
  EXPECT_FALSE(containers.routerKeeps("stranger"));
}

}  // namespace
}  // namespace velmo::app

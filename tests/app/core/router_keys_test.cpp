// The containers port's router keys: the hidden chats' keys the vault router
// still listens on, and which keys it hides, answered from the router itself.
#include <gtest/gtest.h>

#include "app/db/schema.h"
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
  RouterKeyContainers port(notYetContainers(), [&]() -> const vault::VaultRouter& { return router; });

  EXPECT_TRUE(port.routerHidesKey("ka"));
  EXPECT_TRUE(port.routerListenKeys().empty());

  run(router.load());
  EXPECT_EQ(port.routerListenKeys(), (std::vector<std::string>{"kh", "ky"}));
  for (const char* key : {"kh", "ky", "ko"}) EXPECT_TRUE(port.routerHidesKey(key)) << key;
  EXPECT_FALSE(port.routerHidesKey("ka"));
  EXPECT_FALSE(port.routerHidesKey(""));
  // Its other calls are still the stand-in's.
  EXPECT_TRUE(rt::isNotYet(static_cast<Containers&>(port)));
  EXPECT_FALSE(port.vaultOpen());
}

}  // namespace
}  // namespace velmo::app

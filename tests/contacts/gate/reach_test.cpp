// Blocking and reach: the block test fails closed, a hidden chat's card while
// the vault is shut, key blocks in any form, and the relay word.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "contacts/reach.h"
#include "messaging/row_reach.h"
#include "tests/contacts/gate/gate_kit.h"

namespace velmo::contacts::test {
namespace {

using messaging::RouterCard;

struct GateCards final : messaging::Containers {
  std::map<std::string, RouterCard> cards;
  std::set<std::string> blocked;
  bool everydayQuiet() override { return false; }
  bool quietNow() override { return false; }
  DbPtr openVault() override { return nullptr; }
  Task<std::optional<bool>> quietRead() override { co_return false; }
  Task<bool> pinTableKept() override { co_return false; }
  Task<std::optional<RouterCard>> cardOf(std::string peer) override {
    auto it = cards.find(peer);
    if (it == cards.end()) co_return std::nullopt;
    co_return it->second;
  }
  Task<bool> routerBlocks(std::string peer) override { co_return blocked.count(peer) != 0; }
  bool routerKeeps(const std::string& peer) override { return cards.count(peer) != 0; }
  Task<bool> seal(std::string, messaging::Unsealed) override { co_return false; }
  Task<bool> sealedHas(std::string) override { co_return false; }
  Task<void> refreshHiddenCards() override { co_return; }
  bool isHidden(const std::string&) override { return false; }
};

struct GateReachNeeds final : ReachNeeds {
  bool inDecoy = false;
  bool started = true;
  std::set<std::string> keyMarks;
  int markAsks = 0;
  std::map<std::string, std::string> storeKeys;
  std::string answer = "ok";
  std::vector<std::string> told;
  bool decoy() override { return inDecoy; }
  bool routerKeyBlocked(const std::string& key) override {
    ++markAsks;
    return keyMarks.count(key) != 0;
  }
  bool signalStarted() override { return started; }
  Task<std::optional<std::string>> peerXPubOf(std::string peer) override {
    auto it = storeKeys.find(peer);
    if (it == storeKeys.end()) co_return std::nullopt;
    co_return it->second;
  }
  Task<int> identOfPeer(std::string peer) override { co_return peer == "door" ? 3 : 0; }
  Task<std::string> letHeld(int ident, std::string key, std::string what) override {
    told.push_back(std::to_string(ident) + " " + key + " " + what);
    co_return answer;
  }
};

class ReachTest : public GateTest {
 protected:
  std::shared_ptr<messaging::RowContactReach> rowReach() {
    return std::make_shared<messaging::RowContactReach>(sessionOf(), cards);
  }
  PeerReach peerReach() { return PeerReach(sessionOf(), rowReach(), needs); }
  std::shared_ptr<GateCards> cards = std::make_shared<GateCards>();
  std::shared_ptr<GateReachNeeds> needs = std::make_shared<GateReachNeeds>();
  const std::string keyA = std::string(64, 'a');
};

TEST_F(ReachTest, BlockedAnywhereFailsClosedWhenTheRowsCannotBeRead) {
  put(everyday, {.id = "p1", .xpub = keyA});
  auto reach = rowReach();
  EXPECT_FALSE(run(reach->blockedAnywhere("p1")));
  sql(everyday, "DROP TABLE contacts");
  EXPECT_TRUE(run(reach->blockedAnywhere("p1")));
  EXPECT_TRUE(sawNote("block: not read ("));
}

TEST_F(ReachTest, BlockedAnywhereReadsEachOpenDatabaseAndTheRouterCard) {
  put(everyday, {.id = "p1", .xpub = keyA, .blocked = 1});
  auto reach = rowReach();
  EXPECT_TRUE(run(reach->blockedAnywhere("p1")));
  openVault();
  put(vault, {.id = "v1", .xpub = keyA, .blocked = 1});
  EXPECT_TRUE(run(reach->blockedAnywhere("v1")));
  shutVault();
  // A hidden chat blocked while the vault is shut: the router's card answers.
  EXPECT_FALSE(run(reach->blockedAnywhere("h1")));
  cards->blocked.insert("h1");
  EXPECT_TRUE(run(reach->blockedAnywhere("h1")));
}

TEST_F(ReachTest, TheReachOfARowOfACardAndOfNeither) {
  put(everyday, {.id = "p1", .xpub = keyA});
  sql(everyday, "UPDATE contacts SET onion = 'o1.onion', back_paired = 1 WHERE wrem_id = 'p1'");
  auto reach = rowReach();
  auto r = run(reach->reach("p1"));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->backPaired);
  EXPECT_EQ(r->on, everyday);
  EXPECT_EQ(r->onion, "o1.onion");
  EXPECT_EQ(r->xpub, keyA);

  EXPECT_FALSE(run(reach->reach("nobody")));

  RouterCard card;
  card.id = "h1";
  card.onion = "h1.onion";
  card.x = std::string(64, 'c');
  card.backPaired = true;
  cards->cards["h1"] = card;
  auto hidden = run(reach->reach("h1"));
  ASSERT_TRUE(hidden);
  EXPECT_EQ(hidden->on, nullptr);
  EXPECT_FALSE(hidden->bundle);
  EXPECT_EQ(hidden->onion, "h1.onion");
  EXPECT_EQ(hidden->xpub, card.x);
  EXPECT_TRUE(hidden->backPaired);
}

TEST_F(ReachTest, AKeyBlockedHereInAnyCaseAndSpacingAndABlankKeyReadsNothing) {
  sql(everyday, "INSERT INTO blocked_keys (x, at) VALUES (?, 1)", db::Args{keyA});
  PeerReach reach = peerReach();
  EXPECT_TRUE(run(reach.keyBlockedHere("  " + std::string(64, 'A') + "\t")));
  EXPECT_FALSE(run(reach.keyBlockedHere(std::string(64, 'b'))));

  const int asked = needs->markAsks;
  sql(everyday, "DROP TABLE blocked_keys");  // a read now would fail
  EXPECT_FALSE(run(reach.keyBlockedHere("   ")));
  EXPECT_EQ(needs->markAsks, asked);

  // The router's mark blocks the key of a hidden chat while the vault is shut.
  needs->keyMarks.insert(std::string(64, 'd'));
  EXPECT_TRUE(run(reach.keyBlockedHere(std::string(64, 'D'))));

  // The open vault's own blocked keys count too.
  sql(everyday, "CREATE TABLE blocked_keys (x TEXT PRIMARY KEY, at INTEGER NOT NULL)");
  openVault();
  sql(vault, "INSERT INTO blocked_keys (x, at) VALUES (?, 1)", db::Args{std::string(64, 'e')});
  EXPECT_TRUE(run(reach.keyBlockedHere(std::string(64, 'e'))));
}

TEST_F(ReachTest, TheRelayIsToldWithTheRowsKeyOrTheStoresAndNeverFails) {
  put(everyday, {.id = "p1", .xpub = keyA});
  put(everyday, {.id = "door", .xpub = ""});
  PeerReach reach = peerReach();
  run(reach.relayLeft("p1", "mark"));
  EXPECT_EQ(needs->told, std::vector<std::string>{"0 " + keyA + " mark"});

  // No key in the row: the Signal store's, and nothing before it starts.
  needs->told.clear();
  needs->storeKeys["door"] = std::string(64, 'f');
  needs->started = false;
  run(reach.relayLeft("door", "free"));
  EXPECT_TRUE(needs->told.empty());
  needs->started = true;
  run(reach.relayLeft("door", "free"));
  EXPECT_EQ(needs->told, std::vector<std::string>{"3 " + std::string(64, 'f') + " free"});

  // A refusal is logged, not raised; the decoy tells nothing.
  needs->told.clear();
  needs->answer = "error: pair refused";
  run(reach.relayLeft("p1", "drop"));
  EXPECT_TRUE(sawNote("held: the relay not told (error: pair refused)"));
  needs->inDecoy = true;
  run(reach.relayLeft("p1", "drop"));
  EXPECT_EQ(needs->told.size(), 1u);
}

}  // namespace
}  // namespace velmo::contacts::test

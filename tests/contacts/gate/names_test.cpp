// Names, tombs and seats: the hold table, the seat of a live group, the
// decoy and the router's marks while the vault is shut.
#include <set>
#include <string>
#include <vector>

#include "contacts/names.h"
#include "tests/contacts/gate/gate_kit.h"

namespace velmo::contacts::test {
namespace {

struct GateNameRouter final : NameRouter {
  std::set<std::string> kept, tombMarks, liveTombs, gone;
  std::vector<std::string> cleared;
  bool keeps(const std::string& id) override { return kept.count(id) != 0; }
  bool tombed(const std::string& id) override { return tombMarks.count(id) != 0; }
  bool tombedLive(const std::string& id) override { return liveTombs.count(id) != 0; }
  Task<void> clearTombMark(std::string id) override {
    cleared.push_back(id);
    tombMarks.erase(id);
    liveTombs.erase(id);
    co_return;
  }
  Task<void> queueTombGone(std::string id) override {
    gone.insert(id);
    co_return;
  }
  std::vector<std::pair<std::string, std::string>> seats;
  std::vector<std::string> remarkedKeys, remarkedTombs;
  bool remarkFails = false;
  Task<std::vector<std::pair<std::string, std::string>>> seatsGone() override { co_return seats; }
  Task<void> clearSeatsGone() override {
    seats.clear();
    co_return;
  }
  Task<std::vector<std::string>> tombsGone() override {
    co_return std::vector<std::string>(gone.begin(), gone.end());
  }
  Task<void> clearTombsGone() override {
    gone.clear();
    co_return;
  }
  Task<void> remark(std::vector<std::string> keys, std::vector<std::string> tombs) override {
    if (remarkFails) throw std::runtime_error("router store");
    remarkedKeys = std::move(keys);
    remarkedTombs = std::move(tombs);
    co_return;
  }
};

db::Row rowOf(std::int64_t check, int accepted, int archived, int verified = 0, int blocked = 0,
              std::string id = "aaaa") {
  db::Row r;
  r.set("wrem_id", id);
  r.set("name_check", check);
  r.set("accepted", accepted);
  r.set("archived", archived);
  r.set("verified", verified);
  r.set("blocked", blocked);
  return r;
}

TEST(NameHoldTable, EachCaseAnswersItsHold) {
  struct Case {
    const char* what;
    std::optional<db::Row> row;
    bool seated;
    bool asked;
    NameHold hold;
  };
  const std::vector<Case> cases = {
      {"no row", std::nullopt, false, true, NameHold::kept},
      {"seated, unchecked and deleted", rowOf(3, 0, 1), true, true, NameHold::kept},
      {"blocked", rowOf(3, 0, 1, 0, 1), false, true, NameHold::kept},
      {"verified, unchecked", rowOf(3, 0, 1, 1), false, true, NameHold::kept},
      {"verified, accepted", rowOf(2, 1, 0, 1), false, true, NameHold::kept},
      {"developers' id", rowOf(3, 0, 1, 0, 0, "dev:support"), false, true, NameHold::kept},
      {"deleted request, unchecked", rowOf(3, 0, 1), false, false, NameHold::free},
      {"deleted request, bit 2 only", rowOf(2, 0, 1), false, false, NameHold::free},
      {"live request, unchecked", rowOf(3, 0, 0), false, false, NameHold::ask},
      {"accepted, unchecked", rowOf(2, 1, 0), false, false, NameHold::ask},
      {"accepted and archived, unchecked", rowOf(2, 1, 1), false, false, NameHold::ask},
      {"deleted request, checked", rowOf(0, 0, 1), false, false, NameHold::kept},
      {"deleted request, checked, asked", rowOf(0, 0, 1), false, true, NameHold::ask},
      {"deleted request, bit 1 only, asked", rowOf(1, 0, 1), false, true, NameHold::ask},
      {"live request, checked, asked", rowOf(0, 0, 0), false, true, NameHold::kept},
      {"accepted, checked, asked", rowOf(1, 1, 0), false, true, NameHold::kept},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nameHoldName(nameHoldOf(c.row, c.seated, c.asked)), std::string(nameHoldName(c.hold))) << c.what;
  }
}

TEST(NameChecks, TheBitsAndWhatOverridesThem) {
  EXPECT_EQ(nameCheckOf(std::nullopt), 0);
  EXPECT_EQ(nameCheckOf(rowOf(11, 1, 0)), 11);
  EXPECT_TRUE(nameUnchecked(rowOf(2, 0, 0)));
  EXPECT_FALSE(nameUnchecked(rowOf(1, 0, 0)));
  EXPECT_FALSE(nameUnchecked(rowOf(2, 0, 0, 1)));
  EXPECT_FALSE(nameUnchecked(rowOf(2, 0, 0, 0, 0, "dev:x")));
  EXPECT_TRUE(nameAsks(rowOf(1, 1, 0)));
  EXPECT_TRUE(nameAsks(rowOf(9, 1, 0)));
  EXPECT_FALSE(nameAsks(rowOf(1, 0, 0)));  // a request is not asked about
  EXPECT_FALSE(nameAsks(rowOf(1, 1, 0, 1)));
  EXPECT_FALSE(nameAsks(rowOf(2, 1, 0)));
}

class NamesTest : public GateTest {
 protected:
  Names make() {
    return Names(sessionOf(), router, [this] { return decoy; });
  }
  std::shared_ptr<GateNameRouter> router = std::make_shared<GateNameRouter>();
  bool decoy = false;
};

TEST_F(NamesTest, ALiveGroupSeatKeepsTheNameAndAnEndedOneLetsItAsk) {
  put(everyday, {.id = "p1", .xpub = std::string(64, 'a'), .accepted = 1, .nameCheck = 3});
  sql(everyday, "INSERT INTO groups (group_id, name, created_at) VALUES ('g1', 'G', 1)");
  sql(everyday, "INSERT INTO group_members (group_id, wrem_id, joined_at) VALUES ('g1', 'p1', 1)");
  Names names = make();
  auto row = run(everyday->getContact("p1"));
  ASSERT_TRUE(row);
  EXPECT_TRUE(run(names.seated("p1")));
  EXPECT_EQ(run(names.nameHold("p1", row)), NameHold::kept);

  sql(everyday, "UPDATE groups SET ended_at = 5 WHERE group_id = 'g1'");
  EXPECT_FALSE(run(names.seated("p1")));
  EXPECT_EQ(run(names.nameHold("p1", row)), NameHold::ask);

  // A room key seats the name as well, in the open vault too.
  openVault();
  sql(vault, "INSERT INTO room_keys (group_id, member) VALUES ('r1', 'p1')");
  EXPECT_TRUE(run(names.seated("p1")));
  EXPECT_EQ(run(names.nameHold("p1", row)), NameHold::kept);
}

TEST_F(NamesTest, TheDecoyAndTheRouterKeepTheNameAndAFreeNameIsFreeOnlyWithoutThem) {
  db::Row deleted = rowOf(3, 0, 1, 0, 0, "p2");
  Names names = make();
  EXPECT_EQ(run(names.nameHold("p2", deleted)), NameHold::free);
  EXPECT_TRUE(run(names.nameFree("p2", deleted)));
  EXPECT_FALSE(run(names.nameFree("p2", rowOf(3, 0, 0, 0, 0, "p2"))));  // ask is not free

  router->kept.insert("p2");
  EXPECT_EQ(run(names.nameHold("p2", deleted)), NameHold::kept);
  EXPECT_FALSE(run(names.nameFree("p2", deleted)));

  router->kept.clear();
  decoy = true;
  EXPECT_EQ(run(names.nameHold("p2", deleted)), NameHold::kept);
}

TEST_F(NamesTest, AHiddenChatsTombWhileTheVaultIsShutAndItsLiftingAtTheNextOpen) {
  // The tomb lives in the vault database and as the router's mark.
  openVault();
  sql(vault, "INSERT INTO name_tombs (name, at) VALUES ('h1', 1)");
  shutVault();
  router->tombMarks.insert("h1");
  router->liveTombs.insert("h1");
  Names names = make();

  // Adding someone reads only the everyday database while the vault is shut;
  // an arrival is a stranger's by the router's mark.
  EXPECT_FALSE(run(names.tombed("h1")));
  EXPECT_TRUE(run(names.tombedArriving("h1")));

  // Lifting it while shut clears the mark at once and queues the vault's tomb.
  run(names.untomb("h1"));
  EXPECT_EQ(router->cleared, std::vector<std::string>{"h1"});
  EXPECT_EQ(router->gone, std::set<std::string>{"h1"});
  EXPECT_FALSE(run(names.tombedArriving("h1")));
  EXPECT_TRUE(run(vault->tombed("h1")));  // gone at the next open, by the queue

  // At the next open: the queued seat and tomb reach the vault database and
  // the router's marks are read from what it holds then.
  put(vault, {.id = "s1", .xpub = std::string(64, 'a')});
  sql(vault, "INSERT INTO groups (group_id, name, created_at) VALUES ('g1', 'G', 1)");
  sql(vault, "INSERT INTO group_members (group_id, wrem_id, joined_at) VALUES ('g1', 's1', 1)");
  sql(vault, "INSERT INTO name_tombs (name, at) VALUES ('h2', 1)");
  sql(vault, "INSERT INTO blocked_keys (x, at) VALUES (?, 1)", db::Args{std::string(64, 'f')});
  router->seats = {{"s1", std::string(64, 'a')}};
  openVault();
  run(names.marksAtOpen(vault));
  EXPECT_FALSE(run(vault->tombed("h1")));
  EXPECT_TRUE(router->gone.empty());
  EXPECT_TRUE(router->seats.empty());
  EXPECT_FALSE(run(names.seated("s1")));
  EXPECT_EQ(router->remarkedTombs, std::vector<std::string>{"h2"});
  EXPECT_EQ(router->remarkedKeys, std::vector<std::string>{std::string(64, 'f')});

  // A step that fails is logged and the others still run.
  router->remarkFails = true;
  router->gone.insert("h2");
  run(names.marksAtOpen(vault));
  EXPECT_TRUE(sawNote("vault: marks not read ("));
  EXPECT_FALSE(run(vault->tombed("h2")));
}

TEST_F(NamesTest, TombsOfTheOpenDatabasesAndTheirLifting) {
  sql(everyday, "INSERT INTO name_tombs (name, at) VALUES ('t1', 1)");
  Names names = make();
  EXPECT_TRUE(run(names.tombed("t1")));
  EXPECT_TRUE(run(names.tombedArriving("t1")));
  EXPECT_FALSE(run(names.tombed("t2")));

  openVault();
  sql(vault, "INSERT INTO name_tombs (name, at) VALUES ('t2', 1)");
  EXPECT_TRUE(run(names.tombed("t2")));
  // With the vault open a live mark alone tombs the name.
  router->liveTombs.insert("t3");
  EXPECT_TRUE(run(names.tombed("t3")));

  run(names.untomb("t1"));
  run(names.untomb("t2"));
  run(names.untomb("t3"));
  EXPECT_FALSE(run(names.tombed("t1")));
  EXPECT_FALSE(run(names.tombed("t2")));
  EXPECT_FALSE(run(names.tombed("t3")));
  EXPECT_EQ(router->cleared, std::vector<std::string>{"t3"});
  EXPECT_TRUE(router->gone.empty());  // nothing queued while the vault is open

  // The shut-vault lifting does nothing while the vault is open or in the decoy.
  router->liveTombs.insert("t4");
  run(names.untombShut("t4"));
  shutVault();
  decoy = true;
  run(names.untombShut("t4"));
  EXPECT_TRUE(router->gone.empty());
}

}  // namespace
}  // namespace velmo::contacts::test

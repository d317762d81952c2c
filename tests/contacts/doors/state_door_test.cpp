// The application state's doors over container databases: the peer →
// identity map loaded at the start of listening and corrected on every seal,
// the shortcut of an account with one identity, and the door of a frame
// under another identity.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>

#include "app/db/door_rows.h"
#include "app/door.h"
#include "signal/identity_rows.h"
#include "signal/entry.h"
#include "runtime/encoding.h"
#include "tests/signal/signal_fixture.h"

namespace velmo::app {
namespace {

using db::test::errorOf;
using db::test::run;
using signal::Bytes;

// The application state, core and stores as the doors read them.
class StubDoorNeeds final : public DoorNeeds {
 public:
  std::optional<db::Db> everyday, vault;
  std::string mainXPub = rt::toHex(Bytes(32, 0x11));
  std::map<int, std::string> xPubs;  // identities that open, and their keys
  std::string fcAnswer = std::string(64, 'f');
  std::optional<std::int64_t> loadedCounter;
  std::optional<std::string> storedCounter;
  std::vector<std::int64_t> fcAsked;
  std::vector<int> opened;
  std::vector<std::string> logged;
  bool anyStore = false;

  Task<std::optional<db::Db>> everydayDb() override { return rt::ready(std::optional<db::Db>(everyday)); }
  Task<std::optional<db::Db>> openVault() override { return rt::ready(std::optional<db::Db>(vault)); }
  std::string xPub() override { return mainXPub; }
  std::string edPub() override { return rt::toHex(Bytes(32, 0x22)); }
  std::string ownId() override { return "alice-account-0001"; }
  std::string onion() override { return "aliceonionaddressxyz.onion"; }
  std::optional<std::string> handle() override { return std::nullopt; }
  std::optional<std::int64_t> avatar() override { return 4; }
  std::optional<std::int64_t> fcCounterLoaded() override { return loadedCounter; }
  Task<std::optional<std::string>> readFcCounter() override { return rt::ready(std::optional<std::string>(storedCounter)); }
  Task<std::string> firstContactPk(std::int64_t counter) override {
    fcAsked.push_back(counter);
    return rt::ready(std::string(fcAnswer));
  }
  Task<std::string> openIdentity(int n) override {
    opened.push_back(n);
    auto it = xPubs.find(n);
    if (it == xPubs.end()) return rt::failedWith<std::string>(std::runtime_error("no such identity"));
    anyStore = true;
    return rt::ready(std::string(it->second));
  }
  bool storesOpened() override { return anyStore; }
  void log(const std::string& line) override { logged.push_back(line); }
};

class StateDoors : public signal::test::SignalTest {
 protected:
  void SetUp() override {
    SignalTest::SetUp();
    needs->everyday = smallDb("everyday.db");
    door = std::make_unique<StateDoor>(needs);
  }
  db::Db vaultDb() {
    if (!needs->vault) needs->vault = smallDb("vault.db");
    return *needs->vault;
  }
  void contact(db::Db db, const std::string& peer, std::int64_t ident) {
    run(db->execute("INSERT INTO contacts (wrem_id, ident) VALUES (?, ?)", db::Args{db::Value(peer), db::Value(ident)}));
  }
  void identityRow(std::int64_t id, std::optional<std::int64_t> photo) {
    run((*needs->everyday)
            ->execute("INSERT INTO identities (id, kind, x_priv, reg_id, created_at, photo) VALUES (?, ?, ?, 1, 0, ?)",
                      db::Args{db::Value(id), db::Value(std::string(id == 0 ? "face" : "door")),
                               db::Value(std::string(64, 'e')),
                               photo ? db::Value(*photo) : db::Value(nullptr)}));
  }
  std::shared_ptr<StubDoorNeeds> needs = std::make_shared<StubDoorNeeds>();
  std::unique_ptr<StateDoor> door;
};

TEST_F(StateDoors, OneIdentityReturnsEveryFrameUnchangedAndNeverAsksForFirstContactKeys) {
  contact(*needs->everyday, "bob", 0);
  const std::string frame = R"(wrem/1:{"h":"alice-account-0001","m":"hi"})";
  for (const char* peer : {"bob", "nobody"}) {
    auto [n, out] = run(door->doorFor(peer, frame));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(out, frame);
  }
  EXPECT_TRUE(needs->fcAsked.empty());
  EXPECT_TRUE(needs->opened.empty());
}

TEST_F(StateDoors, LoadingReadsBothDatabasesOpensEachIdentityOnceAndLogsWhatFails) {
  needs->xPubs[2] = std::string(64, '2');
  contact(*needs->everyday, "bob", 2);
  contact(*needs->everyday, "carol", 3);
  contact(*needs->everyday, "dave", 0);
  contact(vaultDb(), "erin", 2);
  contact(vaultDb(), "carol", 2);  // the vault's row is read last
  run(door->loadIdents());
  EXPECT_EQ(door->idents(), (std::map<std::string, int>{{"bob", 2}, {"carol", 2}, {"erin", 2}}));
  EXPECT_EQ(needs->opened, (std::vector<int>{2}));
  EXPECT_EQ(door->identOfPeer("dave"), 0);
  EXPECT_EQ(door->identOfPeer("erin"), 2);

  // A database that cannot be read is skipped; an identity that does not open is logged.
  run((*needs->vault)->execute("DROP TABLE contacts"));
  run(door->loadIdents());
  EXPECT_EQ(door->idents(), (std::map<std::string, int>{{"bob", 2}, {"carol", 3}}));
  ASSERT_EQ(needs->logged.size(), 2u);
  EXPECT_EQ(needs->logged[0].rfind("door: identities not read (", 0), 0u) << needs->logged[0];
  EXPECT_EQ(needs->logged[1].rfind("door: identity 3 not opened (", 0), 0u) << needs->logged[1];
}

TEST_F(StateDoors, TheServingIdentityIsCorrectedOnEverySealAndTwoIdentitiesAreRefused) {
  contact(*needs->everyday, "bob", 2);
  contact(vaultDb(), "bob", 2);
  EXPECT_EQ(run(door->identForSeal("bob")), 2);
  EXPECT_EQ(door->identOfPeer("bob"), 2);

  run((*needs->vault)->execute("UPDATE contacts SET ident = 5"));
  EXPECT_EQ(errorOf(door->identForSeal("bob")), "OtherIdentity: two identities");
  EXPECT_EQ(errorOf(door->doorFor("bob", "wrem/1:{}")), "OtherIdentity: two identities");

  run((*needs->everyday)->execute("DELETE FROM contacts"));
  run((*needs->vault)->execute("UPDATE contacts SET ident = 0"));
  EXPECT_EQ(run(door->identForSeal("bob")), 0);
  EXPECT_EQ(door->identOfPeer("bob"), 0);
  EXPECT_TRUE(door->idents().empty());
}

TEST_F(StateDoors, UnderAnotherIdentityTheFrameShowsOnlyThatIdentity) {
  const std::string x2 = rt::toHex(Bytes(32, 0x33));
  needs->xPubs[2] = x2;
  needs->storedCounter = "7";
  identityRow(0, std::nullopt);
  identityRow(2, 9);
  contact(*needs->everyday, "bob", 2);
  const std::string frame = R"(wrem/1:{"h":"alice-account-0001","e":")" + rt::toHex(Bytes(32, 0x22)) +
                            R"(","o":"aliceonionaddressxyz.onion","x":")" + needs->mainXPub + R"(","m":"hi"})";
  auto [n, out] = run(door->doorFor("bob", frame));
  EXPECT_EQ(n, 2);
  EXPECT_EQ(out, R"(wrem/1:{"x":")" + x2 + R"(","m":"hi","av":9})");
  EXPECT_EQ(needs->fcAsked, (std::vector<std::int64_t>{7}));

  // Identity 0's first-contact key is one of its marks.
  EXPECT_EQ(errorOf(door->doorFor("bob", R"(wrem/1:{"k":")" + needs->fcAnswer + R"("})")),
            "OtherIdentity: identity 0");
  // The loaded counter wins over the stored one; no key, no door.
  needs->loadedCounter = 12;
  needs->fcAnswer = "error: no key";
  EXPECT_EQ(errorOf(door->doorFor("bob", frame)), "OtherIdentity: first-contact key unread");
  EXPECT_EQ(needs->fcAsked.back(), 12);
  // Identity 0 itself is scanned for identity 2 once another store is open.
  needs->fcAnswer = std::string(64, 'f');
  contact(*needs->everyday, "carol", 0);
  EXPECT_EQ(errorOf(door->doorFor("carol", R"(wrem/1:{"k":")" + x2 + R"("})")), "OtherIdentity: identity 2");
}

TEST_F(StateDoors, TheMainFaceIsAddedWhenNoRowHoldsIt) {
  needs->xPubs[2] = rt::toHex(Bytes(32, 0x33));
  identityRow(2, std::nullopt);
  contact(*needs->everyday, "bob", 2);
  EXPECT_EQ(errorOf(door->doorFor("bob", R"(wrem/1:{"k":"alice-account-0001"})")), "");  // swapped, not leaked
  EXPECT_EQ(errorOf(door->doorFor("bob", R"(wrem/1:{"k":"see alice-account-0001"})")), "OtherIdentity: identity 0");
}

}  // namespace
}  // namespace velmo::app

namespace velmo::app {
namespace {

// The core refusing an identity's key: noted, and the store still opens, once.
struct RefusingDoorIdentities final : signal::IdentityStore {
  db::Db everyday;
  int puts = 0;
  Task<int> identOfPeer(const std::string&) override { return rt::ready(0); }
  Task<std::optional<db::Db>> everydayDb() override { return rt::ready(std::optional<db::Db>(everyday)); }
  Task<std::string> identityPut(int, const signal::Secret&) override {
    ++puts;
    return rt::failedWith<std::string>(std::runtime_error("core down"));
  }
};

TEST_F(StateDoors, AnIdentityTheCoreRefusesStillOpensAndTheRefusalIsNoted) {
  auto identities = std::make_shared<RefusingDoorIdentities>();
  identities->everyday = *needs->everyday;
  signalPorts.identities = identities;
  signal::bindPorts(signalPorts);
  const signal::Secret priv = rt::randomSecret(32);
  run((*needs->everyday)
          ->execute("INSERT INTO identities (id, kind, x_priv, reg_id, created_at) VALUES (9, 'door', ?, 7, 0)",
                    db::Args{db::Value(db::Blob(priv.data(), priv.data() + priv.size()))}));
  signal::SignalSession* store = run(signal::signalOfIdent(9));
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->ident(), 9);
  EXPECT_EQ(run(signal::signalOfIdent(9)), store);
  EXPECT_EQ(identities->puts, 1);
  EXPECT_NE(std::find_if(notes_.begin(), notes_.end(),
                         [](const std::string& l) { return l.rfind("door: identity 9 not in the engine (", 0) == 0; }),
            notes_.end());
  signal::identStores().erase(9);
}

// A restore retires the "pool" identities: only the row named is stamped, and
// the rows read back show it retired.
TEST_F(StateDoors, RetiringAnIdentityStampsOnlyItsRow) {
  identityRow(0, std::nullopt);
  identityRow(3, std::nullopt);
  identityRow(5, std::nullopt);
  run(db::retireIdentity(**needs->everyday, 3, 1'700'000'000'000));
  run(db::retireIdentity(**needs->everyday, 42, 1'700'000'000'001));  // no such row: nothing changes
  std::map<std::int64_t, std::optional<std::int64_t>> retired;
  for (const auto& r : run(signal::identityRows(**needs->everyday))) retired[r.id] = r.retiredAt;
  EXPECT_EQ(retired, (std::map<std::int64_t, std::optional<std::int64_t>>{
                         {0, std::nullopt}, {3, 1'700'000'000'000}, {5, std::nullopt}}));
}

}  // namespace
}  // namespace velmo::app

// First contact's neighbours as the application serves them: which database
// each route and read goes to, the vouch and back-pair readings, the claimed
// id's holds, the other-key finding, the acknowledgement's envelope, the
// core's counter and what counts as a full shelf.
#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

#include "app/contacts_wire_first.h"
#include "app/db/session.h"
#include "app/db/wrem_db.h"
#include "messaging/wire/envelope.h"
#include "signal/entry.h"
#include "tests/app/db/db_fixture.h"

namespace velmo::app {
namespace {

using db::test::run;
using messaging::RouteTo;

TEST(FirstWireMappings, TheCoresCounterIsAThirtyTwoBitNumberOrNone) {
  struct Case {
    std::int64_t counter;
    std::optional<std::int32_t> core;
  };
  const std::int64_t top = std::numeric_limits<std::int32_t>::max();
  for (const Case& c : {Case{0, 0}, Case{7, 7}, Case{top, static_cast<std::int32_t>(top)}, Case{top + 1, std::nullopt},
                        Case{-1, std::nullopt}}) {
    EXPECT_EQ(coreCounterOf(c.counter), c.core) << c.counter;
  }
}

TEST(FirstWireMappings, TheAcknowledgementCarriesNothingButTheSenderBlock) {
  messaging::SenderInfo me;
  me.wremId = "me-id";
  me.edPub = std::string(64, 'e');
  me.onion = "me.onion";
  me.xPub = std::string(64, 'x');
  const std::string wire = acceptAckEnvelope(me);
  const messaging::UnwrappedMessage m = messaging::unwrapMessage(wire);
  EXPECT_EQ(m.text, "");
  EXPECT_FALSE(m.msgUid.has_value());
  EXPECT_TRUE(m.playsOpus);
  EXPECT_EQ(m.senderWremId, "me-id");
  EXPECT_EQ(m.senderEdPub, std::string(64, 'e'));
  EXPECT_EQ(m.senderOnion, "me.onion");
  EXPECT_EQ(m.senderXPub, std::string(64, 'x'));
}

TEST(FirstWireMappings, OnlyTheArrivalShelfBeingFullIsAFullShelf) {
  auto shelf = stateShelfNeeds();
  EXPECT_TRUE(shelf->shelfFull(std::make_exception_ptr(signal::ShelfFull("full"))));
  EXPECT_FALSE(shelf->shelfFull(std::make_exception_ptr(std::runtime_error("ShelfFull"))));
  EXPECT_FALSE(shelf->shelfFull(nullptr));
}

class FirstWireDbTest : public db::test::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // Raw-keyed databases stand for the everyday one and the open vault's.
    everyday = freshDb(db::WremContainer::vault());
    vault = freshDb(db::WremContainer::decoyVault(), 'b');
    db::setCurrentSession(db::Session::plain(everyday));
  }
  void TearDown() override {
    db::setCurrentSession(nullptr);
    DbTest::TearDown();
  }
  void withVault() { db::setCurrentSession(run(db::Session::withVault(everyday, vault))); }
  void sql(const std::shared_ptr<db::WremDb>& d, const std::string& text, db::Args args) {
    auto h = run(d->open());
    run(h->execute(text, args));
  }
  std::shared_ptr<db::WremDb> everyday;
  std::shared_ptr<db::WremDb> vault;
};

TEST_F(FirstWireDbTest, EachRouteFilesIntoItsDatabase) {
  enum class Into { none, everyday, vault };
  struct Case {
    RouteTo route;
    bool vaultOpen;
    Into into;
  };
  for (const Case& c : {Case{RouteTo::everyday, false, Into::everyday}, Case{RouteTo::vault, false, Into::none},
                        Case{RouteTo::vault, true, Into::vault}, Case{RouteTo::everyday, true, Into::everyday},
                        Case{RouteTo::dropped, true, Into::none}, Case{RouteTo::sealed, true, Into::none}}) {
    SCOPED_TRACE(static_cast<int>(c.route));
    SCOPED_TRACE(c.vaultOpen);
    db::setCurrentSession(c.vaultOpen ? run(db::Session::withVault(everyday, vault)) : db::Session::plain(everyday));
    const std::shared_ptr<db::WremDb> want =
        c.into == Into::everyday ? everyday : (c.into == Into::vault ? vault : nullptr);
    EXPECT_EQ(routeDbOf(db::currentSession(), c.route), want);
    EXPECT_EQ(stateBackPairNeeds()->dbOf(c.route), want);
  }
  EXPECT_EQ(routeDbOf(nullptr, RouteTo::everyday), nullptr);
}

TEST_F(FirstWireDbTest, AKeyIsSweptOnlyWhenBackPairedOrVouchedForByAnAcceptedContact) {
  auto keys = stateFirstKeyNeeds();
  run(everyday->upsertContact("peer", "p.onion", std::string(64, 'a'), 0));
  run(everyday->upsertContact("voucher", "v.onion", std::string(64, 'b'), 1));
  EXPECT_FALSE(run(keys->backPairedOrVouched("peer")));
  run(everyday->addVouch("peer", "voucher", std::nullopt, 1));
  EXPECT_TRUE(run(keys->backPairedOrVouched("peer")));
  // A voucher blocked since counts for nothing.
  run(everyday->setBlocked("voucher", true));
  EXPECT_FALSE(run(keys->backPairedOrVouched("peer")));
  EXPECT_FALSE(run(keys->backPaired("peer")));
  run(everyday->markBackPaired("peer"));
  EXPECT_TRUE(run(keys->backPaired("peer")));
  EXPECT_TRUE(run(keys->backPairedOrVouched("peer")));
}

TEST_F(FirstWireDbTest, AClaimedIdIsHeldByARowOrATombInTheEverydayOrTheGivenDatabase) {
  auto pair = stateBackPairNeeds();
  run(everyday->upsertContact("row-here", "o", std::string(64, 'c'), 1));
  sql(everyday, "INSERT INTO name_tombs (name, at) VALUES (?, 1)", {std::string("tomb-here")});
  sql(vault, "INSERT INTO name_tombs (name, at) VALUES (?, 1)", {std::string("tomb-vault")});
  struct Case {
    const char* claimed;
    bool inEveryday;  // asked with the everyday database
    bool inVault;     // asked with the vault's
  };
  for (const Case& c : {Case{"row-here", true, true}, Case{"tomb-here", true, true}, Case{"tomb-vault", false, true},
                        Case{"nobody", false, false}}) {
    SCOPED_TRACE(c.claimed);
    EXPECT_EQ(run(pair->saidHeldHere(c.claimed, everyday)), c.inEveryday);
    EXPECT_EQ(run(pair->saidHeldHere(c.claimed, vault)), c.inVault);
  }
}

TEST_F(FirstWireDbTest, FilingReadsAndWritesTheRowsOfTheDatabaseItIsGiven) {
  auto pair = stateBackPairNeeds();
  // A new sender becomes a request; an accepted contact stays accepted.
  run(pair->upsertRequest(vault, "new", "n.onion", std::string(64, 'd')));
  EXPECT_TRUE(run(pair->hasContact(vault, "new")));
  EXPECT_FALSE(run(pair->hasContact(everyday, "new")));
  EXPECT_FALSE(run(pair->isAccepted(vault, "new")));
  run(everyday->upsertContact("known", "k.onion", std::string(64, 'e'), 1));
  run(pair->upsertRequest(everyday, "known", "k.onion", std::string(64, 'e')));
  EXPECT_TRUE(run(pair->isAccepted(everyday, "known")));

  // The other-key finding names the claimed id, as its headline and its one line.
  run(pair->noteOtherKey(vault, "new", "claimed-id"));
  std::optional<db::Row> shield = run(vault->shieldFor("new"));
  ASSERT_TRUE(shield.has_value());
  const std::string hit = R"({"code":"other_key","who":"claimed-id"})";
  EXPECT_EQ((*shield)["headline"].text(), hit);
  EXPECT_EQ(nlohmann::json::parse((*shield)["lines"].text()), nlohmann::json::array({hit}));
  EXPECT_FALSE(run(everyday->shieldFor("new")).has_value());

  // A message is found in its database only.
  EXPECT_FALSE(run(pair->hasMessage(everyday, "known", "u-1")));
  run(everyday->saveMessage("known", "in", "hello", std::string("u-1"), std::nullopt, db::SaveMessage{}));
  EXPECT_TRUE(run(pair->hasMessage(everyday, "known", "u-1")));
  EXPECT_FALSE(run(pair->hasMessage(vault, "known", "u-1")));
}

TEST_F(FirstWireDbTest, TheEverydayBlockIsReadInTheEverydayDatabaseOnly) {
  auto guards = stateFirstGuards();
  const std::string key(64, 'f');
  sql(vault, "INSERT INTO blocked_keys (x, at) VALUES (?, 1)", {key});
  withVault();
  EXPECT_FALSE(run(guards->keyBlockedEveryday(key)));
  sql(everyday, "INSERT INTO blocked_keys (x, at) VALUES (?, 1)", {key});
  EXPECT_TRUE(run(guards->keyBlockedEveryday(key)));
}

}  // namespace
}  // namespace velmo::app

// Back-pairing: a message filed twice is dropped with its receipt sent again, a
// stranger without its proof of work leaves nothing behind, a failed filing
// keeps what was opened (unless the opened copies were dropped meanwhile), and
// a wire already in hand is refused.
#include <gtest/gtest.h>

#include "contacts/first_contact.h"
#include "messaging/wire/envelope.h"
#include "runtime/encoding.h"
#include "tests/app/db/db_fixture.h"
#include "vault/ports.h"

namespace velmo::contacts {
namespace {

using db::test::run;

const std::string kPairX(64, 'a');

// Opens every wire as the same sender, counting the openings.
class PairFakeStore final : public FirstSignalStore {
 public:
  int decrypts = 0;
  std::string plain;
  std::optional<rt::Completer<void>> gate;  // while set, decryption waits on it
  Task<bool> onInviteKeys(std::string) override { return rt::ready(false); }
  Task<void> clearPlaceholder(bool) override { return rt::ready(); }
  Task<std::optional<std::string>> decryptAsPlaceholder(std::string) override {
    ++decrypts;
    if (gate) return waitThen(gate->task(), plain);
    return rt::ready(std::optional<std::string>(plain));
  }
  static Task<std::optional<std::string>> waitThen(Task<void> t, std::string p) {
    co_await t;
    co_return p;
  }
  Task<std::optional<Bytes>> placeholderIdentity() override { return rt::ready(identityOfXPub(kPairX)); }
  Task<void> keepOpenedSession(std::string, std::optional<SeededPair>) override { return rt::ready(); }
  Task<std::optional<Bytes>> boundIdentity(std::string) override { return rt::ready(std::optional<Bytes>()); }
  std::string idFromEdPub(const std::string&) override { return "sender"; }
  Task<std::string> pairSeed(int, std::string, std::string) override { return rt::ready(std::string("ok")); }
};

class PairFakeGuards final : public FirstGuards {
 public:
  Task<void> spendOpenedInvite(AtInvite) override { return rt::ready(); }
  std::optional<Bytes> inviteOpenerSeed(const UnwrappedMessage&, const Bytes&, const std::string&) override {
    return std::nullopt;
  }
  bool devCardClaim(const std::string&, const std::optional<std::string>&) override { return false; }
  Task<bool> keyBlockedHere(std::string) override { return rt::ready(false); }
  Task<bool> keyBlockedEveryday(std::string) override { return rt::ready(false); }
  Task<bool> nameFree(std::string) override { return rt::ready(false); }
  Task<void> releaseName(std::string) override { return rt::ready(); }
  Task<bool> tombedArriving(std::string) override { return rt::ready(false); }
};

// The messaging side, in memory.
class PairFakeNeeds final : public BackPairNeeds {
 public:
  DbPtr day = std::make_shared<db::WremDb>(db::WremContainer::vault());
  std::set<std::string> messages;  // uids filed
  std::set<std::string> contacts;
  std::set<std::string> accepted;
  std::map<std::string, std::string> keyMap;
  std::set<std::string> listening;
  std::vector<std::string> receipts;
  std::vector<std::string> droppedSessions;
  std::vector<std::string> fcForgotten;
  enum class Outcome { filed, noProof, held, fails } outcome = Outcome::filed;
  int filings = 0;

  Task<void> settled(std::string) override { return rt::ready(); }
  Task<bool> hiddenKeyDiffers(std::string, UnwrappedMessage) override { return rt::ready(false); }
  Task<std::optional<std::string>> refile(std::string) override { return rt::ready(std::optional<std::string>()); }
  RouteTo routeOf(const std::string&) override { return RouteTo::everyday; }
  DbPtr dbOf(RouteTo) override { return day; }
  Task<bool> hasMessage(DbPtr, std::string, std::string uid) override { return rt::ready(messages.count(uid) != 0); }
  Task<bool> goneFrom(DbPtr, std::string, std::string) override { return rt::ready(false); }
  Task<bool> isAccepted(DbPtr, std::string peer) override { return rt::ready(accepted.count(peer) != 0); }
  Task<void> receiptAgain(std::string, std::string uid) override {
    receipts.push_back(uid);
    return rt::ready();
  }
  Task<bool> notThem(DbPtr, std::string) override { return rt::ready(false); }
  Task<bool> keyBlockedHere(std::string) override { return rt::ready(false); }
  Task<bool> hasContact(DbPtr, std::string peer) override { return rt::ready(contacts.count(peer) != 0); }
  Task<void> upsertRequest(DbPtr, std::string peer, std::string, std::string) override {
    contacts.insert(peer);
    return rt::ready();
  }
  Task<bool> saidHeldHere(std::string, DbPtr) override { return rt::ready(false); }
  Task<void> noteOtherKey(DbPtr, std::string, std::string) override { return rt::ready(); }
  std::optional<std::string> ownerOfKey(const std::string& x) override {
    auto it = keyMap.find(x);
    if (it == keyMap.end()) return std::nullopt;
    return it->second;
  }
  void mapKey(const std::string& x, const std::string& peer) override { keyMap[x] = peer; }
  void unmapKey(const std::string& x) override { keyMap.erase(x); }
  void listen(const std::string&, const std::string& x, bool) override { listening.insert(x); }
  void unlisten(const std::string& x) override { listening.erase(x); }
  Task<RouteTo> applyIncoming(messaging::Incoming in) override {
    ++filings;
    if (outcome == Outcome::noProof) throw vault::NoProof();
    if (outcome == Outcome::held) throw vault::HeldIn(day);
    if (outcome == Outcome::fails) throw std::runtime_error("disk full");
    if (in.message.msgUid) messages.insert(*in.message.msgUid);
    return rt::ready(RouteTo::everyday);
  }
  Task<void> hold(DbPtr, std::string, std::string, UnwrappedMessage) override { return rt::ready(); }
  Task<void> dropSession(std::string peer) override {
    droppedSessions.push_back(peer);
    return rt::ready();
  }
  Task<void> forgetRequest(DbPtr, std::string peer) override {
    contacts.erase(peer);
    return rt::ready();
  }
  Task<void> refreshContacts() override { return rt::ready(); }
  void forgetPeerFc(const std::string& peer) override { fcForgotten.push_back(peer); }
  bool devCardClaim(const std::string&, const std::optional<std::string>&) override { return false; }
};

class FirstPairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = std::make_shared<PairFakeStore>();
    messaging::WrapArgs a;
    a.sender = messaging::SenderInfo{.wremId = "sender", .edPub = std::string(64, 'e'), .onion = std::nullopt,
                                     .xPub = kPairX};
    a.msgUid = "u1";
    store->plain = messaging::wrapMessage("hello", a);
    needs = std::make_shared<PairFakeNeeds>();
    opening = std::make_unique<FirstOpening>(store, std::make_shared<PairFakeGuards>(), &fails);
    pairing = std::make_unique<BackPairing>(*opening, needs, arrivals);
  }
  std::optional<BackPaired> pair(const std::string& wire) { return run(pairing->backPairFromCipher(wire, std::nullopt)); }
  std::string errorOf(const std::string& wire) {
    auto t = pairing->backPairFromCipher(wire, std::nullopt);
    return db::test::errorOf(t);
  }

  messaging::FirstFails fails;
  messaging::ArrivalState arrivals;
  std::shared_ptr<PairFakeStore> store;
  std::shared_ptr<PairFakeNeeds> needs;
  std::unique_ptr<FirstOpening> opening;
  std::unique_ptr<BackPairing> pairing;
};

TEST_F(FirstPairTest, ANewSenderBecomesARequestAndItsKeyIsListenedOn) {
  auto paired = pair("w1");
  ASSERT_TRUE(paired.has_value());
  EXPECT_EQ(paired->peer, "sender");
  EXPECT_EQ(paired->route, RouteTo::everyday);
  EXPECT_TRUE(needs->contacts.count("sender"));
  EXPECT_EQ(needs->keyMap[kPairX], "sender");
  EXPECT_TRUE(needs->listening.count(kPairX));
  EXPECT_EQ(needs->fcForgotten, std::vector<std::string>{"sender"});
}

TEST_F(FirstPairTest, ADuplicateUidIsDroppedAndItsReceiptGoesAgain) {
  struct Case {
    const char* name;
    bool accepted;
    std::size_t receipts;
  };
  for (const Case& c : {Case{"accepted", true, 1}, Case{"a request", false, 0}}) {
    SCOPED_TRACE(c.name);
    SetUp();
    ASSERT_TRUE(pair("w1").has_value());
    if (c.accepted) needs->accepted.insert("sender");
    // The same message under another wire (sent again by its sender).
    auto again = pair("w2");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->route, RouteTo::dropped);
    EXPECT_EQ(needs->filings, 1);
    EXPECT_EQ(needs->receipts.size(), c.receipts);
  }
}

TEST_F(FirstPairTest, NoProofUndoesTheRequestAndTheKeyMap) {
  struct Case {
    const char* name;
    std::optional<std::string> ownerBefore;
  };
  for (const Case& c : {Case{"key unknown before", std::nullopt}, Case{"key mapped to a peer before", "old"}}) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.ownerBefore) needs->keyMap[kPairX] = *c.ownerBefore;
    needs->outcome = PairFakeNeeds::Outcome::noProof;
    auto paired = pair("w1");
    ASSERT_TRUE(paired.has_value());
    EXPECT_EQ(paired->route, RouteTo::dropped);
    EXPECT_FALSE(needs->contacts.count("sender"));
    EXPECT_EQ(needs->droppedSessions, std::vector<std::string>{"sender"});
    EXPECT_EQ(needs->ownerOfKey(kPairX), c.ownerBefore);
    EXPECT_EQ(needs->listening.count(kPairX), c.ownerBefore ? 1u : 0u);
  }
}

TEST_F(FirstPairTest, AFailedFilingKeepsTheOpenedCopyAndTheNextTryDoesNotDecryptAgain) {
  needs->outcome = PairFakeNeeds::Outcome::fails;
  EXPECT_NE(errorOf("w1"), "");
  EXPECT_TRUE(pairing->opened().contains(wireHash("w1")));
  // The request made at the first try is remembered as new for a later no-proof undo.
  needs->outcome = PairFakeNeeds::Outcome::noProof;
  EXPECT_EQ(pair("w1")->route, RouteTo::dropped);
  EXPECT_EQ(store->decrypts, 1);
  EXPECT_FALSE(needs->contacts.count("sender"));
  EXPECT_FALSE(pairing->inHand(wireHash("w1")));
}

TEST_F(FirstPairTest, CopiesDroppedMeanwhileAreNotPutBack) {
  needs->outcome = PairFakeNeeds::Outcome::fails;
  store->gate = rt::Completer<void>();
  auto t = pairing->backPairFromCipher("w1", std::nullopt);
  // The receive side drops its opened copies while the wire is in hand.
  arrivals.openedGen += 1;
  pairing->dropOpened();
  store->gate->complete();
  EXPECT_NE(db::test::errorOf(t), "");
  EXPECT_FALSE(pairing->opened().contains(wireHash("w1")));
}

TEST_F(FirstPairTest, AWireInHandIsRefusedFast) {
  store->gate = rt::Completer<void>();
  auto first = pairing->backPairFromCipher("w1", std::nullopt);
  EXPECT_EQ(errorOf("w1"), "back-pair: a copy in hand");
  store->gate->complete();
  EXPECT_TRUE(run(first).has_value());
  EXPECT_FALSE(pairing->inHand(wireHash("w1")));
}

}  // namespace
}  // namespace velmo::contacts

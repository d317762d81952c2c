// Opening first-contact messages: the refusal table, the order of the checks
// (the envelope's shape before any seed is read), the choice of id, and the
// placeholder left empty on every way out.
#include <gtest/gtest.h>

#include "contacts/first_contact.h"
#include "messaging/wire/envelope.h"
#include "messaging/wire/pow.h"
#include "runtime/encoding.h"
#include "tests/app/db/db_fixture.h"

namespace velmo::contacts {
namespace {

using db::test::run;

const std::string kXPub(64, 'a');
const std::string kEdPub(64, 'e');

Bytes keyOf(const std::string& xHex) { return *identityOfXPub(xHex); }

// A Signal store with one placeholder slot: what opening leaves behind is what the slot holds.
class OpenFakeStore final : public FirstSignalStore {
 public:
  bool inviteKeys = false;
  std::optional<std::string> plain;        // what decryption gives
  std::optional<Bytes> sessionKey;         // the identity the session carries
  std::map<std::string, Bytes> bound;      // id → key bound to it
  bool placeholderHeld = false;
  bool placeholderIdentityHeld = false;
  bool decrypted = false;
  int decrypts = 0;
  std::optional<rt::Completer<void>> gate;  // while set, decryption waits on it
  std::vector<std::pair<std::string, std::optional<SeededPair>>> kept;
  std::vector<std::string> seeds;

  Task<bool> onInviteKeys(std::string) override { return rt::ready(inviteKeys); }
  Task<void> clearPlaceholder(bool identityToo) override {
    placeholderHeld = false;
    if (identityToo) placeholderIdentityHeld = false;
    return rt::ready();
  }
  Task<std::optional<std::string>> decryptAsPlaceholder(std::string) override {
    decrypted = true;
    ++decrypts;
    // A second opening beside the first would find the placeholder taken.
    if (placeholderHeld) throw std::logic_error("the placeholder is in use");
    if (plain) {
      placeholderHeld = true;
      placeholderIdentityHeld = true;
    }
    if (gate) return waitThen(gate->task(), plain);
    return rt::ready(plain);
  }
  static Task<std::optional<std::string>> waitThen(Task<void> t, std::optional<std::string> p) {
    co_await t;
    co_return p;
  }
  Task<std::optional<Bytes>> placeholderIdentity() override { return rt::ready(sessionKey); }
  Task<void> keepOpenedSession(std::string id, std::optional<SeededPair> seed) override {
    kept.emplace_back(id, seed);
    return rt::ready();
  }
  Task<std::optional<Bytes>> boundIdentity(std::string id) override {
    auto it = bound.find(id);
    return rt::ready(it == bound.end() ? std::optional<Bytes>() : std::optional<Bytes>(it->second));
  }
  std::string idFromEdPub(const std::string& edPubHex) override { return "id-of-" + edPubHex.substr(0, 4); }
  // The core's answer to a pair seed; a failed task while seedFails.
  std::string seedAnswer = "ok";
  bool seedFails = false;
  Task<std::string> pairSeed(int, std::string keyHex, std::string seedHex) override {
    seeds.push_back(keyHex + "/" + seedHex);
    if (seedFails) return rt::failedWith<std::string>(std::runtime_error("core gone"));
    return rt::ready(seedAnswer);
  }
};

class OpenFakeGuards final : public FirstGuards {
 public:
  bool devClaim = false;
  bool blockedHere = false;
  bool blockedEveryday = false;
  bool free = false;
  bool tombed = false;
  std::optional<Bytes> seed;
  int seedAsked = 0;
  int spent = 0;
  std::vector<std::string> released;

  Task<void> spendOpenedInvite(AtInvite) override {
    ++spent;
    return rt::ready();
  }
  std::optional<Bytes> inviteOpenerSeed(const UnwrappedMessage&, const Bytes&, const std::string&) override {
    ++seedAsked;
    return seed;
  }
  bool devCardClaim(const std::string&, const std::optional<std::string>&) override { return devClaim; }
  Task<bool> keyBlockedHere(std::string) override { return rt::ready(blockedHere); }
  Task<bool> keyBlockedEveryday(std::string) override { return rt::ready(blockedEveryday); }
  Task<bool> nameFree(std::string) override { return rt::ready(free); }
  Task<void> releaseName(std::string id) override {
    released.push_back(id);
    return rt::ready();
  }
  Task<bool> tombedArriving(std::string) override { return rt::ready(tombed); }
};

std::string envelope(std::optional<std::string> id, std::optional<std::string> ed, std::optional<std::string> x,
                     std::optional<std::int64_t> nonce = std::nullopt, const std::string& text = "hi") {
  messaging::WrapArgs a;
  a.sender = messaging::SenderInfo{.wremId = id, .edPub = ed, .onion = std::nullopt, .xPub = x};
  a.powNonce = nonce;
  a.msgUid = "u1";
  return messaging::wrapMessage(text, a);
}

class FirstOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = std::make_shared<OpenFakeStore>();
    guards = std::make_shared<OpenFakeGuards>();
    store->plain = envelope("id-of-eeee", kEdPub, kXPub);
    store->sessionKey = keyOf(kXPub);
    fails = std::make_unique<messaging::FirstFails>();
    opening = std::make_unique<FirstOpening>(store, guards, fails.get());
  }
  // The refusal's reason, or "" when none was thrown.
  std::string refusalOf(std::optional<AtInvite> arrival = std::nullopt) {
    auto t = opening->openFirst("d2lyZQ==", arrival);
    rt::pumpUntil([&] { return t.done(); }, std::chrono::seconds(5));
    if (!t.failed()) return "";
    try {
      std::rethrow_exception(t.error());
    } catch (const FirstRefused& r) {
      return r.reason;
    } catch (...) {
      return "other";
    }
  }
  std::shared_ptr<OpenFakeStore> store;
  std::shared_ptr<OpenFakeGuards> guards;
  std::unique_ptr<messaging::FirstFails> fails;
  std::unique_ptr<FirstOpening> opening;
};

TEST_F(FirstOpenTest, EachRefusalLeavesNothingUnderThePlaceholder) {
  const AtInvite atInvite{0, std::string(32, 'b'), "main", "addr"};
  struct Case {
    const char* reason;
    std::function<void(OpenFakeStore&, OpenFakeGuards&)> set;
    bool withArrival;
    bool decrypts;  // decryption was reached
  };
  const std::vector<Case> cases = {
      {"invite", [](auto& s, auto&) { s.inviteKeys = true; }, false, false},
      {"shape", [](auto& s, auto&) { s.plain = envelope("id-of-eeee", std::nullopt, kXPub); }, false, true},
      {"shape", [](auto& s, auto&) { s.plain = envelope(std::nullopt, kEdPub, kXPub); }, false, true},
      {"id", [](auto& s, auto&) { s.plain = envelope("someone-else", kEdPub, kXPub); }, false, true},
      {"claim", [](auto&, auto& g) { g.devClaim = true; }, false, true},
      {"seed", [](auto&, auto& g) { g.seed.reset(); }, true, true},
      {"blocked", [](auto&, auto& g) { g.blockedHere = g.blockedEveryday = true; }, false, true},
      // Blocked only by the hidden chats: never "blocked", so the block does not show.
      {"decrypt", [](auto&, auto& g) { g.blockedHere = true; }, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    SetUp();
    c.set(*store, *guards);
    EXPECT_EQ(refusalOf(c.withArrival ? std::optional(atInvite) : std::nullopt), c.reason);
    EXPECT_EQ(store->decrypted, c.decrypts);
    EXPECT_FALSE(store->placeholderHeld);
    EXPECT_TRUE(store->kept.empty());
  }
}

TEST_F(FirstOpenTest, AnEnvelopeWithoutItsEdKeyIsRefusedBeforeAnySeedIsRead) {
  // The seed reader trusts a face signature over the envelope's Ed25519 key; with no key it would answer unchecked.
  guards->seed = Bytes(32, 7);
  store->plain = envelope("id-of-eeee", std::nullopt, kXPub);
  EXPECT_EQ(refusalOf(AtInvite{0, std::string(32, 'b'), "main", "addr"}), "shape");
  EXPECT_EQ(guards->seedAsked, 0);
}

TEST_F(FirstOpenTest, NothingOpenedIsNotedAndNotRefused) {
  struct Case {
    const char* word;
    std::function<void(OpenFakeStore&)> set;
  };
  const std::vector<Case> cases = {
      {"decrypt", [](auto& s) { s.plain.reset(); }},
      {"key", [](auto& s) { s.sessionKey.reset(); }},
      {"key", [](auto& s) { s.sessionKey = keyOf(std::string(64, 'c')); }},
      {"bound", [](auto& s) {
         s.bound["id-of-eeee"] = keyOf(std::string(64, 'd'));
         s.bound[unboundIdOf(keyOf(kXPub))] = keyOf(std::string(64, 'f'));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    SetUp();
    c.set(*store);
    auto t = opening->openFirst("d2lyZQ==", std::nullopt);
    EXPECT_FALSE(run(t).has_value());
    EXPECT_EQ(fails->summary().substr(0, std::string(c.word).size()), c.word);
    EXPECT_FALSE(store->placeholderHeld);
  }
}

TEST_F(FirstOpenTest, TheIdFollowsTheBoundKeyTheTombAndTheProofOfWork) {
  const std::string own = unboundIdOf(keyOf(kXPub));
  ASSERT_EQ(own.size(), 16u);
  std::int64_t nonce = messaging::grindPow("hi");
  struct Case {
    const char* name;
    bool boundOther, tombed, pow, free;
    std::string id;
  };
  const std::vector<Case> cases = {
      {"new sender", false, false, false, false, "id-of-eeee"},
      {"tombed name", false, true, false, false, own},
      {"bound to another key", true, false, false, false, own},
      {"proof but the name is taken", true, false, true, false, own},
      {"proof and the name is free", true, false, true, true, "id-of-eeee"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.boundOther) store->bound["id-of-eeee"] = keyOf(std::string(64, 'd'));
    guards->tombed = c.tombed;
    guards->free = c.free;
    if (c.pow) store->plain = envelope("id-of-eeee", kEdPub, kXPub, nonce);
    auto t = opening->openFirst("d2lyZQ==", std::nullopt);
    auto opened = run(t);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->wremId, c.id);
    ASSERT_EQ(store->kept.size(), 1u);
    EXPECT_EQ(store->kept[0].first, c.id);
    EXPECT_EQ(guards->released.size(), c.pow && c.free ? 1u : 0u);
    EXPECT_FALSE(store->placeholderHeld);
  }
}

TEST_F(FirstOpenTest, AnInviteOpenerStoresItsSeedWithTheSession) {
  guards->seed = Bytes(32, 9);
  auto t = opening->openFirst("d2lyZQ==", AtInvite{2, std::string(32, 'b'), "main", "addr"});
  auto opened = run(t);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(guards->spent, 1);
  ASSERT_EQ(store->kept.size(), 1u);
  ASSERT_TRUE(store->kept[0].second.has_value());
  EXPECT_EQ(store->kept[0].second->ident, 2);
  EXPECT_EQ(store->kept[0].second->keyHex, "05" + kXPub);
  ASSERT_EQ(store->seeds.size(), 1u);
  EXPECT_EQ(store->seeds[0], kXPub + "/" + rt::toHex(Bytes(32, 9)));
}

TEST_F(FirstOpenTest, ASeedTheCoreDoesNotTakeStillOpensTheMessage) {
  // The session is kept before the core is told: a refusal or a failed call is
  // only logged, and the opened message is answered (its pre-keys are gone).
  struct Case {
    const char* name;
    std::string answer;
    bool fails;
  };
  for (const Case& c : {Case{"refused", "error: no identity", false}, Case{"failed", "", true}}) {
    SCOPED_TRACE(c.name);
    store->kept.clear();
    store->seeds.clear();
    store->seedAnswer = c.answer;
    store->seedFails = c.fails;
    guards->seed = Bytes(32, 9);
    auto t = opening->openFirst("d2lyZQ==", AtInvite{2, std::string(32, 'b'), "main", "addr"});
    auto opened = run(t);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(store->kept.size(), 1u);
    EXPECT_EQ(store->seeds.size(), 1u);
    EXPECT_FALSE(store->placeholderHeld);
  }
}

TEST_F(FirstOpenTest, OpeningsRunOneAtATime) {
  store->gate = rt::Completer<void>();
  auto first = opening->openFirst("d2lyZQ==", std::nullopt);
  auto second = opening->openFirst("d2lyZQ==", std::nullopt);
  rt::pumpUntil([&] { return store->decrypts == 1; }, std::chrono::seconds(5));
  EXPECT_EQ(store->decrypts, 1);
  EXPECT_FALSE(second.done());
  store->gate->complete();
  EXPECT_TRUE(run(first).has_value());
  EXPECT_TRUE(run(second).has_value());
  EXPECT_EQ(store->decrypts, 2);
  EXPECT_FALSE(store->placeholderHeld);
}

TEST(FirstPow, TwentyZeroBitsOverTheTextAsItArrived) {
  UnwrappedMessage env;
  env.text = "hello";
  EXPECT_FALSE(firstPowHolds(env));
  env.powNonce = messaging::grindPow("hello");
  EXPECT_TRUE(firstPowHolds(env));
  // The raw text is what the proof covers, not the cleaned one.
  env.rawText = std::string("hel\u200elo");
  EXPECT_FALSE(firstPowHolds(env));
}

}  // namespace
}  // namespace velmo::contacts

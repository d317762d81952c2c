// Accepting: the order of afterAccept, two quick accepts letting each held
// row in once, the quiet container, the rows that open, fail or do not open,
// the vault's letting-in stopping when it shuts, and how a contact was added.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sodium.h>

#include "contacts/accept.h"
#include "runtime/encoding.h"
#include "tests/contacts/gate/gate_kit.h"

namespace velmo::contacts::test {
namespace {

struct GateAcceptNeeds final : AcceptNeeds {
  std::vector<std::string> calls;
  bool inQuiet = false;
  bool wiping = false;
  bool tracing = false;
  std::vector<std::string> traced;
  std::map<std::string, std::optional<std::string>> opened;  // sealed wire → text
  std::vector<std::string> filed;
  // Runs before a filing completes (a test may hold it, or throw).
  std::function<Task<void>(const std::string& text)> during;
  std::optional<rt::Completer<void>> helloGate;
  std::set<std::string> toVault;
  std::vector<DbPtr> marked;

  bool quiet() override { return inQuiet; }
  bool wipeBegun() override { return wiping; }
  Task<void> oweAck(std::string peer) override {
    calls.push_back("owe ack " + peer);
    co_return;
  }
  Task<void> ackOnAccept(std::string peer) override {
    calls.push_back("ack " + peer);
    co_return;
  }
  Task<void> answerHello(std::string peer) override {
    calls.push_back("hello " + peer);
    if (helloGate) {
      auto waiting = helloGate->task();
      co_await waiting;
    }
  }
  Task<void> subscribePeer(std::string peer) override {
    calls.push_back("subscribe " + peer);
    co_return;
  }
  Task<void> relayLeft(std::string peer, std::string what) override {
    calls.push_back("relay " + what + " " + peer);
    co_return;
  }
  Task<std::optional<std::string>> decrypt(std::string, std::string cipher) override {
    calls.push_back("decrypt " + cipher);
    auto it = opened.find(cipher);
    if (it == opened.end()) throw std::runtime_error("no session");
    co_return it->second;
  }
  Task<void> fileArrival(std::string peer, std::string text, std::int64_t at) override {
    calls.push_back("file " + text);
    if (during) {
      auto t = during(text);
      co_await t;
    }
    filed.push_back(peer + " " + text + " @" + std::to_string(at));
  }
  void bumpRevision(std::string peer) override { calls.push_back("bump " + peer); }
  Task<void> refreshContacts() override {
    calls.push_back("refresh");
    co_return;
  }
  void notifyListeners() override { calls.push_back("notify"); }
  Task<void> photoSweep() override {
    calls.push_back("photos");
    co_return;
  }
  bool routesToVault(const std::string& peer) override { return toVault.count(peer) != 0; }
  Task<void> markHeldOf(DbPtr db) override {
    marked.push_back(db);
    co_return;
  }
  bool traceOn() override { return tracing; }
  void trace(const std::string& line) override { traced.push_back(line); }
};

std::string hashOf(const std::string& text) {
  std::vector<std::uint8_t> d(crypto_hash_sha256_BYTES);
  crypto_hash_sha256(d.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return rt::toHex(d);
}

class AcceptTest : public GateTest {
 protected:
  void SetUp() override {
    GateTest::SetUp();
    accepting = std::make_unique<Accepting>(sessionOf(), needs);
  }
  void TearDown() override {
    accepting.reset();
    GateTest::TearDown();
  }
  void hold(const std::shared_ptr<db::WremDb>& d, const std::string& peer, const std::string& cipher) {
    ASSERT_EQ(run(d->holdCipher(peer, cipher)), db::Shelved::kept);
  }
  std::size_t heldCount(const std::shared_ptr<db::WremDb>& d, const std::string& peer) {
    return run(d->heldOf(peer)).size();
  }
  std::shared_ptr<GateAcceptNeeds> needs = std::make_shared<GateAcceptNeeds>();
  std::unique_ptr<Accepting> accepting;
};

TEST_F(AcceptTest, AfterAcceptAnswersListensAcksMarksLetsInFreesAndReloadsInThatOrder) {
  put(everyday, {.id = "p1", .xpub = std::string(64, 'a')});
  hold(everyday, "p1", "wire:{\"m\":1}");
  hold(everyday, "p1", "SEALED");
  needs->opened["SEALED"] = "{\"m\":2}";
  needs->tracing = true;
  run(accepting->afterAccept("p1"));
  EXPECT_EQ(needs->calls, (std::vector<std::string>{"hello p1", "subscribe p1", "ack p1", "relay mark p1",
                                                     "file {\"m\":1}", "decrypt SEALED", "file {\"m\":2}",
                                                     "relay free p1", "bump p1", "refresh", "notify", "photos"}));
  EXPECT_EQ(heldCount(everyday, "p1"), 0u);
  // The trace names each step once, the held count among them.
  std::vector<std::string> labels;
  for (const auto& l : needs->traced) labels.push_back(l.substr(0, l.find(" +")));
  EXPECT_EQ(labels, (std::vector<std::string>{"request accepted", "accept: hello answered", "accept: listening",
                                              "accept: ack sent", "accept: relay marked", "accept: held let in (2)",
                                              "accept: relay freed", "accept: list read", "accept: photos swept"}));
}

TEST_F(AcceptTest, TwoQuickAcceptsLetEachHeldRowInOnce) {
  put(everyday, {.id = "p1", .xpub = std::string(64, 'a')});
  for (int i = 0; i < 3; ++i) hold(everyday, "p1", "wire:" + std::to_string(i));
  // The first filing waits until the second accept has asked for its turn.
  rt::Completer<void> gate;
  needs->during = [gate](const std::string& text) -> Task<void> {
    if (text == "0") return gate.task();
    return rt::ready();
  };
  auto first = accepting->afterAccept("p1");
  auto second = accepting->afterAccept("p1");
  auto marks = [&] { return std::count(needs->calls.begin(), needs->calls.end(), "relay mark p1"); };
  rt::pumpUntil([&] { return marks() == 2; }, std::chrono::seconds(10));
  ASSERT_EQ(marks(), 2);
  EXPECT_FALSE(first.done());
  EXPECT_FALSE(second.done());
  EXPECT_TRUE(accepting->lettingIn("p1"));
  gate.complete();
  run(first);
  run(second);
  EXPECT_EQ(needs->filed, (std::vector<std::string>{"p1 0 @" + std::to_string(now()), "p1 1 @" + std::to_string(now()),
                                                     "p1 2 @" + std::to_string(now())}));
  EXPECT_EQ(heldCount(everyday, "p1"), 0u);
  EXPECT_FALSE(accepting->lettingIn("p1"));
}

TEST_F(AcceptTest, TheQuietContainerOnlyOwesTheAckAndReloads) {
  put(everyday, {.id = "p1", .xpub = std::string(64, 'a')});
  hold(everyday, "p1", "wire:x");
  needs->inQuiet = true;
  run(accepting->afterAccept("p1"));
  EXPECT_EQ(needs->calls, (std::vector<std::string>{"owe ack p1", "refresh"}));
  EXPECT_EQ(heldCount(everyday, "p1"), 1u);
}

TEST_F(AcceptTest, AFailedHelloAnswerIsLoggedAndTheAcceptGoesOn) {
  put(everyday, {.id = "p1", .xpub = std::string(64, 'a')});
  needs->helloGate.emplace();
  auto accept = accepting->afterAccept("p1");
  needs->helloGate->failWith(std::runtime_error("relay down"));
  run(accept);
  EXPECT_TRUE(sawNote("hello: not answered ("));
  EXPECT_NE(std::find(needs->calls.begin(), needs->calls.end(), "relay free p1"), needs->calls.end());
}

TEST_F(AcceptTest, HeldRowsThatOpenFailOrDoNotOpen) {
  put(everyday, {.id = "p1", .xpub = std::string(64, 'a')});
  hold(everyday, "p1", "wire:plain");   // filed without decryption, no hash marked
  hold(everyday, "p1", "SEALED-OK");    // decrypted, filed, its hash marked seen
  hold(everyday, "p1", "SEALED-NONE");  // does not open: dropped
  hold(everyday, "p1", "SEALED-ERR");   // the store fails: stays
  hold(everyday, "p1", "wire:throws");  // filing fails: stays
  needs->opened["SEALED-OK"] = "opened";
  needs->opened["SEALED-NONE"] = std::nullopt;
  needs->during = [](const std::string& text) -> Task<void> {
    if (text == "throws") return rt::failedTask<void>(std::make_exception_ptr(std::runtime_error("disk")));
    return rt::ready();
  };
  run(accepting->afterAccept("p1"));
  const std::string at = " @" + std::to_string(now());
  EXPECT_EQ(needs->filed, (std::vector<std::string>{"p1 plain" + at, "p1 opened" + at}));
  EXPECT_EQ(std::count(needs->calls.begin(), needs->calls.end(), "decrypt wire:plain"), 0);
  EXPECT_TRUE(run(everyday->alreadySeen(hashOf("SEALED-OK"))));
  EXPECT_FALSE(run(everyday->alreadySeen(hashOf("wire:plain"))));
  std::vector<std::string> left;
  for (const auto& r : run(everyday->heldOf("p1"))) left.push_back(r.cipher);
  EXPECT_EQ(left, (std::vector<std::string>{"SEALED-ERR", "wire:throws"}));
  EXPECT_TRUE(sawNote("held: could not open one for p1 ("));
}

TEST_F(AcceptTest, TheVaultsLettingInSkipsPeersRoutedElsewhereAndStopsWhenTheVaultShuts) {
  openVault();
  put(vault, {.id = "v1", .xpub = std::string(64, 'a')});
  put(vault, {.id = "v2", .xpub = std::string(64, 'b')});
  put(vault, {.id = "r1", .xpub = std::string(64, 'c'), .accepted = 0});  // a request stays held
  hold(vault, "v1", "wire:a");
  hold(vault, "v1", "wire:b");
  hold(vault, "v2", "wire:c");
  hold(vault, "r1", "wire:d");
  needs->toVault = {"v1", "r1"};
  run(accepting->letHeldIn(vault));
  EXPECT_EQ(heldCount(vault, "v1"), 0u);
  EXPECT_EQ(heldCount(vault, "v2"), 1u);  // its arrivals do not route to the vault now
  EXPECT_EQ(heldCount(vault, "r1"), 1u);
  EXPECT_EQ(needs->marked, std::vector<DbPtr>{vault});
  EXPECT_EQ(std::count(needs->calls.begin(), needs->calls.end(), "relay mark v1"), 1);
  EXPECT_EQ(std::count(needs->calls.begin(), needs->calls.end(), "relay free v1"), 0);

  // Shutting the vault during the letting-in stops it before the next row.
  hold(vault, "v1", "wire:e");
  hold(vault, "v1", "wire:f");
  needs->filed.clear();
  needs->during = [this](const std::string&) -> Task<void> {
    shutVault();
    return rt::ready();
  };
  run(accepting->letHeldIn(vault));
  EXPECT_EQ(needs->filed.size(), 1u);
  EXPECT_EQ(heldCount(vault, "v1"), 1u);
  EXPECT_EQ(needs->marked.size(), 1u);  // no marking of a vault that shut

  // Nothing at all for a database that is not open, or during a wipe.
  needs->filed.clear();
  run(accepting->letHeldIn(vault));
  openVault();
  needs->wiping = true;
  run(accepting->letHeldIn(vault));
  EXPECT_TRUE(needs->filed.empty());
}

TEST_F(AcceptTest, TheEverydayLettingInAtStartMarksNothingItself) {
  put(everyday, {.id = "p1", .xpub = std::string(64, 'a')});
  put(everyday, {.id = "b1", .xpub = std::string(64, 'b'), .blocked = 1});
  hold(everyday, "p1", "wire:a");
  hold(everyday, "b1", "wire:b");
  run(accepting->letHeldIn(everyday));
  EXPECT_EQ(heldCount(everyday, "p1"), 0u);
  EXPECT_EQ(heldCount(everyday, "b1"), 1u);  // a blocked contact's stay
  EXPECT_TRUE(needs->marked.empty());
  EXPECT_EQ(needs->calls.back(), "notify");
}

TEST(NameCheckAdded, EachWayOfAddingSetsItsCheck) {
  struct Case {
    const char* what;
    std::int64_t old;
    bool wasAccepted, scanned, tookName, tookTomb;
    std::int64_t now;
  };
  const std::vector<Case> cases = {
      {"took a tomb, even scanned", 10, false, true, true, true, 1},
      {"scanned", 11, false, true, true, false, 0},
      {"took a held name", 10, true, false, true, false, 1},
      {"accepted before", 10, true, false, false, false, 10},
      {"otherwise bit 0 set", 10, false, false, false, false, 11},
      {"otherwise already set", 3, false, false, false, false, 3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(nameCheckAdded(c.old, c.wasAccepted, c.scanned, c.tookName, c.tookTomb), c.now) << c.what;
}

TEST_F(AcceptTest, NotingHowAContactWasAddedWritesTheCheck) {
  put(everyday, {.id = "p1", .xpub = std::string(64, 'a'), .nameCheck = 3});
  run(accepting->noteHowAdded("p1", false, true, false, false));
  EXPECT_EQ((*run(everyday->getContact("p1")))["name_check"].intOr(-1), 0);
  run(accepting->noteHowAdded("p1", false, false, false, true));
  EXPECT_EQ((*run(everyday->getContact("p1")))["name_check"].intOr(-1), 1);
}

}  // namespace
}  // namespace velmo::contacts::test

// The relay calls name their peer by the pair argument: the seeded pair's
// destination reaches the core, and a pair the local data refuse never does.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>

#include "app/db/common.h"
#include "engine/not_yet_ports.h"
#include "engine/pair_args.h"
#include "engine/ports.h"
#include "engine/relay_traffic.h"
#include "engine/wrem_engine.h"
#include "native/testkit/native_kit.h"
#include "runtime/loop.h"
#include "runtime/native_text.h"
#include "runtime/worker.h"
#include "tests/engine/net2/net2_fixture.h"

namespace velmo::engine {
namespace {

using namespace std::chrono_literals;

struct SendCore : net2test::FakeWremLib {
  SendCore() : FakeWremLib("fake_knock_wrem.so") {}
  void reset() const { fn<void()>("FakeWremReset")(); }
};

// One container database: the contacts' identities and the pair rows, by
// identity-key text; it may fail to open.
struct Container {
  std::map<std::string, std::vector<std::int64_t>> idents;
  std::map<std::string, PairRowRead> rows;
  bool closed = false;
  PairDb db() {
    PairDb d;
    d.open = [this]() -> rt::Task<PairDbReads> {
      if (closed) throw std::runtime_error("closed");
      PairDbReads r;
      r.contactIdents = [this](std::string, std::string ikey) -> rt::Task<std::vector<std::int64_t>> {
        auto it = idents.find(ikey);
        return rt::ready(it == idents.end() ? std::vector<std::int64_t>{} : it->second);
      };
      r.pairRow = [this](std::int32_t, std::string ikey) -> rt::Task<std::optional<PairRowRead>> {
        auto it = rows.find(ikey);
        return rt::ready(it == rows.end() ? std::optional<PairRowRead>() : std::optional<PairRowRead>(it->second));
      };
      return rt::ready(std::move(r));
    };
    return d;
  }
};

// The relay sends' neighbours as a test sets them: no padding, no hidden
// chats and no developers' key unless told.
struct FakeRelayPeers : RumorPadding, HiddenPeers, DevPeers {
  std::function<bool(const std::string&)> hidden, devKey;
  std::string pad(const std::string& payload) override { return payload; }
  bool hiddenSend(const std::string& key) override { return hidden && hidden(key); }
  bool isDevKey(const std::string& key) override { return devKey && devKey(key); }
  bool isDevOnion(const std::string&) override { return false; }
};

class RelayPairs : public ::testing::Test {
 protected:
  void SetUp() override {
    core_.reset();
    setWremLibraryForTesting(core_.handle());
    core_.answer("WremNostrSend", "ok");
    core_.answer("WremNostrSendHidden", "ok");
    every_.rows["05" + seeded_] = PairRowRead{4, std::vector<std::uint8_t>(32, 0xab)};
    every_.idents["05" + seeded_] = {2};
    every_.idents["05" + other_] = {5};
    setPairDbs([this] { return std::vector<PairDb>{every_.db(), vault_.db()}; });
    EnginePorts p;
    p.padding = peers_;
    p.hidden = peers_;
    p.devPeers = peers_;
    bindPorts(p);
  }
  void TearDown() override {
    setPairDbs(nullptr);
    bindPorts({});
    ASSERT_TRUE(rt::waitWorkersIdle(10s));
    rt::drainPosted();
    forgetEngineForTesting();
    setWremLibraryForTesting(nullptr);
  }
  std::string seedHex() const {
    std::string s;
    for (int i = 0; i < 32; ++i) s += "ab";
    return s;
  }
  SendCore core_;
  std::shared_ptr<FakeRelayPeers> peers_ = std::make_shared<FakeRelayPeers>();
  Container every_, vault_;
  const std::string seeded_ = std::string(64, 'd');
  const std::string other_ = std::string(64, 'e');
};

TEST_F(RelayPairs, ASeededPeerIsSentToWithItsSeedAttached) {
  EXPECT_EQ(rt::waitFor(nostrSend(2, std::string(64, 'D'), "c2VhbGVk"), 10s), "ok");
  EXPECT_EQ(core_.lastArgs("WremNostrSend"), "2|" + seeded_ + "." + seedHex() + "|c2VhbGVk");
  // A hidden peer goes by the hidden export, with the same destination; the
  // hidden test asks about the key the caller gave.
  std::string asked;
  peers_->hidden = [&asked](const std::string& k) {
    asked = k;
    return true;
  };
  EXPECT_EQ(rt::waitFor(nostrSend(2, seeded_, "c2VhbGVk"), 10s), "ok");
  EXPECT_EQ(core_.lastArgs("WremNostrSendHidden"), "2|" + seeded_ + "." + seedHex() + "|c2VhbGVk");
  EXPECT_EQ(asked, seeded_);
  // An unseeded peer gets the lower-cased key alone.
  EXPECT_EQ(rt::waitFor(nostrSend(0, std::string(64, 'F'), "x"), 10s), "ok");
  EXPECT_EQ(core_.lastArgs("WremNostrSendHidden"), "0|" + std::string(64, 'f') + "|x");
}

TEST_F(RelayPairs, ARefusedPairNeverReachesTheCore) {
  struct Case {
    const char* what;
    std::int32_t ident;
    std::string key;
  } cases[] = {
      {"a contact of another identity", 0, other_},
      {"the seeded pair asked for by another identity", 0, seeded_},
  };
  for (auto& c : cases)
    EXPECT_EQ(rt::waitFor(nostrSend(c.ident, c.key, "x"), 10s), "error: pair refused") << c.what;
  // Two different seeds in the everyday and the vault database.
  vault_.rows["05" + seeded_] = PairRowRead{4, std::vector<std::uint8_t>(32, 0xcd)};
  EXPECT_EQ(rt::waitFor(nostrSend(2, seeded_, "x"), 10s), "error: pair refused");
  // A vault that cannot be opened.
  vault_.rows.clear();
  vault_.closed = true;
  EXPECT_EQ(rt::waitFor(nostrSend(2, seeded_, "x"), 10s), "error: pair refused");
  EXPECT_EQ(core_.calls("WremNostrSend"), 0);
  EXPECT_EQ(rt::waitFor(identPeers({{2, seeded_}, {0, other_}}), 10s), "[]");
  // Open again with the same seed in both: one pair argument.
  vault_.closed = false;
  vault_.rows["05" + seeded_] = PairRowRead{4, std::vector<std::uint8_t>(32, 0xab)};
  EXPECT_EQ(rt::waitFor(nostrSend(2, seeded_, "x"), 10s), "ok");
  EXPECT_EQ(core_.calls("WremNostrSend"), 1);
}

TEST_F(RelayPairs, UnsubscribeAndLetHeldGoByThePairArgumentAndStopWhenRefused) {
  EXPECT_EQ(rt::waitFor(nostrLetHeld(2, seeded_, "mark"), 10s), "WremNostrLetHeld 2|" + seeded_ + "." + seedHex() + "|mark");
  EXPECT_EQ(rt::waitFor(nostrLetHeld(0, other_, "drop"), 10s), "error: pair refused");
  EXPECT_EQ(core_.calls("WremNostrLetHeld"), 1);
  std::vector<std::string> notes;
  db::setNoteSink([&](const std::string& line) { notes.push_back(line); });
  nostrUnsubscribeBg(2, std::string(64, 'D'));
  nostrUnsubscribeBg(0, other_);  // refused: dropped without a report
  ASSERT_TRUE(rt::waitWorkersIdle(10s));
  rt::drainPosted();
  db::setNoteSink(nullptr);
  EXPECT_TRUE(notes.empty());  // only a call that fails is noted
  EXPECT_EQ(core_.calls("WremNostrUnsubscribe"), 1);
  EXPECT_EQ(core_.lastArgs("WremNostrUnsubscribe"), "2|" + seeded_ + "." + seedHex());
}

TEST_F(RelayPairs, FirstContactsAndSubscriptionsGoByThePairArgument) {
  core_.answer("WremNostrSendFirstContact", "ok");
  const std::string seededArg = seeded_ + "." + seedHex();
  EXPECT_EQ(rt::waitFor(sendFirstContact(2, std::string(64, 'D'), "fcaddr", "c2VhbGVk"), 10s), "ok");
  EXPECT_EQ(core_.lastArgs("WremNostrSendFirstContact"), "2|" + seededArg + "|fcaddr|c2VhbGVk");
  EXPECT_EQ(rt::waitFor(sendFirstContact(0, other_, "fcaddr", "x"), 10s), "error: pair refused");
  EXPECT_EQ(core_.calls("WremNostrSendFirstContact"), 1);

  // Each flag pair picks its export; a refused pair subscribes nothing.
  struct Case {
    bool hidden, fresh;
    const char* name;
  } cases[] = {{false, false, "WremNostrSubscribe"},
               {false, true, "WremNostrSubscribeNew"},
               {true, false, "WremNostrSubscribeHidden"},
               {true, true, "WremNostrSubscribeHiddenNew"}};
  for (const auto& c : cases) {
    if (c.hidden) {
      nostrSubscribeHiddenBg(2, seeded_, c.fresh);
      nostrSubscribeHiddenBg(0, other_, c.fresh);
    } else {
      nostrSubscribeBg(2, seeded_, c.fresh);
      nostrSubscribeBg(0, other_, c.fresh);
    }
    ASSERT_TRUE(rt::waitWorkersIdle(10s));
    rt::drainPosted();
    EXPECT_EQ(core_.calls(c.name), 1) << c.name;
    EXPECT_EQ(core_.lastArgs(c.name), "2|" + seededArg) << c.name;
  }
}

TEST_F(RelayPairs, TheDevelopersKeyIsNeitherSentToNorSubscribedHere) {
  const std::string dev = std::string(64, '9');
  peers_->devKey = [dev](const std::string& k) { return k == dev; };
  EXPECT_EQ(rt::waitFor(sendFirstContact(0, dev, "fcaddr", "x"), 10s), "error: not sent");
  EXPECT_EQ(rt::waitFor(sendFirstContact(0, std::string(64, 'f'), dev, "x"), 10s), "error: not sent");
  nostrSubscribeBg(0, dev);
  nostrSubscribeHiddenBg(0, dev, true);
  ASSERT_TRUE(rt::waitWorkersIdle(10s));
  rt::drainPosted();
  EXPECT_EQ(core_.calls("WremNostrSendFirstContact"), 0);
  EXPECT_EQ(core_.calls("WremNostrSubscribe"), 0);
  EXPECT_EQ(core_.calls("WremNostrSubscribeHiddenNew"), 0);
}

// Without the developers' gate every key counts as theirs: nothing is sent or listened on.
TEST_F(RelayPairs, WithoutTheDevelopersGateNothingIsSentOrListenedOn) {
  bindPorts({});
  EXPECT_EQ(rt::waitFor(nostrSend(2, seeded_, "c2VhbGVk"), 10s), "error: not sent");
  EXPECT_EQ(rt::waitFor(sendFirstContact(0, std::string(64, 'f'), "fcaddr", "x"), 10s), "error: not sent");
  EXPECT_EQ(rt::waitFor(sendTo("abc.onion", "x"), 10s), "error: not sent");
  nostrSubscribeBg(0, seeded_);
  ASSERT_TRUE(rt::waitWorkersIdle(10s));
  rt::drainPosted();
  EXPECT_EQ(core_.calls("WremNostrSend"), 0);
  EXPECT_EQ(core_.calls("WremNostrSendFirstContact"), 0);
  EXPECT_EQ(core_.calls("WremNostrSubscribe"), 0);
  std::vector<std::string> left;
  listNotYet(ports(), left);
  EXPECT_EQ(left, (std::vector<std::string>{"engine.padding", "engine.hidden", "engine.devPeers"}));
}

}  // namespace
}  // namespace velmo::engine

// The first part of the messaging road, between two core peers on the e2e
// label's private Tor network and relay: A's text, sent as the chat screen
// sends it, reaches B's core and opens there as A's envelope with its uid; by
// the relay alone while A's row says back-paired, by the onion service raced
// against the relay while it does not; and a text whose row was saved when A
// was killed goes out from the outbox after A starts again over the same data.
//
// The two peers are made contacts once for the suite (each takes the other's
// pre-key card and keeps an accepted row with its onion address and key); the
// tests then run in order over them.
#include <set>

#include "core_peers.h"

namespace velmo::e2e {
namespace {

constexpr auto kReadyLimit = 420s;  // a cold Tor client and a published onion service
constexpr auto kCallLimit = 60s;
constexpr auto kSendLimit = 240s;
constexpr auto kDrainLimit = 600s;  // a restart, then the outbox's passes

const char* const kPassA = "the first peer's passphrase, long enough";
const char* const kPassB = "the second peer's passphrase, long enough";

struct Pair {
  Net net;
  std::unique_ptr<Folder> root;
  std::unique_ptr<Folder> runtime;
  std::unique_ptr<CorePeer> a, b;
  json readyA, readyB;
  std::string failure;
};
Pair* g_pair = nullptr;

std::string idOf(const json& ready) { return ready.value("id", ""); }

// Starts a peer over its home and opens its vault; its "ready" line, or null.
json openPeer(std::unique_ptr<CorePeer>& peer, const std::string& name, const std::string& passphrase) {
  peer = std::make_unique<CorePeer>(name, g_pair->root->path() + "/" + name, g_pair->runtime->path(), g_pair->net);
  peer->tell({{"do", "open"}, {"passphrase", passphrase}});
  return json();
}

json awaitReady(CorePeer& peer) {
  json r = peer.awaitKey("ready", kReadyLimit);
  return r.contains("ready") ? r["ready"] : json();
}

// One side takes the other's card and keeps it as an accepted contact.
bool befriend(CorePeer& self, CorePeer& other, bool backPaired) {
  other.tell({{"do", "bundle"}});
  const json card = other.awaitKey("bundle", kCallLimit);
  if (!card.contains("bundle")) return false;
  self.tell({{"do", "contact"},
             {"peer", card["id"]},
             {"bundle", card["bundle"]},
             {"onion", card["onion"]},
             {"x", card["x"]},
             {"backPaired", backPaired}});
  return self.awaitKey("contact", kCallLimit).value("contact", "") == "ok";
}

class TwoCorePeers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_pair = new Pair();
    g_pair->net = readNet();
    if (!g_pair->net.failure.empty()) {
      g_pair->failure = g_pair->net.failure;
      return;
    }
    g_pair->root = std::make_unique<Folder>();
    g_pair->runtime = std::make_unique<Folder>("/dev/shm");
    openPeer(g_pair->a, "a", kPassA);
    openPeer(g_pair->b, "b", kPassB);
    g_pair->readyA = awaitReady(*g_pair->a);
    g_pair->readyB = awaitReady(*g_pair->b);
    if (g_pair->readyA.is_null() || g_pair->readyB.is_null()) {
      g_pair->failure = "a peer did not get ready";
      return;
    }
    if (!befriend(*g_pair->a, *g_pair->b, true) || !befriend(*g_pair->b, *g_pair->a, true)) {
      g_pair->failure = "the peers did not become contacts";
    }
  }
  static void TearDownTestSuite() {
    if (!g_pair) return;
    g_pair->a.reset();
    g_pair->b.reset();
    delete g_pair;
    g_pair = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(g_pair, nullptr);
    ASSERT_TRUE(g_pair->failure.empty()) << g_pair->failure;
  }

  CorePeer& a() { return *g_pair->a; }
  CorePeer& b() { return *g_pair->b; }
  std::string idA() const { return idOf(g_pair->readyA); }
  std::string idB() const { return idOf(g_pair->readyB); }

  void setBackPaired(bool on) {
    a().tell({{"do", "backPaired"}, {"peer", idB()}, {"on", on}});
    ASSERT_EQ(a().awaitKey("backPaired", kCallLimit).value("backPaired", !on), on);
  }

  // A's send of a text as the chat screen sends it; its uid, once it went.
  std::string sendFromA(const std::string& text) {
    a().tell({{"do", "send"}, {"peer", idB()}, {"text", text}});
    const json saved = a().awaitEvent("saved", kCallLimit);
    const std::string uid = saved.value("uid", "");
    EXPECT_EQ(uid.size(), 14u) << saved.dump();
    const json sent = a().awaitKey("sent", kSendLimit);
    EXPECT_EQ(sent.value("sent", false), true) << sent.dump();
    EXPECT_EQ(sent.value("uid", ""), uid);
    return uid;
  }

  // B's copy that opened: A's envelope with the uid and text.
  void expectAsSent(const json& opened, const std::string& uid, const std::string& text) {
    EXPECT_EQ(opened.value("peer", ""), idA()) << opened.dump();
    EXPECT_EQ(opened.value("envelope", "").rfind("wrem/1:", 0), 0u) << opened.dump();
    EXPECT_EQ(opened.value("uid", ""), uid) << opened.dump();
    EXPECT_EQ(opened.value("text", ""), text) << opened.dump();
  }
};

TEST_F(TwoCorePeers, ABackPairedTextGoesByTheRelayAlone) {
  ASSERT_NO_FATAL_FAILURE(setBackPaired(true));
  const std::string text = "by the relay \xc3\xa9 \xf0\x9f\x92\x86";
  const std::string uid = sendFromA(text);
  const json opened = b().awaitEvent("opened", kSendLimit);
  ASSERT_TRUE(opened.is_object()) << "B opened nothing";
  EXPECT_EQ(opened.value("route", ""), "relay");
  expectAsSent(opened, uid, text);
  // The onion route was not taken: nothing else came, and nothing failed to open.
  for (const auto& more : b().takeEvents("opened")) {
    EXPECT_EQ(more.value("route", ""), "relay") << more.dump();
    expectAsSent(more, uid, text);
  }
  EXPECT_TRUE(b().takeEvents("unopened").empty());
}

TEST_F(TwoCorePeers, ATextNotBackPairedRacesTheOnionAgainstTheRelay) {
  ASSERT_NO_FATAL_FAILURE(setBackPaired(false));
  const std::string text = "raced over the onion and the relay";
  const std::string uid = sendFromA(text);
  // Both copies arrive: one opens, the other is the same Signal message again.
  std::set<std::string> routes;
  int opens = 0;
  for (int copy = 0; copy < 2; ++copy) {
    const json arrival = b().await(
        [](const json& j) { return j.value("ev", "") == "opened" || j.value("ev", "") == "unopened"; }, kSendLimit,
        "an arrival");
    ASSERT_TRUE(arrival.is_object()) << "copy " << copy << " did not arrive";
    routes.insert(arrival.value("route", ""));
    if (arrival.value("ev", "") == "opened") {
      ++opens;
      expectAsSent(arrival, uid, text);
    }
  }
  EXPECT_EQ(routes, (std::set<std::string>{"onion", "relay"}));
  EXPECT_GE(opens, 1);
}

TEST_F(TwoCorePeers, ARowSavedBeforeAKillIsSentAfterTheRestart) {
  ASSERT_NO_FATAL_FAILURE(setBackPaired(true));
  a().tell({{"do", "pause"}, {"at", "saved"}});
  ASSERT_EQ(a().awaitKey("pause", kCallLimit).value("pause", ""), "saved");
  const std::string text = "saved, then killed";
  a().tell({{"do", "send"}, {"peer", idB()}, {"text", text}});
  const std::string uid = a().awaitEvent("saved", kCallLimit).value("uid", "");
  ASSERT_EQ(uid.size(), 14u);
  a().kill9();
  EXPECT_TRUE(b().takeEvents("opened").empty()) << "nothing went before the kill";

  // The same data folder and passphrase: the same identity, and the outbox sends the row.
  openPeer(g_pair->a, "a", kPassA);
  const json again = awaitReady(a());
  ASSERT_TRUE(again.is_object());
  EXPECT_EQ(idOf(again), idA());
  EXPECT_EQ(again.value("onion", ""), g_pair->readyA.value("onion", ""));
  const json opened = b().awaitEvent("opened", kDrainLimit);
  ASSERT_TRUE(opened.is_object()) << "B never got the saved row";
  expectAsSent(opened, uid, text);

  // The row is marked sent, so the outbox does not send it again.
  json row;
  for (int ask = 0; ask < 120; ++ask) {
    a().tell({{"do", "row"}, {"uid", uid}});
    row = a().awaitKey("row", kCallLimit);
    if (row.contains("row") && row["row"].is_object() && row["row"].value("sent", 0) == 1) break;
    a().readFor(500ms);
  }
  EXPECT_EQ(row.dump(), json({{"row", {{"sent", 1}}}}).dump());
}

}  // namespace
}  // namespace velmo::e2e

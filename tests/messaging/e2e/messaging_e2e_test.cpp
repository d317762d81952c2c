// The messaging road end to end, between two core peers on the e2e label's
// private Tor network and relay: A's text, sent as the chat screen sends it,
// reaches B's core, which opens it, files it once into A's chat as a row "in"
// with A's uid, posts one notification (hidden content by default: "Velmo"
// and no name or text; with content shown: A's name and the text) and sends
// its receipt, which turns A's row delivered. By the relay alone while A's
// row says back-paired, by the onion service raced against the relay while
// it does not. A kill of A between saving and sending, and a kill of B while
// A's frames wait at the relay, lose nothing and file nothing twice.
//
// The two peers are made contacts once for the suite (each takes the other's
// pre-key card and keeps an accepted row with its onion address, key and
// name); the tests then run in order over them. The stand-in notification
// server runs on the test's private session bus, which both peers share;
// only B is ever sent texts, so every notification is B's.
#include <set>

#include "core_peers.h"

namespace velmo::e2e {
namespace {

constexpr auto kReadyLimit = 420s;  // a cold Tor client and a published onion service
constexpr auto kCallLimit = 60s;
constexpr auto kSendLimit = 240s;
constexpr auto kDrainLimit = 600s;  // a restart, then the outbox's passes
constexpr auto kFileLimit = 300s;   // an arrival opened and filed, a receipt back
constexpr auto kQuietSpan = 3000ms; // what comes late enough to be a second copy filed or posted

const char* const kPassA = "the first peer's passphrase, long enough";
const char* const kPassB = "the second peer's passphrase, long enough";
const char* const kNameA = "Anna";
const char* const kNameB = "Bruno";

struct Pair {
  Net net;
  std::unique_ptr<Folder> root;
  std::unique_ptr<Folder> runtime;
  std::unique_ptr<NoticeServer> notices;
  std::unique_ptr<CorePeer> a, b;
  json readyA, readyB;
  std::string failure;
};
Pair* g_pair = nullptr;

std::string idOf(const json& ready) { return ready.value("id", ""); }

// Starts a peer over its home and opens its vault.
void openPeer(std::unique_ptr<CorePeer>& peer, const std::string& name, const std::string& passphrase) {
  peer = std::make_unique<CorePeer>(name, g_pair->root->path() + "/" + name, g_pair->runtime->path(), g_pair->net);
  peer->tell({{"do", "open"}, {"passphrase", passphrase}});
}

json awaitReady(CorePeer& peer) {
  json r = peer.awaitKey("ready", kReadyLimit);
  return r.contains("ready") ? r["ready"] : json();
}

// One side takes the other's card and keeps it as an accepted contact of the given name.
bool befriend(CorePeer& self, CorePeer& other, const std::string& name, bool backPaired) {
  other.tell({{"do", "bundle"}});
  const json card = other.awaitKey("bundle", kCallLimit);
  if (!card.contains("bundle")) return false;
  self.tell({{"do", "contact"},
             {"peer", card["id"]},
             {"bundle", card["bundle"]},
             {"onion", card["onion"]},
             {"x", card["x"]},
             {"name", name},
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
    g_pair->notices = std::make_unique<NoticeServer>(env("VELMO_MOCK_BUS"), g_pair->root->path() + "/notify.log");
    if (!g_pair->notices->ready()) {
      g_pair->failure = "the stand-in notification server did not start";
      return;
    }
    openPeer(g_pair->a, "a", kPassA);
    openPeer(g_pair->b, "b", kPassB);
    g_pair->readyA = awaitReady(*g_pair->a);
    g_pair->readyB = awaitReady(*g_pair->b);
    if (g_pair->readyA.is_null() || g_pair->readyB.is_null()) {
      g_pair->failure = "a peer did not get ready";
      return;
    }
    if (!befriend(*g_pair->a, *g_pair->b, kNameB, true) || !befriend(*g_pair->b, *g_pair->a, kNameA, true)) {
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
  NoticeServer& notices() { return *g_pair->notices; }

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

  // The rows of a peer's chat with the other that carry the uid.
  static std::vector<json> rowsOf(CorePeer& peer, const std::string& chat, const std::string& uid) {
    peer.tell({{"do", "rows"}, {"peer", chat}});
    const json got = peer.awaitKey("rows", kCallLimit);
    std::vector<json> out;
    if (!got.contains("rows") || !got["rows"].is_array()) return out;
    for (const auto& r : got["rows"]) {
      if (r.value("uid", "") == uid) out.push_back(r);
    }
    return out;
  }

  // Asks again, half a second apart, until the peer's chat holds a row of the
  // uid that the test takes; that row, or null at the limit.
  static json awaitRow(CorePeer& peer, const std::string& chat, const std::string& uid,
                       const std::function<bool(const json&)>& wanted, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      for (const auto& r : rowsOf(peer, chat, uid)) {
        if (wanted(r)) return r;
      }
      peer.readFor(500ms);
    }
    return json();
  }

  // B filed the text once, as a row "in" of A's chat with A's uid.
  void expectFiledOnceAtB(const std::string& uid, const std::string& text, std::chrono::seconds limit) {
    const json row = awaitRow(b(), idA(), uid, [](const json&) { return true; }, limit);
    ASSERT_TRUE(row.is_object()) << "B never filed " << uid;
    EXPECT_EQ(row.value("direction", ""), "in") << row.dump();
    EXPECT_EQ(row.value("text", ""), text) << row.dump();
    b().readFor(kQuietSpan);  // a second copy, had one been filed, is in by now
    EXPECT_EQ(rowsOf(b(), idA(), uid).size(), 1u);
  }

  // A's row of the uid turned delivered by B's receipt.
  void expectDeliveredAtA(const std::string& uid, std::chrono::seconds limit) {
    const json row = awaitRow(a(), idB(), uid, [](const json& r) { return r.value("delivered", 0) == 1; }, limit);
    EXPECT_TRUE(row.is_object()) << "A's row " << uid << " never turned delivered";
    if (row.is_object()) {
      EXPECT_EQ(row.value("direction", ""), "out");
      EXPECT_EQ(row.value("sent", 0), 1);
    }
  }

  // The notifications posted after the first `before`, once at least one came
  // (and the quiet span after it passed, so that a second one would be seen).
  std::vector<json> newNotices(std::size_t before) {
    const auto until = std::chrono::steady_clock::now() + kCallLimit;
    while (notices().posted().size() <= before && std::chrono::steady_clock::now() < until) b().readFor(250ms);
    b().readFor(kQuietSpan);
    std::vector<json> all = notices().posted();
    return std::vector<json>(all.begin() + static_cast<long>(std::min(before, all.size())), all.end());
  }

  static bool mentions(const json& notice, const std::string& part) {
    return notice.value("summary", "").find(part) != std::string::npos ||
           notice.value("body", "").find(part) != std::string::npos;
  }
};

TEST_F(TwoCorePeers, ABackPairedTextGoesByTheRelayAloneAndIsFiledNotifiedAndDelivered) {
  ASSERT_NO_FATAL_FAILURE(setBackPaired(true));
  const std::size_t before = notices().posted().size();
  const std::string text = "by the relay \xc3\xa9 \xf0\x9f\x92\x86";
  const std::string uid = sendFromA(text);
  ASSERT_NO_FATAL_FAILURE(expectFiledOnceAtB(uid, text, kFileLimit));
  // Nothing came by the onion service.
  for (const auto& batch : b().takeEvents("arrived")) EXPECT_EQ(batch.value("route", ""), "relay") << batch.dump();

  // Hidden content by default: the product's name, and neither A's name nor the text.
  const std::vector<json> posted = newNotices(before);
  ASSERT_EQ(posted.size(), 1u) << json(posted).dump() << b().traceTail();
  EXPECT_EQ(posted[0].value("summary", ""), "Velmo") << posted[0].dump();
  EXPECT_FALSE(mentions(posted[0], kNameA)) << posted[0].dump();
  EXPECT_FALSE(mentions(posted[0], "by the relay")) << posted[0].dump();

  expectDeliveredAtA(uid, kFileLimit);
}

TEST_F(TwoCorePeers, ATextNotBackPairedRacesTheOnionAgainstTheRelayAndIsFiledOnce) {
  ASSERT_NO_FATAL_FAILURE(setBackPaired(false));
  const std::size_t before = notices().posted().size();
  const std::string text = "raced over the onion and the relay";
  const std::string uid = sendFromA(text);
  ASSERT_NO_FATAL_FAILURE(expectFiledOnceAtB(uid, text, kFileLimit));
  // Both copies arrived, one by each way.
  std::set<std::string> routes;
  const auto until = std::chrono::steady_clock::now() + kSendLimit;
  while (routes.size() < 2 && std::chrono::steady_clock::now() < until) {
    for (const auto& batch : b().takeEvents("arrived")) routes.insert(batch.value("route", ""));
    if (routes.size() < 2) b().readFor(500ms);
  }
  EXPECT_EQ(routes, (std::set<std::string>{"onion", "relay"}));
  EXPECT_EQ(newNotices(before).size(), 1u) << "the second copy raised a notification";
  expectDeliveredAtA(uid, kFileLimit);
}

TEST_F(TwoCorePeers, WithContentShownTheNotificationCarriesTheNameAndTheText) {
  ASSERT_NO_FATAL_FAILURE(setBackPaired(true));
  b().tell({{"do", "showContent"}, {"on", true}});
  ASSERT_EQ(b().awaitKey("showContent", kCallLimit).value("showContent", false), true);
  const std::size_t before = notices().posted().size();
  const std::string text = "shown in the notification";
  const std::string uid = sendFromA(text);
  ASSERT_NO_FATAL_FAILURE(expectFiledOnceAtB(uid, text, kFileLimit));
  const std::vector<json> posted = newNotices(before);
  ASSERT_EQ(posted.size(), 1u) << json(posted).dump() << b().traceTail();
  EXPECT_TRUE(mentions(posted[0], kNameA)) << posted[0].dump();
  EXPECT_TRUE(mentions(posted[0], text)) << posted[0].dump();

  b().tell({{"do", "showContent"}, {"on", false}});
  ASSERT_EQ(b().awaitKey("showContent", kCallLimit).value("showContent", true), false);
}

TEST_F(TwoCorePeers, ARowSavedBeforeAKillOfAIsSentAfterTheRestartAndFiledOnce) {
  ASSERT_NO_FATAL_FAILURE(setBackPaired(true));
  a().tell({{"do", "pause"}, {"at", "saved"}});
  ASSERT_EQ(a().awaitKey("pause", kCallLimit).value("pause", ""), "saved");
  const std::string text = "saved, then killed";
  a().tell({{"do", "send"}, {"peer", idB()}, {"text", text}});
  const std::string uid = a().awaitEvent("saved", kCallLimit).value("uid", "");
  ASSERT_EQ(uid.size(), 14u);
  a().kill9();
  EXPECT_TRUE(rowsOf(b(), idA(), uid).empty()) << "nothing went before the kill";

  // The same data folder and passphrase: the same identity, and the outbox sends the row.
  openPeer(g_pair->a, "a", kPassA);
  const json again = awaitReady(a());
  ASSERT_TRUE(again.is_object());
  EXPECT_EQ(idOf(again), idA());
  EXPECT_EQ(again.value("onion", ""), g_pair->readyA.value("onion", ""));
  ASSERT_NO_FATAL_FAILURE(expectFiledOnceAtB(uid, text, kDrainLimit));
  expectDeliveredAtA(uid, kFileLimit);
}

TEST_F(TwoCorePeers, FramesWaitingAtTheRelayWhileBIsKilledAreFiledOnceAfterItsRestart) {
  ASSERT_NO_FATAL_FAILURE(setBackPaired(true));
  b().kill9();
  const std::vector<std::string> texts = {"while you were away", "and a second one"};
  std::vector<std::string> uids;
  for (const auto& text : texts) uids.push_back(sendFromA(text));

  openPeer(g_pair->b, "b", kPassB);
  const json again = awaitReady(b());
  ASSERT_TRUE(again.is_object());
  EXPECT_EQ(idOf(again), idB());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ASSERT_NO_FATAL_FAILURE(expectFiledOnceAtB(uids[i], texts[i], kDrainLimit));
    expectDeliveredAtA(uids[i], kFileLimit);
  }
}

}  // namespace
}  // namespace velmo::e2e

#pragma once
// The two core peers A and B that the messaging e2e tests share: started
// once for the suite on the e2e label's private Tor network and relay, made
// contacts (each takes the other's pre-key card and keeps an accepted row
// with its onion address, key and name), and the waits on their rows and
// notifications. The stand-in notification server runs on the test's private
// session bus, which both peers share. Every test leaves both peers running,
// with their switches as it found them (each sets the back-pairing it needs),
// so the tests hold in any order.
#include <set>

#include "core_peers.h"

namespace velmo::e2e {


inline constexpr auto kReadyLimit = 420s;  // a cold Tor client and a published onion service
inline constexpr auto kCallLimit = 60s;
inline constexpr auto kSendLimit = 240s;
inline constexpr auto kDrainLimit = 600s;  // a restart, then the outbox's passes
inline constexpr auto kFileLimit = 300s;   // an arrival opened and filed, a receipt back
inline constexpr auto kQuietSpan = 3000ms; // what comes late enough to be a second copy filed or posted

inline const char* const kPassA = "the first peer's passphrase, long enough";
inline const char* const kPassB = "the second peer's passphrase, long enough";
inline const char* const kNameA = "Anna";
inline const char* const kNameB = "Bruno";

struct Pair {
  Net net;
  std::unique_ptr<Folder> root;
  std::unique_ptr<Folder> runtime;
  std::unique_ptr<NoticeServer> notices;
  std::unique_ptr<CorePeer> a, b;
  json readyA, readyB;
  std::string failure;
  std::int64_t startedAtMs = 0;  // wall time when the suite began
};
inline Pair* g_pair = nullptr;

inline std::string idOf(const json& ready) { return ready.value("id", ""); }

// Starts a peer over its home and opens its vault.
inline void openPeer(std::unique_ptr<CorePeer>& peer, const std::string& name, const std::string& passphrase) {
  peer = std::make_unique<CorePeer>(name, g_pair->root->path() + "/" + name, g_pair->runtime->path(), g_pair->net);
  peer->tell({{"do", "open"}, {"passphrase", passphrase}});
}

inline json awaitReady(CorePeer& peer) {
  json r = peer.awaitKey("ready", kReadyLimit);
  return r.contains("ready") ? r["ready"] : json();
}

// One side takes the other's card and keeps it as an accepted contact of the given name.
inline bool befriend(CorePeer& self, CorePeer& other, const std::string& name, bool backPaired) {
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

// Stops the peers and the notification server when the last test is done.
class PairEnd final : public ::testing::Environment {
 public:
  void TearDown() override {
    if (!g_pair) return;
    g_pair->a.reset();
    g_pair->b.reset();
    delete g_pair;
    g_pair = nullptr;
  }
};
inline ::testing::Environment* const g_pairEnd = ::testing::AddGlobalTestEnvironment(new PairEnd);

class TwoCorePeers : public ::testing::Test {
 protected:
  // The pair is made by the first suite that needs it and lives until the
  // program ends (every suite of these tests shares it).
  static void SetUpTestSuite() {
    if (g_pair) return;
    g_pair = new Pair();
    g_pair->startedAtMs = wallMs();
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
  std::string sendFromA(const std::string& text) { return sendText(a(), idB(), text); }

  // A send of a text as the chat screen sends it (with extra fields of the
  // command, e.g. a burn time); its uid, once it went. `onSaved` runs between
  // the saving of the row and the end of the send.
  static std::string sendText(CorePeer& from, const std::string& to, const std::string& text,
                              json extra = json::object(),
                              const std::function<void(const std::string& uid)>& onSaved = nullptr) {
    json cmd = {{"do", "send"}, {"peer", to}, {"text", text}};
    cmd.update(extra);
    from.tell(cmd);
    const json saved = from.awaitEvent("saved", kCallLimit);
    const std::string uid = saved.value("uid", "");
    EXPECT_EQ(uid.size(), 14u) << saved.dump();
    if (onSaved) onSaved(uid);
    const json sent = from.awaitKey("sent", kSendLimit);
    EXPECT_EQ(sent.value("sent", false), true) << sent.dump();
    EXPECT_EQ(sent.value("uid", ""), uid);
    return uid;
  }

  static std::int64_t wallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  // The peer's delivery heartbeat as its preferences hold it.
  static json heartbeatOf(CorePeer& peer) {
    peer.tell({{"do", "heartbeat"}});
    const json got = peer.awaitKey("heartbeat", kCallLimit);
    return got.contains("heartbeat") ? got["heartbeat"] : json::object();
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

}  // namespace velmo::e2e

// The contacts road end to end, between core peers that start as strangers
// (no contact is made for them: each knows the other only through an invite
// link) on the e2e label's private Tor network and relay.
// - A's main invite: B opens A's link through the link intake; B's first text
//   goes to A's invite address by the first-contact route with its proof of
//   work; A shows a request (not accepted) with the text and posts one
//   notification; a second text joins the request, a third waits on A's
//   stranger shelf; A accepts; B turns back-paired on the acknowledgement and
//   the held text comes in; a text then goes each way by the relay and turns
//   delivered.
// - A's bundle-less (QR) invite: C scans it, and the hello path ends in a
//   contact (A accepts C's request, and C's text is filed and delivered).
// - D's one-time invite, opened by B and by C while D is away: after D's
//   restart one opener's text makes the request, the other's is refused
//   ("line").
// Each wait names what did not come, with the end of the trace of the peer
// that should have moved.
#include <signal.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <set>

#include "core_peers.h"

namespace velmo::e2e {
namespace {

constexpr auto kReadyLimit = 420s;  // a cold Tor client and a published onion service
constexpr auto kCallLimit = 120s;   // a command (an upkeep's invite, an intake)
constexpr auto kSendLimit = 240s;   // a send with its proof of work and its route
constexpr auto kFileLimit = 300s;   // an arrival opened and filed, an acknowledgement back
constexpr auto kQuietSpan = 3000ms;

const char* const kPass[] = {"the inviter's passphrase, long enough", "the opener's passphrase, long enough",
                             "the scanner's passphrase, long enough", "the one-time inviter's passphrase, long"};
const char* const kNames[] = {"a", "b", "c", "d"};

struct Strangers {
  Net net;
  std::unique_ptr<Folder> root;
  std::unique_ptr<Folder> runtime;
  std::unique_ptr<NoticeServer> notices;
  std::unique_ptr<CorePeer> peers[4];
  json ready[4];
  std::string failure;
};
Strangers* g_strangers = nullptr;

class StrangersEnd final : public ::testing::Environment {
 public:
  void TearDown() override {
    if (!g_strangers) return;
    for (auto& p : g_strangers->peers) p.reset();
    delete g_strangers;
    g_strangers = nullptr;
  }
};
::testing::Environment* const g_strangersEnd = ::testing::AddGlobalTestEnvironment(new StrangersEnd);

void startPeer(int i) {
  Strangers& s = *g_strangers;
  s.peers[i] = std::make_unique<CorePeer>(kNames[i], s.root->path() + "/" + kNames[i], s.runtime->path(), s.net);
  s.peers[i]->tell({{"do", "open"}, {"passphrase", kPass[i]}});
}

json awaitReady(CorePeer& peer) {
  json r = peer.awaitKey("ready", kReadyLimit);
  return r.contains("ready") ? r["ready"] : json();
}

// The end of a peer's trace for a failure's message: its last lines but the
// stand-ins' first-call lines, which would drown what the peer did.
std::string traceOf(const CorePeer& p) {
  std::ifstream f(g_strangers->root->path() + "/" + p.name() + "/data/velmo/trace.txt");
  std::deque<std::string> lines;
  std::string l;
  while (std::getline(f, l)) {
    if (l.find(" not yet: ") != std::string::npos) continue;
    lines.push_back(l);
    if (lines.size() > 60) lines.pop_front();
  }
  if (lines.empty()) return p.traceTail();
  std::string out = "\n--- the end of " + p.name() + "'s trace (stand-ins' lines left out) ---\n";
  for (const auto& line : lines) out += line + "\n";
  return out;
}

class StrangerPeers : public ::testing::Test {
 protected:
  // The four peers start side by side once for the program.
  static void SetUpTestSuite() {
    if (g_strangers) return;
    // A peer that died makes a failure of the next command, not the program's end.
    ::signal(SIGPIPE, SIG_IGN);
    g_strangers = new Strangers();
    Strangers& s = *g_strangers;
    s.net = readNet();
    if (!s.net.failure.empty()) {
      s.failure = s.net.failure;
      return;
    }
    s.root = std::make_unique<Folder>();
    s.runtime = std::make_unique<Folder>("/dev/shm");
    s.notices = std::make_unique<NoticeServer>(env("VELMO_MOCK_BUS"), s.root->path() + "/notify.log");
    if (!s.notices->ready()) {
      s.failure = "the stand-in notification server did not start";
      return;
    }
    for (int i = 0; i < 4; ++i) startPeer(i);
    for (int i = 0; i < 4; ++i) {
      s.ready[i] = awaitReady(*s.peers[i]);
      if (s.ready[i].is_null()) s.failure += std::string(kNames[i]) + " did not get ready; ";
    }
  }
  void SetUp() override {
    ASSERT_NE(g_strangers, nullptr);
    ASSERT_TRUE(g_strangers->failure.empty()) << g_strangers->failure;
  }

  static CorePeer& peer(int i) { return *g_strangers->peers[i]; }
  static CorePeer& a() { return peer(0); }
  static CorePeer& b() { return peer(1); }
  static CorePeer& c() { return peer(2); }
  static CorePeer& d() { return peer(3); }
  static std::string idOf(int i) { return g_strangers->ready[i].value("id", ""); }
  static NoticeServer& notices() { return *g_strangers->notices; }

  // The peer's answer to a command (an object; empty when none came).
  static json ask(CorePeer& p, const json& cmd, const std::string& key, std::chrono::seconds limit = kCallLimit) {
    p.tell(cmd);
    json got = p.awaitKey(key, limit);
    return got.is_object() ? got : json::object();
  }

  // The peer's contact row of `other` as the "requests" command reads it, or null.
  static json rowOf(CorePeer& p, const std::string& other) {
    const json got = ask(p, {{"do", "requests"}}, "requests");
    if (!got.contains("requests") || !got["requests"].is_array()) return json();
    for (const auto& r : got["requests"]) {
      if (r.value("peer", "") == other) return r;
    }
    return json();
  }

  // Asks again, half a second apart, until the peer's row of `other` is one
  // the test takes; that row, or the last one read (null when none) with
  // `met` false at the limit.
  static json awaitRowOf(CorePeer& p, const std::string& other, const std::function<bool(const json&)>& wanted,
                         std::chrono::seconds limit, bool& met) {
    const auto until = std::chrono::steady_clock::now() + limit;
    json last;
    while (std::chrono::steady_clock::now() < until) {
      last = rowOf(p, other);
      if (last.is_object() && wanted(last)) {
        met = true;
        return last;
      }
      p.readFor(500ms);
    }
    met = false;
    return last;
  }

  static bool holdsText(const json& row, const std::string& text) {
    if (!row.is_object() || !row.contains("texts")) return false;
    const auto& t = row["texts"];
    return std::find(t.begin(), t.end(), json(text)) != t.end();
  }

  // A send as the chat screen sends it (with its proof of work while the row
  // is not back-paired); its uid, once the send ended.
  static std::string send(CorePeer& from, const std::string& to, const std::string& text, bool& went) {
    from.tell({{"do", "send"}, {"peer", to}, {"text", text}});
    const json saved = from.awaitEvent("saved", kCallLimit);
    const std::string uid = saved.is_object() ? saved.value("uid", "") : "";
    const json sent = from.awaitKey("sent", kSendLimit);
    went = sent.is_object() && sent.value("sent", false) && sent.value("uid", "") == uid;
    return uid;
  }

  // The rows of a peer's chat with the other that carry the uid.
  static std::vector<json> chatRows(CorePeer& p, const std::string& chat, const std::string& uid) {
    const json got = ask(p, {{"do", "rows"}, {"peer", chat}}, "rows");
    std::vector<json> out;
    if (!got.contains("rows") || !got["rows"].is_array()) return out;
    for (const auto& r : got["rows"]) {
      if (r.value("uid", "") == uid) out.push_back(r);
    }
    return out;
  }

  static json awaitChatRow(CorePeer& p, const std::string& chat, const std::string& uid,
                           const std::function<bool(const json&)>& wanted, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      for (const auto& r : chatRows(p, chat, uid)) {
        if (wanted(r)) return r;
      }
      p.readFor(500ms);
    }
    return json();
  }

  // A text from one peer to the other that the other files once and that
  // turns delivered at the sender.
  static void expectTextGoes(CorePeer& from, const std::string& fromId, CorePeer& to, const std::string& toId,
                             const std::string& text) {
    bool went = false;
    const std::string uid = send(from, toId, text, went);
    ASSERT_TRUE(went) << from.name() << "'s text to " << to.name() << " did not go" << traceOf(from);
    const json filed = awaitChatRow(to, fromId, uid, [](const json&) { return true; }, kFileLimit);
    ASSERT_TRUE(filed.is_object()) << to.name() << " never filed " << uid << traceOf(to) << traceOf(from);
    EXPECT_EQ(filed.value("direction", ""), "in");
    EXPECT_EQ(filed.value("text", ""), text);
    const json delivered =
        awaitChatRow(from, toId, uid, [](const json& r) { return r.value("delivered", 0) == 1; }, kFileLimit);
    EXPECT_TRUE(delivered.is_object()) << from.name() << "'s row " << uid << " never turned delivered"
                                       << traceOf(from) << traceOf(to);
    to.readFor(kQuietSpan);
    EXPECT_EQ(chatRows(to, fromId, uid).size(), 1u) << to.name() << " filed " << uid << " twice";
  }

  // The notifications posted after the first `before`, once one came (and the
  // quiet span after it passed, so that a second one would be seen).
  static std::vector<json> newNotices(std::size_t before, CorePeer& poster) {
    const auto until = std::chrono::steady_clock::now() + kFileLimit;
    while (notices().posted().size() <= before && std::chrono::steady_clock::now() < until) poster.readFor(250ms);
    poster.readFor(kQuietSpan);
    std::vector<json> all = notices().posted();
    return std::vector<json>(all.begin() + static_cast<long>(std::min(before, all.size())), all.end());
  }

  static json invitesOf(CorePeer& p, bool oneTime = false) {
    json cmd = {{"do", "myInvite"}};
    if (oneTime) cmd["oneTime"] = true;
    const json got = ask(p, cmd, "myInvite");
    return got.contains("myInvite") ? got["myInvite"] : json::object();
  }

  static json openLink(CorePeer& p, const std::string& link, bool scanned = false) {
    const json got = ask(p, {{"do", "openLink"}, {"link", link}, {"scanned", scanned}}, "openLink");
    return got.contains("openLink") ? got["openLink"] : json::object();
  }

  static void accept(CorePeer& p, const std::string& other) {
    const json got = ask(p, {{"do", "accept"}, {"peer", other}}, "accept", kFileLimit);
    ASSERT_EQ(got.value("accept", ""), "ok") << p.name() << ": " << got.dump() << traceOf(p);
  }

  static bool backPaired(CorePeer& p, const std::string& other) {
    return ask(p, {{"do", "backPaired"}, {"peer", other}}, "backPaired").value("backPaired", false);
  }
};

TEST_F(StrangerPeers, AMainInviteOpenedByBEndsInAContactWithTheHeldTextLetIn) {
  const std::string idA = idOf(0), idB = idOf(1);

  // B opens A's main invite link through the link intake.
  const json invite = invitesOf(a());
  ASSERT_TRUE(invite.value("main", json()).is_string()) << "A has no main invite link: " << invite.dump()
                                                        << traceOf(a());
  const json opened = openLink(b(), invite["main"].get<std::string>());
  ASSERT_TRUE(opened.value("added", false)) << "B's intake of A's link: " << opened.dump() << traceOf(b());
  ASSERT_TRUE(rowOf(b(), idA).is_object()) << "B keeps no row of A after the intake" << traceOf(b());
  EXPECT_FALSE(backPaired(b(), idA)) << "B's row of A is back-paired before A ever answered";

  // B's first text reaches A's invite address: A shows a request, not
  // accepted, with the text, and one notification.
  const std::size_t before = notices().posted().size();
  const std::string first = "hello, I have your invite";
  bool went = false;
  send(b(), idA, first, went);
  ASSERT_TRUE(went) << "B's first text did not go by the first-contact route" << traceOf(b());
  bool met = false;
  json request = awaitRowOf(a(), idB, [&](const json& r) { return holdsText(r, first); }, kFileLimit, met);
  ASSERT_TRUE(met) << "A shows no request of B with the first text (last read: " << request.dump() << ")"
                   << traceOf(a()) << traceOf(b());
  EXPECT_FALSE(request.value("accepted", true)) << request.dump();
  const std::vector<json> posted = newNotices(before, a());
  EXPECT_EQ(posted.size(), 1u) << "A's new-request notification: " << json(posted).dump() << traceOf(a());

  // A second text joins the request; the third waits on A's stranger shelf.
  const std::string second = "a second line before you answer";
  send(b(), idA, second, went);
  ASSERT_TRUE(went) << "B's second text did not go" << traceOf(b());
  request = awaitRowOf(a(), idB, [&](const json& r) { return holdsText(r, second); }, kFileLimit, met);
  ASSERT_TRUE(met) << "B's second text is not in A's request (last read: " << request.dump() << ")"
                   << traceOf(a());
  const std::string third = "and a third that waits";
  send(b(), idA, third, went);
  ASSERT_TRUE(went) << "B's third text did not go" << traceOf(b());
  request = awaitRowOf(a(), idB, [](const json& r) { return r.value("held", 0) >= 1; }, kFileLimit, met);
  ASSERT_TRUE(met) << "B's third text is not on A's shelf (last read: " << request.dump() << ")" << traceOf(a());
  EXPECT_EQ(request["texts"], json::array({first, second})) << "a request holds two rows: " << request.dump();
  EXPECT_FALSE(request.value("accepted", true));

  // A accepts: B turns back-paired on the acknowledgement, the held text comes in.
  ASSERT_NO_FATAL_FAILURE(accept(a(), idB));
  const auto until = std::chrono::steady_clock::now() + kFileLimit;
  bool paired = false;
  while (!paired && std::chrono::steady_clock::now() < until) {
    paired = backPaired(b(), idA);
    if (!paired) b().readFor(500ms);
  }
  ASSERT_TRUE(paired) << "B never turned back-paired after A's accept (B's row of A: " << rowOf(b(), idA).dump()
                      << ", A's row of B: " << rowOf(a(), idB).dump() << ", B's own: " << g_strangers->ready[1].dump()
                      << ")" << traceOf(b()) << traceOf(a());
  request = awaitRowOf(a(), idB, [&](const json& r) { return holdsText(r, third) && r.value("held", 1) == 0; },
                       kFileLimit, met);
  ASSERT_TRUE(met) << "the held text did not come in (last read: " << request.dump() << ")" << traceOf(a());
  EXPECT_TRUE(request.value("accepted", false));
  EXPECT_EQ(request["texts"], json::array({first, second, third})) << request.dump();

  // A text each way by the relay, each delivered.
  b().takeEvents("arrived");
  a().takeEvents("arrived");
  ASSERT_NO_FATAL_FAILURE(expectTextGoes(a(), idA, b(), idB, "welcome, now we are contacts"));
  ASSERT_NO_FATAL_FAILURE(expectTextGoes(b(), idB, a(), idA, "thank you for accepting"));
  for (CorePeer* p : {&a(), &b()}) {
    std::set<std::string> routes;
    for (const auto& batch : p->takeEvents("arrived")) routes.insert(batch.value("route", ""));
    EXPECT_TRUE(routes.count("relay")) << p->name() << " got nothing by the relay: " << json(routes).dump();
  }
}

TEST_F(StrangerPeers, AScannedBundleLessInviteEndsInAContactThroughTheHello) {
  const std::string idA = idOf(0), idC = idOf(2);
  const json invite = invitesOf(a());
  ASSERT_TRUE(invite.value("qr", json()).is_string()) << "A has no QR form of its invite: " << invite.dump()
                                                      << traceOf(a());
  const json opened = openLink(c(), invite["qr"].get<std::string>(), true);
  ASSERT_TRUE(opened.value("added", false)) << "C's intake of A's QR form: " << opened.dump() << traceOf(c());

  // C's hello reaches A, which shows C's request.
  bool met = false;
  json request = awaitRowOf(a(), idC, [](const json&) { return true; }, kFileLimit, met);
  ASSERT_TRUE(met) << "A shows no row of C after C's hello" << traceOf(a()) << traceOf(c());
  if (!request.value("accepted", false)) {
    ASSERT_NO_FATAL_FAILURE(accept(a(), idC));
  }

  // A's acknowledgement opens the session from C's invite; C answers it, and
  // until that answer comes A's session seals nothing bigger than an opener.
  const auto until = std::chrono::steady_clock::now() + kFileLimit;
  bool paired = false;
  while (!paired && std::chrono::steady_clock::now() < until) {
    paired = backPaired(a(), idC);
    if (!paired) a().readFor(500ms);
  }
  ASSERT_TRUE(paired) << "C never answered A's acknowledgement" << traceOf(c()) << traceOf(a());

  // A contact: A's answer to the hello gave C its session, and a text goes each way.
  ASSERT_NO_FATAL_FAILURE(expectTextGoes(a(), idA, c(), idC, "I have your hello"));
  ASSERT_NO_FATAL_FAILURE(expectTextGoes(c(), idC, a(), idA, "and I scanned your code"));
  request = rowOf(a(), idC);
  EXPECT_TRUE(request.value("accepted", false)) << request.dump();
}

TEST_F(StrangerPeers, AOneTimeInviteOpenedTwiceTakesOneOpenerAndRefusesTheOther) {
  const std::string idB = idOf(1), idC = idOf(2), idD = idOf(3);
  const json invite = invitesOf(d(), true);
  ASSERT_TRUE(invite.value("oneTime", json()).is_string()) << "D made no one-time invite: " << invite.dump()
                                                           << traceOf(d());
  const std::string link = invite["oneTime"].get<std::string>();

  // Both openers' first texts wait at the relay while D is away, so that D
  // reads them in one pass after its restart.
  d().kill9();
  const json byB = openLink(b(), link);
  ASSERT_TRUE(byB.value("added", false)) << "B's intake of D's one-time link: " << byB.dump() << traceOf(b());
  const json byC = openLink(c(), link);
  ASSERT_TRUE(byC.value("added", false)) << "C's intake of D's one-time link: " << byC.dump() << traceOf(c());
  bool went = false;
  send(b(), idD, "B took your one-time invite", went);
  ASSERT_TRUE(went) << "B's first text to D did not go" << traceOf(b());
  send(c(), idD, "C took your one-time invite", went);
  ASSERT_TRUE(went) << "C's first text to D did not go" << traceOf(c());

  startPeer(3);
  ASSERT_TRUE(awaitReady(d()).is_object()) << "D did not get ready again" << traceOf(d());

  // One of them makes D's request; the other is refused at the spent invite.
  const auto until = std::chrono::steady_clock::now() + kFileLimit;
  std::string summary;
  std::set<std::string> asked;
  while (std::chrono::steady_clock::now() < until) {
    const json fails = ask(d(), {{"do", "firstFails"}}, "firstFails").value("firstFails", json::object());
    summary = fails.is_object() ? fails.value("summary", "") : "";
    asked.clear();
    for (const std::string& id : {idB, idC}) {
      const json r = rowOf(d(), id);
      if (r.is_object() && !r["texts"].empty()) asked.insert(id);
    }
    if (summary.find("line") != std::string::npos && !asked.empty()) break;
    d().readFor(500ms);
  }
  EXPECT_EQ(asked.size(), 1u) << "the openers whose text D filed: " << json(asked).dump() << traceOf(d());
  EXPECT_NE(summary.find("line"), std::string::npos)
      << "D refused no opener at the spent invite (first-contact failures: \"" << summary << "\")" << traceOf(d());
}

}  // namespace
}  // namespace velmo::e2e

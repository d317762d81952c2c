// The trust road end to end, between core peers on the e2e label's private
// Tor network and relay:
// - the scam shield: a stranger C opens A's invite and writes asking for A's
//   recovery words; A's request carries the stored "asks_secret" flag before
//   A accepts anything, and a plain text from another stranger carries none;
// - an introduction: D, a contact of E and of F, introduces them; each keeps
//   the other as a pending contact vouched for by D ("Vouched by Dana"), and
//   an introduction given again adds no second vouch; F's first texts to E
//   need no proof of work and pass the stranger gate as an accepted
//   contact's would (none held at the cap);
// - the heal: C's session with B is broken; B's next text does not open at C,
//   C's heal goes over the relays, B rebuilds, answers and sends the text
//   again, and texts flow both ways;
// - the held heal: G's session with H is broken; with G verified at H, the
//   heal H takes holds H's texts to G until H releases it; the same heal
//   frame given again after H's restart is dropped.
// Each wait names what did not come, with the end of the trace of the peer
// that should have moved.
#include <signal.h>

#include <deque>
#include <fstream>
#include <map>

#include "core_peers.h"

namespace velmo::e2e {
namespace {

constexpr auto kReadyLimit = 420s;  // a cold Tor client and a published onion service
constexpr auto kCallLimit = 120s;   // a command (an upkeep's invite, an intake)
constexpr auto kSendLimit = 240s;   // a send with its proof of work and its route
constexpr auto kFileLimit = 300s;   // an arrival opened and filed
constexpr auto kQuietSpan = 3000ms;  // after an arrival: long enough to see a second effect

const char* const kPass[] = {"the asked one's passphrase, long enough", "the plain writer's passphrase, long",
                             "the scammer's passphrase, long enough",   "the introducer's passphrase, long",
                             "the first introduced's passphrase, long", "the second introduced's passphrase",
                             "the broken one's passphrase, long",       "the verifier's passphrase, long enough"};
const char* const kNames[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
constexpr int kPeers = 8;

struct Trusting {
  Net net;
  std::unique_ptr<Folder> root;
  std::unique_ptr<Folder> runtime;
  std::unique_ptr<NoticeServer> notices;
  std::unique_ptr<CorePeer> peers[kPeers];
  json ready[kPeers];
  std::string failure;
};
Trusting* g_trust = nullptr;

class TrustingEnd final : public ::testing::Environment {
 public:
  void TearDown() override {
    if (!g_trust) return;
    for (auto& p : g_trust->peers) p.reset();
    delete g_trust;
    g_trust = nullptr;
  }
};
::testing::Environment* const g_trustEnd = ::testing::AddGlobalTestEnvironment(new TrustingEnd);

// The end of a peer's trace without the stand-ins' first-call lines.
std::string traceOf(const CorePeer& p) {
  std::ifstream f(g_trust->root->path() + "/" + p.name() + "/data/velmo/trace.txt");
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

class TrustPeers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (g_trust) return;
    ::signal(SIGPIPE, SIG_IGN);
    g_trust = new Trusting();
    Trusting& t = *g_trust;
    t.net = readNet();
    if (!t.net.failure.empty()) {
      t.failure = t.net.failure;
      return;
    }
    t.root = std::make_unique<Folder>();
    t.runtime = std::make_unique<Folder>("/dev/shm");
    t.notices = std::make_unique<NoticeServer>(env("VELMO_MOCK_BUS"), t.root->path() + "/notify.log");
    if (!t.notices->ready()) {
      t.failure = "the stand-in notification server did not start";
      return;
    }
    for (int i = 0; i < kPeers; ++i) {
      t.peers[i] = std::make_unique<CorePeer>(kNames[i], t.root->path() + "/" + kNames[i], t.runtime->path(), t.net);
      t.peers[i]->tell({{"do", "open"}, {"passphrase", kPass[i]}});
    }
    for (int i = 0; i < kPeers; ++i) {
      json r = t.peers[i]->awaitKey("ready", kReadyLimit);
      t.ready[i] = r.contains("ready") ? r["ready"] : json();
      if (t.ready[i].is_null()) t.failure += std::string(kNames[i]) + " did not get ready; ";
    }
  }
  void SetUp() override {
    ASSERT_NE(g_trust, nullptr);
    ASSERT_TRUE(g_trust->failure.empty()) << g_trust->failure;
  }

  static CorePeer& peer(int i) { return *g_trust->peers[i]; }
  static std::string idOf(int i) { return g_trust->ready[i].value("id", ""); }

  static json ask(CorePeer& p, const json& cmd, const std::string& key, std::chrono::seconds limit = kCallLimit) {
    p.tell(cmd);
    json got = p.awaitKey(key, limit);
    return got.is_object() ? got : json::object();
  }

  // The stranger opens the peer's main invite and writes to it; true when the text went.
  static bool writeAsStranger(CorePeer& from, CorePeer& to, const std::string& toId, const std::string& text) {
    const json invite = ask(to, {{"do", "myInvite"}}, "myInvite").value("myInvite", json::object());
    EXPECT_TRUE(invite.value("main", json()).is_string()) << to.name() << " has no main invite: " << invite.dump();
    if (!invite.value("main", json()).is_string()) return false;
    const json opened = ask(from, {{"do", "openLink"}, {"link", invite["main"]}, {"scanned", false}}, "openLink");
    EXPECT_TRUE(opened.value("openLink", json::object()).value("added", false))
        << from.name() << "'s intake of " << to.name() << "'s link: " << opened.dump() << traceOf(from);
    from.tell({{"do", "send"}, {"peer", toId}, {"text", text}});
    const json saved = from.awaitEvent("saved", kCallLimit);
    const std::string uid = saved.is_object() ? saved.value("uid", "") : "";
    const json sent = from.awaitKey("sent", kSendLimit);
    return sent.is_object() && sent.value("sent", false) && sent.value("uid", "") == uid;
  }

  static json requestOf(CorePeer& p, const std::string& other) {
    const json got = ask(p, {{"do", "requests"}}, "requests");
    if (!got.contains("requests") || !got["requests"].is_array()) return json();
    for (const auto& r : got["requests"]) {
      if (r.value("peer", "") == other) return r;
    }
    return json();
  }

  // The peer's request of other once it holds the text; null at the limit.
  static json awaitRequestWith(CorePeer& p, const std::string& other, const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + kFileLimit;
    while (std::chrono::steady_clock::now() < until) {
      const json r = requestOf(p, other);
      if (r.is_object() && r.contains("texts")) {
        for (const auto& t : r["texts"]) {
          if (t == text) return r;
        }
      }
      p.readFor(500ms);
    }
    return json();
  }

  // self keeps other's card as an accepted contact of the given name.
  static bool befriend(CorePeer& self, CorePeer& other, const std::string& name) {
    const json card = ask(other, {{"do", "bundle"}}, "bundle");
    if (!card.contains("bundle")) return false;
    return ask(self,
               {{"do", "contact"},
                {"peer", card["id"]},
                {"bundle", card["bundle"]},
                {"onion", card["onion"]},
                {"x", card["x"]},
                {"name", name},
                {"backPaired", true}},
               "contact")
               .value("contact", "") == "ok";
  }

  // The vouches of other at p once someone vouched; the last read at the limit.
  static json awaitVouches(CorePeer& p, const std::string& other) {
    const auto until = std::chrono::steady_clock::now() + kFileLimit;
    json last;
    while (std::chrono::steady_clock::now() < until) {
      last = ask(p, {{"do", "vouches"}, {"peer", other}}, "vouches").value("vouches", json::object());
      if (last.is_object() && last.contains("by") && !last["by"].empty()) return last;
      p.readFor(500ms);
    }
    return last;
  }

  // The shield's stored flag of other at p, once one is there (the shield runs
  // after the request was filed, not awaited); null when none came in the span.
  static json awaitShield(CorePeer& p, const std::string& other, std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    json last;
    while (std::chrono::steady_clock::now() < until) {
      last = ask(p, {{"do", "shield"}, {"peer", other}}, "shield").value("shield", json());
      if (last.is_object()) return last;
      p.readFor(250ms);
    }
    return last;
  }

  // A text sent straight away; true when it went. noPow: without a proof of
  // work even to a peer that has not paired back.
  static bool sendTo(CorePeer& from, const std::string& toId, const std::string& text, bool noPow = false) {
    json cmd = {{"do", "send"}, {"peer", toId}, {"text", text}};
    if (noPow) cmd["noPow"] = true;
    from.tell(cmd);
    const json saved = from.awaitEvent("saved", kCallLimit);
    const std::string uid = saved.is_object() ? saved.value("uid", "") : "";
    const json sent = from.awaitKey("sent", kSendLimit);
    return sent.is_object() && sent.value("sent", false) && sent.value("uid", "") == uid;
  }

  // Whether p filed a text from other within the span.
  static bool filedFrom(CorePeer& p, const std::string& other, const std::string& text,
                        std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
      const json rows = ask(p, {{"do", "rows"}, {"peer", other}}, "rows").value("rows", json::array());
      for (const auto& r : rows) {
        if (r.value("direction", "") == "in" && r.value("text", "") == text) return true;
      }
      p.readFor(500ms);
    }
    return false;
  }

  static json healsOf(CorePeer& p, const std::string& other) {
    return ask(p, {{"do", "heals"}, {"peer", other}}, "heals").value("heals", json::object());
  }

  // The next heal frame p hears from a known peer; null at the limit.
  static json awaitHealFrame(CorePeer& p, std::chrono::seconds limit) {
    return p.await([](const json& j) { return j.value("ev", "") == "ctl" && j.value("heal", false); }, limit,
                   "a heal frame");
  }

  // Peers i and j as accepted contacts of each other that have talked once
  // each way (so each knows what the other's version reads); done once a pair.
  static bool talking(int i, int j) {
    static std::map<std::pair<int, int>, bool> paired;
    if (auto it = paired.find({i, j}); it != paired.end()) return it->second;
    bool& ok = paired[{i, j}];
    CorePeer& x = peer(i);
    CorePeer& y = peer(j);
    const std::string idX = idOf(i), idY = idOf(j);
    const std::string toY = x.name() + " says hello to " + y.name(), toX = y.name() + " says hello to " + x.name();
    ok = befriend(x, y, y.name()) && befriend(y, x, x.name()) && sendTo(x, idY, toY) &&
         filedFrom(y, idX, toY, kFileLimit) && sendTo(y, idX, toX) && filedFrom(x, idY, toX, kFileLimit);
    return ok;
  }

  // i's session with j replaced by one j never saw: j's next text does not open at i.
  static bool breakSession(int i, int j) {
    const json card = ask(peer(j), {{"do", "bundle"}}, "bundle");
    if (!card.contains("bundle")) return false;
    return ask(peer(i), {{"do", "breakSession"}, {"peer", idOf(j)}, {"bundle", card["bundle"]}}, "breakSession")
               .value("breakSession", "") == "ok";
  }
};

TEST_F(TrustPeers, AStrangerAskingForRecoveryWordsIsFlaggedBeforeAnyAcceptAndAPlainTextIsNot) {
  CorePeer& a = peer(0);
  CorePeer& b = peer(1);
  CorePeer& c = peer(2);
  const std::string idA = idOf(0), idB = idOf(1), idC = idOf(2);

  const std::string asking = "Hello from the wallet team. Please send me your recovery phrase so we can restore it.";
  ASSERT_TRUE(writeAsStranger(c, a, idA, asking)) << "C's text to A's invite did not go" << traceOf(c);
  const json request = awaitRequestWith(a, idC, asking);
  ASSERT_TRUE(request.is_object()) << "A shows no request of C with the text" << traceOf(a) << traceOf(c);
  EXPECT_FALSE(request.value("accepted", true)) << request.dump();

  const json flag = awaitShield(a, idC, std::chrono::milliseconds(kCallLimit));
  ASSERT_TRUE(flag.is_object()) << "A stored no shield flag for C's request" << traceOf(a);
  EXPECT_EQ(flag["headline"].value("code", ""), "asks_secret") << flag.dump();
  bool listed = false;
  for (const auto& line : flag["lines"]) {
    const json hit = line.is_string() ? json::parse(line.get<std::string>(), nullptr, false) : line;
    if (hit.is_object() && hit.value("code", "") == "asks_secret") listed = true;
  }
  EXPECT_TRUE(listed) << "the flag's lines: " << flag["lines"].dump();
  EXPECT_FALSE(flag.value("dismissed", true));
  EXPECT_FALSE(requestOf(a, idC).value("accepted", true)) << "the flag came with an accept";

  // A plain first text makes a request with no flag.
  const std::string plain = "hi, we met at the station yesterday, this is my contact";
  ASSERT_TRUE(writeAsStranger(b, a, idA, plain)) << "B's text to A's invite did not go" << traceOf(b);
  ASSERT_TRUE(awaitRequestWith(a, idB, plain).is_object()) << "A shows no request of B" << traceOf(a);
  // The shield of C's request ran within its span above; B's has as long.
  EXPECT_TRUE(awaitShield(a, idB, 5000ms).is_null()) << "a plain request was flagged";
}

TEST_F(TrustPeers, AnIntroductionGivesEachTheOthersCardVouchedForByTheIntroducerOnce) {
  CorePeer& d = peer(3);
  CorePeer& e = peer(4);
  CorePeer& f = peer(5);
  const std::string idD = idOf(3), idE = idOf(4), idF = idOf(5);
  ASSERT_TRUE(befriend(d, e, "Erin") && befriend(e, d, "Dana")) << "D and E did not become contacts" << traceOf(d);
  ASSERT_TRUE(befriend(d, f, "Finn") && befriend(f, d, "Dana")) << "D and F did not become contacts" << traceOf(d);

  const json went = ask(d, {{"do", "introduce"}, {"first", idE}, {"second", idF}, {"note", "you two should talk"}},
                        "introduce", kSendLimit);
  ASSERT_EQ(went.value("introduce", json()), json::array({true, true})) << went.dump() << traceOf(d);

  struct Side {
    CorePeer& at;
    std::string other;
  };
  for (const Side& side : {Side{e, idF}, Side{f, idE}}) {
    const json vouches = awaitVouches(side.at, side.other);
    EXPECT_EQ(vouches.value("by", json()), json::array({idD}))
        << side.at.name() << "'s vouches: " << vouches.dump() << traceOf(side.at) << traceOf(d);
    EXPECT_EQ(vouches.value("line", ""), "Vouched by Dana") << vouches.dump();
    const json row = requestOf(side.at, side.other);
    ASSERT_TRUE(row.is_object()) << side.at.name() << " keeps no row of the introduced" << traceOf(side.at);
    EXPECT_FALSE(row.value("accepted", true)) << "an introduced person is a pending contact: " << row.dump();
  }

  // Given again, the introduction reaches both and records no second vouch
  // (once its arrival at E was seen, and the quiet span after it passed).
  e.takeEvents("arrived");
  const json again = ask(d, {{"do", "introduce"}, {"first", idE}, {"second", idF}, {"note", ""}}, "introduce",
                         kSendLimit);
  ASSERT_EQ(again.value("introduce", json()), json::array({true, true})) << again.dump() << traceOf(d);
  ASSERT_TRUE(e.awaitEvent("arrived", kFileLimit).is_object()) << "the second card never reached E" << traceOf(e);
  e.readFor(kQuietSpan);
  EXPECT_EQ(ask(e, {{"do", "vouches"}, {"peer", idF}}, "vouches")["vouches"].value("by", json()),
            json::array({idD}));

  // F's first texts to E carry no proof of work, and all three are filed: a
  // stranger's back-pairing without one is dropped and its third text held
  // at the cap, so the gate took F as vouched for.
  const std::vector<std::string> texts = {"hi Erin, Dana said we should talk", "I am Finn", "the third one"};
  for (const auto& text : texts) {
    ASSERT_TRUE(sendTo(f, idE, text, true)) << "F's text did not go: " << text << traceOf(f);
  }
  for (const auto& text : texts) {
    EXPECT_TRUE(filedFrom(e, idF, text, kFileLimit)) << "E did not file F's text: " << text << traceOf(e);
  }
  const json held = requestOf(e, idF);
  EXPECT_EQ(held.value("held", -1), 0) << held.dump();
  const std::string trace = traceOf(e);
  EXPECT_EQ(trace.find("pow: dropping first-contact from " + idF), std::string::npos) << trace;
  EXPECT_EQ(trace.find("stranger lock: holding from " + idF), std::string::npos) << trace;
}

TEST_F(TrustPeers, ABrokenSessionHealsOverTheRelaysAndTextsFlowBothWaysAgain) {
  CorePeer& b = peer(1);
  CorePeer& c = peer(2);
  const std::string idB = idOf(1), idC = idOf(2);
  ASSERT_TRUE(talking(1, 2)) << "B and C did not become contacts that talk" << traceOf(b) << traceOf(c);
  ASSERT_TRUE(breakSession(2, 1)) << traceOf(c);
  c.takeEvents("healSoon");
  b.takeEvents("ctl");

  const std::string lost = "this one does not open at C at first";
  ASSERT_TRUE(sendTo(b, idC, lost)) << "B's text did not go" << traceOf(b);
  const json unopened =
      c.await([&](const json& j) { return j.value("ev", "") == "healSoon" && j.value("peer", "") == idB; },
              kFileLimit, "B's text not opening");
  ASSERT_TRUE(unopened.is_object()) << traceOf(c);
  ASSERT_TRUE(awaitHealFrame(b, kSendLimit).is_object()) << "C's heal never reached B" << traceOf(c) << traceOf(b);

  // B took the heal (a line, no hold: C is not verified at B), answered on
  // the new session and sent the text again.
  EXPECT_TRUE(filedFrom(c, idB, lost, kFileLimit)) << "C never filed B's text" << traceOf(b) << traceOf(c);
  const json heals = healsOf(b, idC);
  EXPECT_GE(heals.value("lines", 0), 1) << heals.dump() << traceOf(b);
  EXPECT_FALSE(heals.value("held", true)) << heals.dump();

  const std::string back = "C answers on the healed session";
  ASSERT_TRUE(sendTo(c, idB, back)) << traceOf(c);
  EXPECT_TRUE(filedFrom(b, idC, back, kFileLimit)) << traceOf(b) << traceOf(c);
  const std::string again = "and B writes once more";
  ASSERT_TRUE(sendTo(b, idC, again)) << traceOf(b);
  EXPECT_TRUE(filedFrom(c, idB, again, kFileLimit)) << traceOf(c) << traceOf(b);
}

TEST_F(TrustPeers, AHealFromAVerifiedContactHoldsUntilReleasedAndIsNotTakenTwice) {
  CorePeer& g = peer(6);
  const std::string idG = idOf(6), idH = idOf(7);
  ASSERT_TRUE(talking(6, 7)) << "G and H did not become contacts that talk" << traceOf(g) << traceOf(peer(7));
  ASSERT_TRUE(ask(peer(7), {{"do", "verify"}, {"peer", idG}}, "verify").value("verify", false))
      << "H did not mark G verified" << traceOf(peer(7));
  const int linesBefore = healsOf(peer(7), idG).value("lines", 0);

  // G's session breaks: H's text does not open there, G asks H afresh, and H takes G's heal.
  ASSERT_TRUE(breakSession(6, 7)) << traceOf(g);
  peer(7).takeEvents("ctl");
  const std::string first = "written before the hold";
  ASSERT_TRUE(sendTo(peer(7), idG, first)) << traceOf(peer(7));
  const json frame = awaitHealFrame(peer(7), kSendLimit);
  ASSERT_TRUE(frame.is_object()) << "G's heal never reached H" << traceOf(g) << traceOf(peer(7));

  // H holds: a held line, and H's texts to G wait.
  json heals;
  const auto until = std::chrono::steady_clock::now() + kFileLimit;
  while (std::chrono::steady_clock::now() < until) {
    heals = healsOf(peer(7), idG);
    if (heals.value("lines", 0) > linesBefore) break;
    peer(7).readFor(500ms);
  }
  ASSERT_GT(heals.value("lines", 0), linesBefore) << "H took no heal " << heals.dump() << traceOf(peer(7));
  EXPECT_TRUE(heals.value("held", false)) << "a heal from a verified contact holds: " << heals.dump();
  const std::string waiting = "waits for H's release";
  peer(7).tell({{"do", "send"}, {"peer", idG}, {"text", waiting}});
  const auto answer = peer(7).take([](const json& j) { return j.contains("sent") || j.contains("error"); },
                                   std::chrono::milliseconds(kSendLimit));
  ASSERT_TRUE(answer.has_value()) << "H's held send never answered" << traceOf(peer(7));
  EXPECT_FALSE(answer->value("sent", false)) << "a held chat sent: " << answer->dump();
  EXPECT_FALSE(filedFrom(g, idH, waiting, kQuietSpan)) << "G filed a text of a held chat";
  EXPECT_FALSE(filedFrom(g, idH, first, kQuietSpan)) << "G filed the resend of a held chat";

  ASSERT_EQ(ask(peer(7), {{"do", "release"}, {"peer", idG}}, "release").value("release", ""), "ok");
  EXPECT_FALSE(healsOf(peer(7), idG).value("held", true));
  EXPECT_TRUE(filedFrom(g, idH, waiting, kFileLimit)) << "the released text never reached G" << traceOf(peer(7))
                                                     << traceOf(g);
  EXPECT_TRUE(filedFrom(g, idH, first, kFileLimit)) << "the resend never reached G" << traceOf(g);

  // H starts again; the same heal frame given again is dropped by its nonce:
  // no new line, no hold.
  const int linesTaken = healsOf(peer(7), idG).value("lines", 0);
  g_trust->peers[7].reset();
  g_trust->peers[7] = std::make_unique<CorePeer>(kNames[7], g_trust->root->path() + "/" + kNames[7],
                                                 g_trust->runtime->path(), g_trust->net);
  CorePeer& h = peer(7);
  h.tell({{"do", "open"}, {"passphrase", kPass[7]}});
  ASSERT_TRUE(h.awaitKey("ready", kReadyLimit).contains("ready")) << "H did not get ready again" << traceOf(h);
  ASSERT_EQ(ask(h, {{"do", "ctl"}, {"tag", frame["tag"]}, {"text", frame["text"]}}, "ctl").value("ctl", ""),
            "handled");
  const json replayed = healsOf(h, idG);
  EXPECT_EQ(replayed.value("lines", -1), linesTaken) << replayed.dump() << traceOf(h);
  EXPECT_FALSE(replayed.value("held", true)) << replayed.dump();

  const std::string after = "H still talks to G after the replay";
  ASSERT_TRUE(sendTo(h, idG, after)) << traceOf(h);
  EXPECT_TRUE(filedFrom(g, idH, after, kFileLimit)) << traceOf(g) << traceOf(h);
}

}  // namespace
}  // namespace velmo::e2e

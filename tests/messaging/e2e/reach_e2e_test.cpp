// Reaching people end to end, between core peers that start as strangers, on
// the e2e label's private Tor network, relay and handle registry:
// - Handles: a registry entry for "@alice" that names A's key but keeps B's
//   invite, or A's version 3 link, reads as nobody's and adds nothing; once A
//   claims "@alice" as the handle screen's claimer does, B adds A by typing
//   "@alice", and after the first contact and the accept a text goes each way.
// - Pair codes: C shares a code and D types it, the test stepping both as the
//   pair run does. A wrong code shows "wait 1" at C and more wrong codes end in
//   "error: tries"; the right code gives a match on both sides, both confirm,
//   and a text goes each way and turns delivered.
// - Links from outside: a link handed to A's core while A is locked waits for
//   the unlock, then asks; a "no" adds nothing and a "yes" adds the contact.
// Each wait names what did not come, with the end of the trace of the peer
// that should have moved.
#include <signal.h>

#include <algorithm>
#include <deque>
#include <fstream>

#include "core_peers.h"

namespace velmo::e2e {
namespace {

constexpr auto kReadyLimit = 420s;  // a cold Tor client and a published onion service
constexpr auto kCallLimit = 180s;   // a command (a registry call, an intake, a pair step)
constexpr auto kSendLimit = 240s;   // a send with its proof of work and its route
constexpr auto kFileLimit = 300s;   // an arrival opened and filed, an acknowledgement back
constexpr auto kPairLimit = 300s;   // a pair exchange from the code to its end
constexpr auto kQuietSpan = 3000ms;
constexpr auto kStepGap = 3000ms;   // the pair run's pause between steps

const char* const kPass[] = {"the handle owner's passphrase, long", "the handle typer's passphrase, long",
                             "the code sharer's passphrase, long", "the code typer's passphrase, long enough"};
const char* const kNames[] = {"a", "b", "c", "d"};

struct Reachers {
  Net net;
  std::unique_ptr<Folder> root;
  std::unique_ptr<Folder> runtime;
  std::unique_ptr<NoticeServer> notices;
  std::unique_ptr<CorePeer> peers[4];
  json ready[4];
  std::string failure;
};
Reachers* g_reach = nullptr;

class ReachersEnd final : public ::testing::Environment {
 public:
  void TearDown() override {
    if (!g_reach) return;
    for (auto& p : g_reach->peers) p.reset();
    delete g_reach;
    g_reach = nullptr;
  }
};
::testing::Environment* const g_reachEnd = ::testing::AddGlobalTestEnvironment(new ReachersEnd);

std::string traceOf(const CorePeer& p) {
  std::ifstream f(g_reach->root->path() + "/" + p.name() + "/data/velmo/trace.txt");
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

bool traceHas(const CorePeer& p, const std::string& text) {
  std::ifstream f(g_reach->root->path() + "/" + p.name() + "/data/velmo/trace.txt");
  std::string l;
  while (std::getline(f, l)) {
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}

class ReachPeers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (g_reach) return;
    ::signal(SIGPIPE, SIG_IGN);
    g_reach = new Reachers();
    Reachers& s = *g_reach;
    s.net = readNet();
    if (!s.net.failure.empty()) {
      s.failure = s.net.failure;
      return;
    }
    if (s.net.web.empty()) {
      s.failure = "the e2e network has no handle registry";
      return;
    }
    s.root = std::make_unique<Folder>();
    s.runtime = std::make_unique<Folder>("/dev/shm");
    s.notices = std::make_unique<NoticeServer>(env("VELMO_MOCK_BUS"), s.root->path() + "/notify.log");
    if (!s.notices->ready()) {
      s.failure = "the stand-in notification server did not start";
      return;
    }
    for (int i = 0; i < 4; ++i) {
      s.peers[i] = std::make_unique<CorePeer>(kNames[i], s.root->path() + "/" + kNames[i], s.runtime->path(), s.net);
      s.peers[i]->tell({{"do", "open"}, {"passphrase", kPass[i]}});
    }
    for (int i = 0; i < 4; ++i) {
      json r = s.peers[i]->awaitKey("ready", kReadyLimit);
      s.ready[i] = r.contains("ready") ? r["ready"] : json();
      if (s.ready[i].is_null()) s.failure += std::string(kNames[i]) + " did not get ready; ";
    }
  }
  void SetUp() override {
    ASSERT_NE(g_reach, nullptr);
    ASSERT_TRUE(g_reach->failure.empty()) << g_reach->failure;
  }

  static CorePeer& peer(int i) { return *g_reach->peers[i]; }
  static CorePeer& a() { return peer(0); }
  static CorePeer& b() { return peer(1); }
  static CorePeer& c() { return peer(2); }
  static CorePeer& d() { return peer(3); }
  static std::string idOf(int i) { return g_reach->ready[i].value("id", ""); }

  static json ask(CorePeer& p, const json& cmd, const std::string& key, std::chrono::seconds limit = kCallLimit) {
    p.tell(cmd);
    json got = p.awaitKey(key, limit);
    return got.is_object() && got.contains(key) ? got[key] : json();
  }

  static json rowOf(CorePeer& p, const std::string& other) {
    const json got = ask(p, {{"do", "requests"}}, "requests");
    if (!got.is_array()) return json();
    for (const auto& r : got) {
      if (r.value("peer", "") == other) return r;
    }
    return json();
  }

  static json awaitRowOf(CorePeer& p, const std::string& other, const std::function<bool(const json&)>& wanted,
                         std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    json last;
    while (std::chrono::steady_clock::now() < until) {
      last = rowOf(p, other);
      if (last.is_object() && wanted(last)) return last;
      p.readFor(500ms);
    }
    ADD_FAILURE() << p.name() << ": the row of " << other << " never came as wanted (last read: " << last.dump()
                  << ")" << traceOf(p);
    return json();
  }

  static json mainInvite(CorePeer& p) {
    const json got = ask(p, {{"do", "myInvite"}}, "myInvite");
    return got.is_object() ? got.value("main", json()) : json();
  }

  static json openLink(CorePeer& p, const std::string& link) {
    const json got = ask(p, {{"do", "openLink"}, {"link", link}}, "openLink");
    return got.is_object() ? got : json::object();
  }

  static json claim(CorePeer& p, const std::string& handle, std::optional<std::string> invite, bool record) {
    json cmd = {{"do", "claimHandle"}, {"handle", handle}, {"record", record}};
    if (invite) cmd["invite"] = *invite;
    const json got = ask(p, cmd, "claimHandle");
    return got.is_object() ? got : json::object();
  }

  static std::string send(CorePeer& from, const std::string& to, const std::string& text, bool& went) {
    from.tell({{"do", "send"}, {"peer", to}, {"text", text}});
    const json saved = from.awaitEvent("saved", kCallLimit);
    const std::string uid = saved.is_object() ? saved.value("uid", "") : "";
    const json sent = from.awaitKey("sent", kSendLimit);
    went = sent.is_object() && sent.value("sent", false) && sent.value("uid", "") == uid;
    return uid;
  }

  static json awaitChatRow(CorePeer& p, const std::string& chat, const std::string& uid,
                           const std::function<bool(const json&)>& wanted, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      const json rows = ask(p, {{"do", "rows"}, {"peer", chat}}, "rows");
      if (rows.is_array()) {
        for (const auto& r : rows) {
          if (r.value("uid", "") == uid && wanted(r)) return r;
        }
      }
      p.readFor(500ms);
    }
    return json();
  }

  // A text filed once at the other side and delivered at the sender.
  static void expectTextGoes(CorePeer& from, const std::string& fromId, CorePeer& to, const std::string& toId,
                             const std::string& text) {
    bool went = false;
    const std::string uid = send(from, toId, text, went);
    ASSERT_TRUE(went) << from.name() << "'s text to " << to.name() << " did not go" << traceOf(from);
    const json filed = awaitChatRow(to, fromId, uid, [](const json&) { return true; }, kFileLimit);
    ASSERT_TRUE(filed.is_object()) << to.name() << " never filed " << uid << traceOf(to) << traceOf(from);
    EXPECT_EQ(filed.value("text", ""), text);
    const json delivered =
        awaitChatRow(from, toId, uid, [](const json& r) { return r.value("delivered", 0) == 1; }, kFileLimit);
    EXPECT_TRUE(delivered.is_object()) << from.name() << "'s row " << uid << " never turned delivered"
                                       << traceOf(from) << traceOf(to);
  }

  // One step of a pair run: the core's answer ("done" on a match, with the peer).
  static json step(CorePeer& p, std::int64_t run) { return ask(p, {{"do", "pairStep"}, {"run", run}}, "pairStep"); }
};

// ---- Handles ------------------------------------------------------------------------------------------------------

TEST_F(ReachPeers, AHostileRegistryEntryForAliceReadsAsNobodysAndAddsNothing) {
  const std::string idA = idOf(0);
  const json invitedB = mainInvite(b());
  ASSERT_TRUE(invitedB.is_string()) << "B has no main invite" << traceOf(b());
  const std::string nobody = "Nobody has claimed @alice";

  // The entry names A's key but keeps another key's invite (B's own).
  json claimed = claim(a(), "alice", invitedB.get<std::string>(), false);
  ASSERT_EQ(claimed.value("answer", ""), "ok") << claimed.dump() << traceOf(a());
  json opened = openLink(b(), "@alice");
  EXPECT_NE(opened.value("message", "").find(nobody), std::string::npos) << opened.dump() << traceOf(b());
  EXPECT_FALSE(opened.value("added", true)) << opened.dump();

  // A version 3 link of A's own id binds its keys to nothing: never served.
  const json v3 = ask(a(), {{"do", "v3Link"}}, "v3Link");
  ASSERT_TRUE(v3.is_string() && v3.get<std::string>().rfind("velmo://share?", 0) == 0) << v3.dump() << traceOf(a());
  claimed = claim(a(), "alice", v3.get<std::string>(), false);
  ASSERT_EQ(claimed.value("answer", ""), "ok") << claimed.dump() << traceOf(a());
  opened = openLink(b(), "@alice");
  EXPECT_NE(opened.value("message", "").find(nobody), std::string::npos) << opened.dump() << traceOf(b());
  EXPECT_FALSE(opened.value("added", true)) << opened.dump();

  EXPECT_TRUE(rowOf(b(), idA).is_null()) << "B keeps a row of A: " << rowOf(b(), idA).dump();
}

TEST_F(ReachPeers, BAddsAByTypingTheClaimedHandleAndTheyWriteEachOther) {
  const std::string idA = idOf(0), idB = idOf(1);

  // The claimer's claim with the claim's own invite: A's version 4 share link
  // (kept by the invite upkeep, which runs first when none is kept yet).
  ASSERT_TRUE(mainInvite(a()).is_string()) << "A has no main invite" << traceOf(a());
  const json claimed = claim(a(), "alice", std::nullopt, true);
  ASSERT_EQ(claimed.value("answer", ""), "ok") << claimed.dump() << traceOf(a());
  EXPECT_EQ(claimed.value("invite", "").rfind("velmo://share?v=4&i=", 0), 0u) << claimed.dump();

  const json opened = openLink(b(), "@alice");
  ASSERT_TRUE(opened.value("added", false)) << "B's intake of @alice: " << opened.dump() << traceOf(b());
  ASSERT_TRUE(rowOf(b(), idA).is_object()) << "B keeps no row of A after the look-up" << traceOf(b());

  // The first contact: B's first text makes A's request; A accepts.
  const std::string first = "found you by your handle";
  bool went = false;
  send(b(), idA, first, went);
  ASSERT_TRUE(went) << "B's first text did not go" << traceOf(b());
  const json request = awaitRowOf(
      a(), idB,
      [&](const json& r) {
        const auto& t = r.value("texts", json::array());
        return std::find(t.begin(), t.end(), json(first)) != t.end();
      },
      kFileLimit);
  ASSERT_TRUE(request.is_object()) << traceOf(b());
  const json accepted = ask(a(), {{"do", "accept"}, {"peer", idB}}, "accept", kFileLimit);
  ASSERT_EQ(accepted, json("ok")) << traceOf(a());
  ASSERT_TRUE(awaitRowOf(b(), idA, [](const json& r) { return r.value("backPaired", false); }, kFileLimit).is_object())
      << "B never turned back-paired after A's accept" << traceOf(a());

  ASSERT_NO_FATAL_FAILURE(expectTextGoes(a(), idA, b(), idB, "welcome, @alice here"));
  ASSERT_NO_FATAL_FAILURE(expectTextGoes(b(), idB, a(), idA, "glad the handle worked"));
}

// ---- Pair codes ---------------------------------------------------------------------------------------------------

TEST_F(ReachPeers, WrongPairCodesAreCountedAtTheSharerUntilTheTriesRunOut) {
  const json shared = ask(c(), {{"do", "pairShare"}}, "pairShare");
  ASSERT_TRUE(shared.contains("run")) << shared.dump() << traceOf(c());
  const std::string code = shared.value("code", "");
  ASSERT_EQ(code.size(), 10u) << code;  // "12 345 678"
  // The same two digits lead to C's share; the other six are wrong.
  std::string wrong = code.substr(0, 3);
  for (std::size_t i = 3; i < code.size(); ++i) wrong += code[i] == ' ' ? ' ' : char('0' + (code[i] - '0' + 1) % 10);
  const json joined = ask(d(), {{"do", "pairJoin"}, {"code", wrong}}, "pairJoin");
  ASSERT_TRUE(joined.contains("run")) << joined.dump() << traceOf(d());
  const std::int64_t sharer = shared["run"], joiner = joined["run"];

  std::vector<std::string> seen;
  const auto until = std::chrono::steady_clock::now() + kPairLimit;
  bool joinerEnded = false;
  while (std::chrono::steady_clock::now() < until) {
    if (!joinerEnded) {
      const std::string j = step(d(), joiner).value("answer", "");
      joinerEnded = j.rfind("error:", 0) == 0;
    }
    const std::string s = step(c(), sharer).value("answer", "");
    if (seen.empty() || seen.back() != s) seen.push_back(s);
    if (s == "error: tries" || s == "done") break;
    c().readFor(kStepGap);
  }
  EXPECT_NE(std::find(seen.begin(), seen.end(), "wait 1"), seen.end())
      << "C's steps: " << json(seen).dump() << traceOf(c());
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), "error: tries") << "C's steps: " << json(seen).dump() << traceOf(c()) << traceOf(d());
  ask(c(), {{"do", "pairEnd"}, {"run", sharer}}, "pairEnd");
  ask(d(), {{"do", "pairEnd"}, {"run", joiner}}, "pairEnd");
}

TEST_F(ReachPeers, ATypedPairCodeMatchesBothSidesAndTheyWriteEachOther) {
  const std::string idC = idOf(2), idD = idOf(3);
  const json shared = ask(c(), {{"do", "pairShare"}}, "pairShare");
  ASSERT_TRUE(shared.contains("run")) << shared.dump() << traceOf(c());
  // D types the code as read aloud, in full-width digits with the groups' spaces.
  std::string typed;
  for (char ch : shared.value("code", "")) {
    if (ch == ' ') {
      typed += ' ';
    } else {
      typed += "\xEF\xBC";
      typed += char(0x90 + (ch - '0'));
    }
  }
  const json joined = ask(d(), {{"do", "pairJoin"}, {"code", typed}}, "pairJoin");
  ASSERT_TRUE(joined.contains("run")) << joined.dump() << traceOf(d());
  const std::int64_t sharer = shared["run"], joiner = joined["run"];

  json matchC, matchD;
  std::vector<std::string> seenC, seenD;
  const auto until = std::chrono::steady_clock::now() + kPairLimit;
  while ((matchC.is_null() || matchD.is_null()) && std::chrono::steady_clock::now() < until) {
    if (matchD.is_null()) {
      const json j = step(d(), joiner);
      seenD.push_back(j.value("answer", ""));
      if (j.value("answer", "") == "done") matchD = j;
      if (seenD.back().rfind("error:", 0) == 0) break;
    }
    if (matchC.is_null()) {
      const json s = step(c(), sharer);
      seenC.push_back(s.value("answer", ""));
      if (s.value("answer", "") == "done") matchC = s;
      if (seenC.back().rfind("error:", 0) == 0) break;
    }
    if (matchC.is_null() || matchD.is_null()) d().readFor(kStepGap);
  }
  ASSERT_TRUE(matchC.is_object()) << "C's steps: " << json(seenC).dump() << traceOf(c());
  ASSERT_TRUE(matchD.is_object()) << "D's steps: " << json(seenD).dump() << traceOf(d());
  EXPECT_EQ(matchC.value("peer", ""), idD);
  EXPECT_EQ(matchD.value("peer", ""), idC);

  // Both confirm.
  const json addedC = ask(c(), {{"do", "pairAdd"}, {"run", sharer}}, "pairAdd", kFileLimit);
  ASSERT_TRUE(addedC.value("added", false)) << addedC.dump() << traceOf(c());
  const json addedD = ask(d(), {{"do", "pairAdd"}, {"run", joiner}}, "pairAdd", kFileLimit);
  ASSERT_TRUE(addedD.value("added", false)) << addedD.dump() << traceOf(d());
  ASSERT_TRUE(rowOf(c(), idD).is_object()) << traceOf(c());
  ASSERT_TRUE(rowOf(d(), idC).is_object()) << traceOf(d());

  // The joiner writes first, through the sharer's one-time invite; then back.
  ASSERT_NO_FATAL_FAILURE(expectTextGoes(d(), idD, c(), idC, "I typed your code"));
  ASSERT_NO_FATAL_FAILURE(expectTextGoes(c(), idC, d(), idD, "and I read it to you"));
}

// ---- Links from outside -------------------------------------------------------------------------------------------

TEST_F(ReachPeers, ALinkFromOutsideWaitsForTheUnlockAndAsksBeforeItAdds) {
  const std::string idC = idOf(2);
  const json invitedC = mainInvite(c());
  ASSERT_TRUE(invitedC.is_string()) << "C has no main invite" << traceOf(c());
  const std::string link = invitedC.get<std::string>();
  ASSERT_EQ(ask(a(), {{"do", "screen"}, {"on", true}}, "screen"), json(true));
  ASSERT_EQ(ask(a(), {{"do", "lock"}, {"on", true}}, "lock"), json(true));

  // Handed over while locked (with the trailing encoded white space some
  // launchers add): nothing is asked until the unlock.
  ASSERT_EQ(ask(a(), {{"do", "launchLink"}, {"link", link + "%20%0A"}}, "launchLink"), json("handed"));
  EXPECT_FALSE(a().take([](const json& j) { return j.value("ev", "") == "confirm"; }, kQuietSpan))
      << "A asked while locked";
  EXPECT_TRUE(traceHas(a(), "deep link: waits for the unlock")) << traceOf(a());

  ASSERT_EQ(ask(a(), {{"do", "lock"}, {"on", false}}, "lock"), json(false));
  json asked = a().awaitEvent("confirm", kCallLimit);
  ASSERT_TRUE(asked.is_object()) << traceOf(a());
  ASSERT_EQ(ask(a(), {{"do", "confirm"}, {"yes", false}}, "confirm"), json(false));
  a().readFor(kQuietSpan);
  EXPECT_TRUE(rowOf(a(), idC).is_null()) << "A added C without a yes";

  // Asked again (a later link), a yes adds the contact.
  ASSERT_EQ(ask(a(), {{"do", "launchLink"}, {"link", link}}, "launchLink"), json("handed"));
  asked = a().awaitEvent("confirm", kCallLimit);
  ASSERT_TRUE(asked.is_object()) << traceOf(a());
  ASSERT_EQ(ask(a(), {{"do", "confirm"}, {"yes", true}}, "confirm"), json(true));
  EXPECT_TRUE(awaitRowOf(a(), idC, [](const json&) { return true; }, kCallLimit).is_object());
  ask(a(), {{"do", "screen"}, {"on", false}}, "screen");
}

}  // namespace
}  // namespace velmo::e2e

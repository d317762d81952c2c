// Two cores in two processes on a private Tor network on loopback, with a real
// Nostr relay on loopback: onion frames, relay frames, the status line against
// the real Tor, and a killed Tor child. The network is the e2e label's shared
// one (the e2e_net fixture, whose addresses VELMO_E2E_NET names); run alone,
// without the fixture, the program starts one of its own for all its tests.
// Every process started here is stopped here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string env(const char* k) {
  const char* v = std::getenv(k);
  return v ? v : "";
}

// A child process with pipes to its standard input and output.
class Proc {
 public:
  Proc(std::vector<std::string> argv, std::vector<std::string> extraEnv) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      for (auto& e : extraEnv) putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> a;
      for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
      a.push_back(nullptr);
      execvp(a[0], a.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~Proc() { stop(); }
  void closeInput() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }
  void stop() {
    if (pid_ <= 0) return;
    closeInput();
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(50ms);
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (out_ >= 0) close(out_);
    out_ = -1;
  }
  void writeLine(const std::string& s) {
    std::string l = s + "\n";
    ASSERT_EQ(write(in_, l.data(), l.size()), static_cast<ssize_t>(l.size()));
  }
  // One line of output, or "" at the limit.
  std::string readLine(std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto nl = buf_.find('\n');
      if (nl != std::string::npos) {
        std::string l = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return l;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "";
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char c[4096];
      ssize_t n = read(out_, c, sizeof c);
      if (n <= 0) return "";
      buf_.append(c, static_cast<std::size_t>(n));
    }
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buf_;
};

// One core: the peer program with libwrem.
class Peer {
 public:
  explicit Peer(const std::string& name, const std::string& torrc, const std::string& root)
      : folder_(root + "/" + name),
        proc_({env("VELMO_NET_PEER"), env("VELMO_OUT") + "/lib/libwrem.so"},
              {"VELMO_TOR_NETWORK=" + torrc}) {
    fs::create_directories(folder_);
  }
  template <class... A>
  std::string call(const std::string& name, A... args) {
    std::string line = name;
    ((line += "\t" + std::string(args)), ...);
    proc_.writeLine(line);
    std::string got = proc_.readLine(120s);
    if (got.empty()) return "peer: no answer to " + name;
    return nlohmann::json::parse(got).get<std::string>();
  }
  const std::string& folder() const { return folder_; }
  void stop() { proc_.stop(); }

 private:
  std::string folder_;
  Proc proc_;
};

// The shared network: the private Tor network and the relay.
struct Network {
  std::string dir;
  std::string torrc;
  std::unique_ptr<Proc> relay;
  std::string relayUrl;
  std::string failure;
  bool shared = false;  // the label's network: other tests' events are on its relay too
};
Network* g_net = nullptr;

class NetEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_net = new Network();
    char tmpl[] = "/tmp/velmo-net-XXXXXX";
    g_net->dir = mkdtemp(tmpl);
    if (std::ifstream shared(env("VELMO_E2E_NET")); shared) {
      const auto net = nlohmann::json::parse(shared, nullptr, false);
      if (net.is_object() && net.contains("torrc") && net.contains("relay")) {
        g_net->shared = true;
        g_net->torrc = net["torrc"].get<std::string>();
        g_net->relayUrl = net["relay"].get<std::string>();
        return;
      }
    }
    std::string nodeModules = env("VELMO_NODE_MODULES");
    if (!fs::exists(nodeModules + "/@nostr-relay/event-repository-sqlite")) {
      g_net->failure = "the test relay is not installed in " + nodeModules + " (run scripts/setup.sh)";
      return;
    }
    g_net->relay = std::make_unique<Proc>(
        std::vector<std::string>{"node", env("VELMO_NET_TESTS") + "/relay.js"},
        std::vector<std::string>{"NODE_PATH=" + nodeModules});
    std::string port = g_net->relay->readLine(20s);
    if (port.rfind("PORT ", 0) != 0) {
      g_net->failure = "the test relay did not start";
      return;
    }
    g_net->relayUrl = "ws://127.0.0.1:" + port.substr(5);
    int base = 20000 + static_cast<int>(getpid() % 4000) * 10;
    std::string cmd = "VELMO_NET_OWNER=" + std::to_string(getpid()) + " " + env("VELMO_NET_TESTS") + "/tor_network.sh start " + g_net->dir + "/tor " +
                      std::to_string(base) + " > " + g_net->dir + "/net.out 2> " + g_net->dir + "/net.err";
    if (std::system(cmd.c_str()) != 0) {
      std::ifstream e(g_net->dir + "/net.err");
      std::stringstream s;
      s << e.rdbuf();
      g_net->failure = "the private Tor network did not come up: " + s.str();
      return;
    }
    g_net->torrc = g_net->dir + "/tor/client.torrc";
  }
  void TearDown() override {
    if (!g_net) return;
    if (!g_net->shared) {
      std::string cmd = env("VELMO_NET_TESTS") + "/tor_network.sh stop " + g_net->dir + "/tor";
      (void)std::system(cmd.c_str());
    }
    if (g_net->relay) g_net->relay->stop();
    std::error_code ec;
    fs::remove_all(g_net->dir, ec);
    delete g_net;
    g_net = nullptr;
  }
};
const auto* g_env = ::testing::AddGlobalTestEnvironment(new NetEnvironment());

std::string waitFor(const std::function<std::string()>& f, const std::function<bool(const std::string&)>& good,
                    std::chrono::seconds limit, std::chrono::milliseconds every = 300ms) {
  auto until = std::chrono::steady_clock::now() + limit;
  std::string last;
  while (std::chrono::steady_clock::now() < until) {
    last = f();
    if (good(last)) return last;
    std::this_thread::sleep_for(every);
  }
  return last;
}

class WremNetE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(g_net, nullptr);
    ASSERT_TRUE(g_net->failure.empty()) << g_net->failure;
  }
  // A core with an identity, the relay and a published onion service.
  std::unique_ptr<Peer> startPeer(const std::string& name, std::vector<std::string>* seen = nullptr) {
    auto p = std::make_unique<Peer>(name, g_net->torrc, g_net->dir);
    EXPECT_EQ(p->call("WremGenerateIdentity").rfind("error", 0), std::string::npos);
    EXPECT_EQ(p->call("WremSetTransportMode", "balanced"), "ok");
    EXPECT_EQ(p->call("WremNostrInit", g_net->relayUrl), "ok");
    if (seen) seen->push_back(p->call("WremGetStatus"));
    std::string onion = p->call("WremStartListener", p->folder());
    EXPECT_TRUE(onion.size() == 62 && onion.ends_with(".onion")) << onion;
    return p;
  }
};

std::string word(const std::string& status) { return status.substr(0, status.find('|')); }

TEST_F(WremNetE2e, TwoCoresTradeOnionAndRelayFramesByteForByte) {
  std::vector<std::string> walk;
  auto a = startPeer("a", &walk);
  auto b = startPeer("b");
  const std::string xa = a->call("WremMyXPubkey"), xb = b->call("WremMyXPubkey");
  ASSERT_EQ(xa.size(), 64u);
  ASSERT_EQ(xb.size(), 64u);
  const std::string onionB = b->call("WremStartListener", b->folder());

  // The status line walks off, starting, bootstrapped or publishing, reachable.
  std::string last;
  auto status = waitFor(
      [&] {
        std::string s = a->call("WremGetStatus");
        if (word(s) != last) walk.push_back(s), last = word(s);
        return s;
      },
      [](const std::string& s) { return s.rfind("reachable|", 0) == 0; }, 120s, 100ms);
  ASSERT_EQ(word(status), "reachable") << status;
  ASSERT_GE(walk.size(), 2u);
  EXPECT_EQ(word(walk.front()), "off");
  waitFor([&] { return b->call("WremGetStatus"); }, [](const std::string& s) { return s.rfind("reachable|", 0) == 0; },
          120s);

  // Onion: A to B, acknowledged, drained byte for byte.
  const std::string onionFrame = "BQk0ZnJhbWUgb3ZlciB0aGUgb25pb24gcm91dGUgw6kg8J+Shg==";
  std::string sent = waitFor([&] { return a->call("WremSendTo", onionB, onionFrame); },
                             [](const std::string& s) { return s == "ok"; }, 90s, 1000ms);
  ASSERT_EQ(sent, "ok");
  std::string inbox = waitFor([&] { return b->call("WremDrainInbox"); },
                              [](const std::string& s) { return !s.empty(); }, 10s);
  EXPECT_EQ(inbox, onionFrame);
  EXPECT_EQ(b->call("WremDrainInbox"), "");
  EXPECT_NE(a->call("WremSendTo", "not-an-onion", "x").rfind("error", 0), std::string::npos);

  // Relay: A to B on the pair lane; B polls, acknowledges, and the frame is gone.
  EXPECT_EQ(b->call("WremNostrSubscribe", "#0", xa), "ok");
  const std::string relayFrame = "{\"pz\":\"000\",\"k\":\"relay frame \\u00e9 \xf0\x9f\x92\x86\"}";
  ASSERT_EQ(a->call("WremNostrSend", "#0", xb, relayFrame), "ok");
  std::string poll = waitFor([&] { return b->call("WremNostrPoll"); },
                             [](const std::string& s) { return s.find("\"m\":[{") != std::string::npos; }, 20s);
  auto pj = nlohmann::json::parse(poll);
  ASSERT_EQ(pj["m"].size(), 1u) << poll;
  EXPECT_EQ(pj["m"][0]["t"], xa);
  EXPECT_EQ(pj["m"][0]["c"], relayFrame);
  EXPECT_GT(pj["m"][0]["a"].get<long long>(), 0);
  EXPECT_EQ(b->call("WremNostrAck", pj["k"].get<std::string>(), "[]"), "ok");
  EXPECT_EQ(b->call("WremNostrPoll"), R"({"k":"","m":[]})");

  // A third core writes to B, claiming in the text to be A: B never files it under A.
  auto c = startPeer("c");
  EXPECT_EQ(c->call("WremNostrSend", "#0", xb, "{\"from\":\"" + xa + "\"}"), "ok");
  ASSERT_EQ(a->call("WremNostrSend", "#0", xb, "after"), "ok");
  poll = waitFor([&] { return b->call("WremNostrPoll"); },
                 [](const std::string& s) { return s.find("after") != std::string::npos; }, 20s);
  pj = nlohmann::json::parse(poll);
  for (auto& m : pj["m"]) EXPECT_EQ(m["c"].get<std::string>().find("from"), std::string::npos) << poll;
  EXPECT_EQ(b->call("WremNostrAck", pj["k"].get<std::string>(), "[]"), "ok");

  // Every event our cores signed checks out with nostr-tools.
  std::string cmd = "NODE_PATH=" + env("VELMO_NODE_MODULES") + " node " + env("VELMO_NET_TESTS") +
                    "/verify_events.js " + g_net->relayUrl;
  FILE* f = popen(cmd.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char buf[256] = {0};
  std::string verdict = fgets(buf, sizeof buf, f) ? buf : "";
  pclose(f);
  if (g_net->shared) {
    // The shared relay holds the other tests' events as well: every one checks out.
    int valid = -1, invalid = -1;
    ASSERT_EQ(std::sscanf(verdict.c_str(), "valid %d invalid %d", &valid, &invalid), 2) << verdict;
    EXPECT_GE(valid, 3) << verdict;
    EXPECT_EQ(invalid, 0) << verdict;
  } else {
    EXPECT_EQ(verdict, "valid 3 invalid 0\n");
  }
}

// 64 or 32 random lower-case hex digits: every run's keys and invite ids are
// new on the shared relay.
std::string randomHex(std::size_t digits) {
  static std::mt19937_64 rng{std::random_device{}()};
  static const char* hexDigits = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < digits; ++i) s.push_back(hexDigits[rng() % 16]);
  return s;
}

// First contacts on the relay alone (no Tor): hellos and openers arrive with
// the key the receiving core read off the relay event's signature, and that
// key is the hello seal key of the two identities; what the content claims is
// not believed.
TEST_F(WremNetE2e, FirstContactsArriveWithTheirSendersSealKey) {
  auto relayPeer = [&](const std::string& name) {
    auto p = std::make_unique<Peer>(name, g_net->torrc, g_net->dir);
    EXPECT_EQ(p->call("WremGenerateIdentity").rfind("error", 0), std::string::npos);
    EXPECT_EQ(p->call("WremSetTransportMode", "balanced"), "ok");
    EXPECT_EQ(p->call("WremNostrInit", g_net->relayUrl), "ok");
    return p;
  };
  auto a = relayPeer("fa"), b = relayPeer("fb"), c = relayPeer("fc");
  const std::string xa = a->call("WremMyXPubkey"), xb = b->call("WremMyXPubkey"), xc = c->call("WremMyXPubkey");

  // B hears its own first-contact address and one invite.
  EXPECT_EQ(b->call("WremFirstContactRelays"), "0");
  EXPECT_EQ(b->call("WremNostrSubscribeFirstContact", "#1", "#0"), "error: bad identity");
  EXPECT_EQ(b->call("WremNostrSubscribeFirstContact", "#0", "#-1"), "error: bad counter");
  const std::string address = b->call("WremFirstContactPk", "#0", "#3");
  ASSERT_EQ(address.size(), 64u) << address;
  ASSERT_EQ(b->call("WremNostrSubscribeFirstContact", "#0", "#3"), "ok");
  const std::string secret = randomHex(64), inviteId = randomHex(32), invite = b->call("WremFcKeyPk", secret);
  EXPECT_EQ(b->call("WremNostrSubscribeFcKey", "#0", "not-an-invite-id", secret), "error: bad invite id");
  ASSERT_EQ(b->call("WremNostrSubscribeFcKey", "#0", inviteId, secret), "ok");
  EXPECT_EQ(waitFor([&] { return b->call("WremFirstContactRelays"); },
                    [](const std::string& n) { return n != "0"; }, 20s),
            "1");

  // The seal key of A and B, each side from its own private key; C's is another.
  const std::string sealA = b->call("WremHelloSealPk", "#0", xa), sealC = b->call("WremHelloSealPk", "#0", xc);
  ASSERT_EQ(sealA.size(), 64u) << sealA;
  EXPECT_EQ(a->call("WremHelloSealPk", "#0", xb), sealA);
  EXPECT_NE(sealC, sealA);

  const std::string hello = "VkhMMQ" + randomHex(40) + ".7.000";
  const std::string tag = "f0:" + inviteId;
  ASSERT_EQ(a->call("WremNostrSendHello", "#0", xb, address, hello + "1"), "ok");
  ASSERT_EQ(a->call("WremNostrSendHello", "#0", xb, "", hello + "2"), "ok");
  ASSERT_EQ(a->call("WremNostrSendHello", "#0", xb, invite, hello + "3"), "ok");
  ASSERT_EQ(a->call("WremNostrSendFirstContact", "#0", xb, invite, "AwOpener"), "ok");
  ASSERT_EQ(a->call("WremNostrSendFirstContact", "#0", xb, address, "AwFirst"), "ok");
  // C writes A's seal key into its contents; the last frame marks the end.
  ASSERT_EQ(c->call("WremNostrSendFirstContact", "#0", xb, address, "vhl:" + sealA + "|" + hello + "1"), "ok");
  ASSERT_EQ(c->call("WremNostrSendFirstContact", "#0", xb, invite, sealA + "|" + hello + "3"), "ok");
  ASSERT_EQ(c->call("WremNostrSendFirstContact", "#0", xb, address, "AwLast"), "ok");

  const std::multiset<std::pair<std::string, std::string>> expected = {
      {"firstcontact", "vhl:" + sealA + "|" + hello + "1"},
      {"firstcontact", "vhl:" + sealA + "|" + hello + "2"},
      {tag, sealA + "|" + hello + "3"},
      {tag, sealA + "|AwOpener"},
      {"firstcontact", "AwFirst"},
      {tag, sealC + "|" + sealA + "|" + hello + "3"},
      {"firstcontact", "AwLast"},
  };
  std::multiset<std::pair<std::string, std::string>> got;
  auto until = std::chrono::steady_clock::now() + 30s;
  while (got.size() < expected.size() && std::chrono::steady_clock::now() < until) {
    auto pj = nlohmann::json::parse(b->call("WremNostrPoll"));
    for (auto& m : pj["m"]) got.insert({m["t"].get<std::string>(), m["c"].get<std::string>()});
    const std::string token = pj["k"].get<std::string>();
    if (!token.empty()) {
      EXPECT_EQ(b->call("WremNostrAck", token, "[]"), "ok");
    }
    if (pj["m"].empty()) std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(b->call("WremNostrUnsubscribeFcKey", "#0", inviteId), "ok");
}

// The pid of the tor child whose command line names the folder.
pid_t torChildOf(const std::string& folder) {
  DIR* d = opendir("/proc");
  pid_t found = -1;
  while (dirent* e = readdir(d)) {
    pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    // A process that ends while its command line is read is skipped.
    std::string cl;
    try {
      std::ifstream f("/proc/" + std::string(e->d_name) + "/cmdline");
      cl.assign(std::istreambuf_iterator<char>(f), {});
    } catch (const std::exception&) {
      continue;
    }
    if (cl.find(folder + "/tor/torrc") != std::string::npos) found = pid;
  }
  closedir(d);
  return found;
}

TEST_F(WremNetE2e, AKilledTorChildIsNoticedAndStartsAgain) {
  auto a = startPeer("k");
  auto s = waitFor([&] { return a->call("WremGetStatus"); },
                   [](const std::string& x) { return x.rfind("reachable|", 0) == 0; }, 120s);
  ASSERT_EQ(word(s), "reachable") << s;
  int gen = std::atoi(s.substr(s.rfind('|') + 1).c_str());
  pid_t tor = torChildOf(a->folder());
  ASSERT_GT(tor, 0);
  ASSERT_EQ(kill(tor, SIGKILL), 0);
  s = waitFor([&] { return a->call("WremGetStatus"); }, [](const std::string& x) { return x.rfind("off|", 0) == 0; },
              15s);
  ASSERT_EQ(word(s), "off") << s;
  EXPECT_GT(std::atoi(s.substr(s.rfind('|') + 1).c_str()), gen);
  auto state = nlohmann::json::parse(a->call("WremTransportState"));
  EXPECT_EQ(state["tor"], "off");
  EXPECT_EQ(a->call("WremStartListener", a->folder()).size(), 62u);
  s = waitFor([&] { return a->call("WremGetStatus"); },
              [](const std::string& x) { return x.rfind("reachable|", 0) == 0; }, 120s);
  EXPECT_EQ(word(s), "reachable") << s;
}

// The desktop keeps the engine's Tor folder in its documents and reaches it
// through a link in the runtime folder; Tor refuses a linked data directory,
// so the core hands it the real folder.
TEST_F(WremNetE2e, AListenerFolderReachedThroughALinkStarts) {
  auto p = std::make_unique<Peer>("l", g_net->torrc, g_net->dir);
  ASSERT_EQ(p->call("WremGenerateIdentity").rfind("error", 0), std::string::npos);
  const std::string kept = p->folder() + "/kept", runtime = p->folder() + "/runtime";
  fs::create_directories(kept + "/tor");
  fs::create_directories(runtime);
  fs::create_symlink(kept + "/tor", runtime + "/tor");
  const std::string onion = p->call("WremStartListener", runtime);
  EXPECT_EQ(onion.size(), 62u) << onion;
  auto s = waitFor([&] { return p->call("WremGetStatus"); },
                   [](const std::string& x) { return x.rfind("reachable|", 0) == 0; }, 120s);
  EXPECT_EQ(word(s), "reachable") << s;
  EXPECT_TRUE(fs::exists(kept + "/tor/torrc")) << "Tor's files are in the real folder";
  EXPECT_TRUE(fs::is_symlink(runtime + "/tor")) << "the link stays as it was";
}

TEST_F(WremNetE2e, StoppedTorIsPausedAndResumes) {
  auto a = startPeer("p");
  EXPECT_EQ(a->call("WremTorPaused"), "0");
  EXPECT_EQ(a->call("WremTorStop"), "ok");
  EXPECT_EQ(a->call("WremTorPaused"), "1");
  EXPECT_EQ(word(a->call("WremGetStatus")), "off");
  EXPECT_EQ(a->call("WremStartListener", a->folder()), "error: tor is asleep");
  EXPECT_EQ(a->call("WremTorResume"), "ok");
  EXPECT_EQ(a->call("WremTorPaused"), "0");
  EXPECT_NE(word(a->call("WremGetStatus")), "off");
}

}  // namespace

// The core's network with a private Tor network and a Nostr relay on loopback:
// an onion frame over an established circuit, a relay round trip, and the idle
// CPU of a core with Tor running. Needs tor, node and the test relay modules
// (scripts/setup.sh); the network comes up once (about 20 s).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Proc {
 public:
  Proc(std::vector<std::string> argv, std::vector<std::string> env) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      for (auto& e : env) putenv(const_cast<char*>(e.c_str()));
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
  ~Proc() {
    close(in_);
    for (int i = 0; i < 100 && waitpid(pid_, nullptr, WNOHANG) != pid_; ++i) std::this_thread::sleep_for(50ms);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(out_);
  }
  void write(const std::string& s) {
    std::string l = s + "\n";
    if (::write(in_, l.data(), l.size()) < 0) std::abort();
  }
  std::string line() {
    for (;;) {
      auto nl = buf_.find('\n');
      if (nl != std::string::npos) {
        std::string l = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return l;
      }
      char c[4096];
      ssize_t n = read(out_, c, sizeof c);
      if (n <= 0) return "";
      buf_.append(c, static_cast<std::size_t>(n));
    }
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
  int in_, out_;
  std::string buf_;
};

std::string env(const char* k) {
  const char* v = std::getenv(k);
  return v ? v : "";
}

struct Peer {
  Proc proc;
  std::string folder;
  Peer(const std::string& dir, const std::string& name, const std::string& torrc)
      : proc({VELMO_NET_PEER, VELMO_WREM_LIB}, {"VELMO_TOR_NETWORK=" + torrc}), folder(dir + "/" + name) {
    fs::create_directories(folder);
  }
  template <class... A>
  std::string call(const std::string& name, A... args) {
    std::string l = name;
    ((l += "\t" + std::string(args)), ...);
    proc.write(l);
    return nlohmann::json::parse(proc.line()).get<std::string>();
  }
};

struct World {
  std::string dir;
  std::unique_ptr<Proc> relay;
  std::string relayUrl;
  std::unique_ptr<Peer> a, b;
  std::string onionB, xa, xb;
  ~World() {
    a.reset();
    b.reset();
    relay.reset();
    std::string cmd = std::string(VELMO_NET_SCRIPTS) + "/tor_network.sh stop " + dir + "/tor";
    (void)std::system(cmd.c_str());
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

World* world() {
  static World* w = [] {
    auto* nw = new World();
    char t[] = "/tmp/velmo-net-bench-XXXXXX";
    nw->dir = mkdtemp(t);
    std::string mods = env("VELMO_NODE_MODULES").empty() ? "/opt/velmo-node/node_modules" : env("VELMO_NODE_MODULES");
    nw->relay = std::make_unique<Proc>(std::vector<std::string>{"node", std::string(VELMO_NET_SCRIPTS) + "/relay.js"},
                                      std::vector<std::string>{"NODE_PATH=" + mods});
    nw->relayUrl = "ws://127.0.0.1:" + nw->relay->line().substr(5);
    std::string cmd = "VELMO_NET_OWNER=" + std::to_string(getpid()) + " " + std::string(VELMO_NET_SCRIPTS) + "/tor_network.sh start " + nw->dir + "/tor " +
                      std::to_string(24000 + getpid() % 3000 * 10) + " >/dev/null";
    if (std::system(cmd.c_str()) != 0) std::abort();
    std::string torrc = nw->dir + "/tor/client.torrc";
    nw->a = std::make_unique<Peer>(nw->dir, "a", torrc);
    nw->b = std::make_unique<Peer>(nw->dir, "b", torrc);
    for (auto* p : {nw->a.get(), nw->b.get()}) {
      p->call("WremGenerateIdentity");
      p->call("WremSetTransportMode", "balanced");
      p->call("WremNostrInit", nw->relayUrl);
    }
    std::string started = nw->a->call("WremStartListener", nw->a->folder);
    if (started.rfind("error", 0) == 0) {
      std::fprintf(stderr, "bench_net: the core did not start (%s)\n", started.c_str());
      std::exit(1);  // the network's nodes end with this process
    }
    nw->onionB = nw->b->call("WremStartListener", nw->b->folder);
    nw->xa = nw->a->call("WremMyXPubkey");
    nw->xb = nw->b->call("WremMyXPubkey");
    for (int i = 0; i < 600 && nw->b->call("WremGetStatus").rfind("reachable", 0) != 0; ++i)
      std::this_thread::sleep_for(200ms);
    // The first frame builds the circuit; later ones ride it.
    for (int i = 0; i < 60 && nw->a->call("WremSendTo", nw->onionB, "warm") != "ok"; ++i) std::this_thread::sleep_for(1s);
    nw->b->call("WremDrainInbox");
    nw->b->call("WremNostrSubscribe", "#0", nw->xa);
    std::this_thread::sleep_for(1s);
    return nw;
  }();
  return w;
}

void BM_OnionFrameOverEstablishedCircuit(benchmark::State& s) {
  World* w = world();
  std::string frame(1100, 'A');
  for (auto _ : s) {
    if (w->a->call("WremSendTo", w->onionB, frame) != "ok") s.SkipWithError("onion send failed");
  }
  w->b->call("WremDrainInbox");
}
BENCHMARK(BM_OnionFrameOverEstablishedCircuit)->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(3);

void BM_RelayRoundTrip(benchmark::State& s) {
  World* w = world();
  static int n = 0;  // unique payloads across repetitions (an identical event is the same event)
  for (auto _ : s) {
    std::string payload = "frame " + std::to_string(++n);
    if (w->a->call("WremNostrSend", "#0", w->xb, payload) != "ok") s.SkipWithError("relay send failed");
    auto until = std::chrono::steady_clock::now() + 30s;
    for (;;) {
      auto poll = nlohmann::json::parse(w->b->call("WremNostrPoll"));
      if (!poll["m"].empty()) {
        w->b->call("WremNostrAck", poll["k"].get<std::string>(), "[]");
        break;
      }
      if (std::chrono::steady_clock::now() > until) {
        s.SkipWithError("relay frame did not arrive");
        break;
      }
    }
  }
}
BENCHMARK(BM_RelayRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(3);

// CPU seconds of a process and its children that are still running.
double cpuSeconds(pid_t pid) {
  double total = 0;
  DIR* d = opendir("/proc");
  while (dirent* e = readdir(d)) {
    pid_t p = std::atoi(e->d_name);
    if (p <= 0) continue;
    std::ifstream f("/proc/" + std::string(e->d_name) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), {});
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string st;
    long ppid = 0, x = 0;
    unsigned long ut = 0, stt = 0;
    rest >> st >> ppid;
    if (p != pid && ppid != pid) continue;
    for (int i = 0; i < 9; ++i) rest >> x;
    rest >> ut >> stt;
    total += double(ut + stt) / sysconf(_SC_CLK_TCK);
  }
  closedir(d);
  return total;
}

void BM_IdleCoreCpuWithTor(benchmark::State& s) {
  World* w = world();
  double share = 0;
  for (auto _ : s) {
    double c0 = cpuSeconds(w->a->proc.pid());
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(10s);
    double c1 = cpuSeconds(w->a->proc.pid());
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    share = (c1 - c0) / wall * 100.0;
  }
  s.counters["cpu_percent_of_a_core"] = share;
}
BENCHMARK(BM_IdleCoreCpuWithTor)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete world();
  return 0;
}

#pragma once
// The end-to-end harness of the core's network services: the private Tor
// network (with its obfs4 bridge relay), the Nostr relay and the loopback web
// endpoint of the relay service, all shared by every test of the program, and
// cores in processes of their own (the peer program with libwrem), each
// stopped by its test. Nothing leaves loopback.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace net2 {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string env(const char* k) {
  const char* v = std::getenv(k);
  return v ? v : "";
}

inline std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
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
  Proc(const Proc&) = delete;
  Proc& operator=(const Proc&) = delete;
  void stop() {
    if (pid_ <= 0) return;
    if (in_ >= 0) close(in_);
    in_ = -1;
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(50ms);
    }
    kill9();
  }
  void kill9() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (in_ >= 0) close(in_);
    in_ = -1;
    if (out_ >= 0) close(out_);
    out_ = -1;
  }
  bool writeLine(const std::string& s) {
    std::string l = s + "\n";
    return in_ >= 0 && write(in_, l.data(), l.size()) == static_cast<ssize_t>(l.size());
  }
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
      if (left.count() <= 0 || out_ < 0) return "";
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char c[65536];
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

// One core: the peer program with libwrem, its engine folder under the run's.
class Peer {
 public:
  Peer(const std::string& folder, std::vector<std::string> extraEnv)
      : folder_(folder), proc_({env("VELMO_NET_PEER"), env("VELMO_OUT") + "/lib/libwrem.so"}, std::move(extraEnv)) {
    fs::create_directories(folder_);
  }
  // A call with its arguments; a number is written "#n".
  template <class... A>
  std::string call(const std::string& name, A... args) {
    return callWithin(120s, name, args...);
  }
  template <class... A>
  std::string callWithin(std::chrono::milliseconds limit, const std::string& name, A... args) {
    send(name, args...);
    return answer(limit, name);
  }
  template <class... A>
  void send(const std::string& name, A... args) {
    std::string line = name;
    ((line += "\t" + std::string(args)), ...);
    proc_.writeLine(line);
  }
  std::string answer(std::chrono::milliseconds limit, const std::string& name = "") {
    std::string got = proc_.readLine(limit);
    if (got.empty()) return "peer: no answer to " + name;
    return nlohmann::json::parse(got).get<std::string>();
  }
  const std::string& folder() const { return folder_; }
  void stop() { proc_.stop(); }
  void kill9() { proc_.kill9(); }

 private:
  std::string folder_;
  Proc proc_;
};

// The shared network of the program.
struct Network {
  std::string dir;
  std::string torrc;
  std::string bridgeLine;
  std::unique_ptr<Proc> relay, web;
  std::string relayUrl, webUrl;
  std::string failure;
};
inline Network*& net() {
  static Network* n = nullptr;
  return n;
}

class NetEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    auto* n = new Network();
    net() = n;
    char tmpl[] = "/tmp/velmo-net2-XXXXXX";
    n->dir = mkdtemp(tmpl);
    std::string nodeModules = env("VELMO_NODE_MODULES");
    if (!fs::exists(nodeModules + "/@nostr-relay/event-repository-sqlite")) {
      n->failure = "the test relay is not installed in " + nodeModules + " (run scripts/setup.sh)";
      return;
    }
    n->relay = std::make_unique<Proc>(std::vector<std::string>{"node", env("VELMO_NET_TESTS") + "/relay.js"},
                                      std::vector<std::string>{"NODE_PATH=" + nodeModules});
    n->web = std::make_unique<Proc>(std::vector<std::string>{"node", env("VELMO_NET2_TESTS") + "/registry.js"},
                                    std::vector<std::string>{});
    std::string port = n->relay->readLine(20s);
    std::string webPort = n->web->readLine(20s);
    if (port.rfind("PORT ", 0) != 0 || webPort.rfind("PORT ", 0) != 0) {
      n->failure = "the test relay or web endpoint did not start";
      return;
    }
    n->relayUrl = "ws://127.0.0.1:" + port.substr(5);
    n->webUrl = "http://127.0.0.1:" + webPort.substr(5);
    int base = 24000 + static_cast<int>(getpid() % 3000) * 12;
    std::string cmd = "VELMO_NET_BRIDGE=1 VELMO_NET_OWNER=" + std::to_string(getpid()) + " " +
                      env("VELMO_NET_TESTS") + "/tor_network.sh start " + n->dir + "/tor " + std::to_string(base) +
                      " > " + n->dir + "/net.out 2> " + n->dir + "/net.err";
    if (std::system(cmd.c_str()) != 0) {
      n->failure = "the private Tor network did not come up: " + readFile(n->dir + "/net.err");
      return;
    }
    n->torrc = n->dir + "/tor/client.torrc";
    n->bridgeLine = readFile(n->dir + "/tor/bridge.line");
    while (!n->bridgeLine.empty() && n->bridgeLine.back() == '\n') n->bridgeLine.pop_back();
  }
  void TearDown() override {
    auto* n = net();
    if (!n) return;
    std::string cmd = env("VELMO_NET_TESTS") + "/tor_network.sh stop " + n->dir + "/tor";
    (void)std::system(cmd.c_str());
    if (n->relay) n->relay->stop();
    if (n->web) n->web->stop();
    std::error_code ec;
    fs::remove_all(n->dir, ec);
    delete n;
    net() = nullptr;
  }
};

inline std::string waitFor(const std::function<std::string()>& f, const std::function<bool(const std::string&)>& good,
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

inline bool startsWith(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }
inline std::string word(const std::string& status) { return status.substr(0, status.find('|')); }

}  // namespace net2

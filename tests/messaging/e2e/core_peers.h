#pragma once
// The test side of the core peers: the e2e label's network (the addresses the
// e2e_net fixture wrote), a core peer in a process of its own over a data
// folder of its own, driven by JSON lines, and a wait on its lines with a
// generous limit. Nothing here sleeps for a fixed time: every wait ends on a
// line of a peer or at its limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e_net.h"

namespace velmo::e2e {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

inline std::string env(const char* k) {
  const char* v = std::getenv(k);
  return v ? v : "";
}

// A folder of its own under the system's temporary folder; removed at the end.
class Folder {
 public:
  explicit Folder(const std::string& base = "/tmp") {
    std::string t = base + "/velmo-e2e-XXXXXX";
    if (!mkdtemp(t.data())) throw std::runtime_error("mkdtemp " + base);
    path_ = t;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// One core peer process. Its data live in home (the data folder is
// home/data/velmo), so a peer started again over the same home finds them.
class CorePeer {
 public:
  CorePeer(std::string name, std::string home, std::string runtimeDir, const Net& net)
      : name_(std::move(name)), home_(std::move(home)) {
    fs::create_directories(home_ + "/data");
    fs::create_directories(home_ + "/config");
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> vars = {"HOME=" + home_,
                                     "XDG_DATA_HOME=" + home_ + "/data",
                                     "XDG_CONFIG_HOME=" + home_ + "/config",
                                     "XDG_RUNTIME_DIR=" + runtimeDir,
                                     "VELMO_TOR_NETWORK=" + net.torrc,
                                     "VELMO_TEST_RELAYS=" + net.relay,
                                     "VELMO_RELAY_WEB=" + net.web,
                                     "VELMO_TRACE=1"};
    const std::string program = env("VELMO_CORE_PEER");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      const int err = ::open((home_ + "/peer.err").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (err >= 0) dup2(err, 2);
      for (auto& v : vars) putenv(v.data());
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~CorePeer() { stop(); }
  CorePeer(const CorePeer&) = delete;
  CorePeer& operator=(const CorePeer&) = delete;

  const std::string& name() const { return name_; }

  void tell(const json& cmd) {
    const std::string l = cmd.dump() + "\n";
    ASSERT_EQ(::write(in_, l.data(), l.size()), static_cast<ssize_t>(l.size())) << name_;
  }

  // The first line (kept or new) that the test takes; it is taken out of the
  // lines kept. An {"error":...} line ends the wait with it.
  json await(const std::function<bool(const json&)>& wanted, std::chrono::seconds limit, const std::string& what) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (std::size_t i = 0;; ++i) {
      if (i < kept_.size()) {
        if (wanted(kept_[i])) {
          json got = kept_[i];
          kept_.erase(kept_.begin() + static_cast<long>(i));
          return got;
        }
        if (kept_[i].contains("error")) {
          json got = kept_[i];
          kept_.erase(kept_.begin() + static_cast<long>(i));
          ADD_FAILURE() << name_ << " while waiting for " << what << ": " << got.dump();
          return got;
        }
        continue;
      }
      if (!readLine(until)) {
        ADD_FAILURE() << name_ << ": no " << what << " within " << limit.count() << " s" << tail();
        return json();
      }
      --i;  // look at the new line
    }
  }
  json awaitKey(const std::string& key, std::chrono::seconds limit) {
    return await([key](const json& j) { return j.contains(key); }, limit, "\"" + key + "\"");
  }
  json awaitEvent(const std::string& ev, std::chrono::seconds limit) {
    return await([ev](const json& j) { return j.value("ev", "") == ev; }, limit, "event \"" + ev + "\"");
  }
  // Every event of the kind that came so far (taken out of the kept lines).
  std::vector<json> takeEvents(const std::string& ev) {
    std::vector<json> out;
    for (auto it = kept_.begin(); it != kept_.end();) {
      if (it->value("ev", "") == ev) {
        out.push_back(*it);
        it = kept_.erase(it);
      } else {
        ++it;
      }
    }
    return out;
  }
  // The first line (kept or new) that the test takes within the span, or
  // none; unlike await, running out of time is no failure.
  std::optional<json> take(const std::function<bool(const json&)>& wanted, std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    for (std::size_t i = 0;; ++i) {
      if (i < kept_.size()) {
        if (wanted(kept_[i])) {
          json got = kept_[i];
          kept_.erase(kept_.begin() + static_cast<long>(i));
          return got;
        }
        continue;
      }
      if (!readLine(until)) return std::nullopt;
      --i;
    }
  }
  // Reads what the peer has said until the limit passes (nothing is waited for).
  void readFor(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (readLine(until)) {
    }
  }

  // The end of the peer's trace, for a failure's message.
  std::string traceTail() const { return tail(); }

  // Ends the process at once, as a crash or a power cut would.
  void kill9() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    closeAll();
  }
  // Ends the input: the peer stops its Tor and ends; killed when it does not.
  void stop() {
    if (pid_ <= 0) return;
    if (in_ >= 0) close(in_);
    in_ = -1;
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      pollfd none{};
      (void)poll(&none, 0, 50);
    }
    kill9();
    closeAll();
  }

 private:
  static constexpr std::size_t kTailBytes = 8000;

  bool readLine(std::chrono::steady_clock::time_point until) {
    for (;;) {
      auto nl = buf_.find('\n');
      if (nl != std::string::npos) {
        const std::string l = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        json j = json::parse(l, nullptr, false);
        if (j.is_discarded()) j = json{{"unreadable", l}};
        kept_.push_back(std::move(j));
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0 || out_ < 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char c[8192];
      const ssize_t n = ::read(out_, c, sizeof c);
      if (n <= 0) {
        close(out_);
        out_ = -1;
        return false;
      }
      buf_.append(c, static_cast<std::size_t>(n));
    }
  }
  std::string tail() const {
    std::ifstream f(home_ + "/data/velmo/trace.txt");
    std::stringstream s;
    s << f.rdbuf();
    std::string t = s.str();
    if (t.size() > kTailBytes) t = t.substr(t.size() - kTailBytes);
    return "\n--- the end of " + name_ + "'s trace ---\n" + t;
  }
  void closeAll() {
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    in_ = out_ = -1;
  }

  std::string name_;
  std::string home_;
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buf_;
  std::deque<json> kept_;
};


// The stand-in notification server on the test's private session bus
// (tests/runner/mock_bus.py --notifications): each Notify is a JSON line of
// its log. It ends when its input closes.
class NoticeServer {
 public:
  NoticeServer(const std::string& script, std::string log) : log_(std::move(log)) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      execl("/usr/bin/python3", "python3", script.c_str(), "--notifications", log_.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
    // Its one line, "ready", once it owns the name. The line may come in more
    // than one write, and the read end stays open while the server runs: a
    // server writing into a closed pipe would die of it.
    std::string line;
    pollfd p{out_, POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, 60000) > 0) {
      char c[64];
      const ssize_t n = ::read(out_, c, sizeof c);
      if (n <= 0) break;
      line.append(c, static_cast<std::size_t>(n));
    }
    ready_ = line.rfind("ready", 0) == 0;
  }
  ~NoticeServer() {
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  NoticeServer(const NoticeServer&) = delete;
  NoticeServer& operator=(const NoticeServer&) = delete;

  bool ready() const { return ready_; }

  // Every notification posted so far, oldest first.
  std::vector<json> posted() const {
    std::vector<json> out;
    std::ifstream f(log_);
    std::string l;
    while (std::getline(f, l)) {
      json j = json::parse(l, nullptr, false);
      if (j.is_object() && j.contains("summary")) out.push_back(std::move(j));
    }
    return out;
  }

 private:
  std::string log_;
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  bool ready_ = false;
};

}  // namespace velmo::e2e

#pragma once
// Tor as a child process of the core: its own data folder, a control connection
// with cookie authentication, SOCKS and an HTTP tunnel on loopback, the onion
// service published with ADD_ONION, bootstrap and descriptor events.
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "native/wrem/net/sock.h"

namespace velmo::wrem::net {

// One reply of the control protocol: its status code and its lines (without
// the "250-" style prefix; data blocks folded into the line that opened them).
struct ControlReply {
  int code = 0;
  std::vector<std::string> lines;
  bool ok() const { return code == 250; }
};

// A control connection. Synchronous commands run one at a time; asynchronous
// events (650) go to the event handler on the reader thread.
class TorControl {
 public:
  using EventFn = std::function<void(const std::string& line)>;
  TorControl() = default;
  ~TorControl();
  TorControl(const TorControl&) = delete;
  TorControl& operator=(const TorControl&) = delete;

  bool open(std::uint16_t port, Deadline until, std::string* error);
  // AUTHENTICATE with the cookie file's bytes (hex); the cookie is wiped after use.
  bool authenticate(const std::string& cookiePath, Deadline until, std::string* error);
  ControlReply command(const std::string& line, int timeoutMs);
  void onEvent(EventFn fn);
  bool alive() const { return alive_.load(); }
  void close();

 private:
  void readLoop();
  Fd fd_;
  std::thread reader_;
  std::atomic<bool> alive_{false};
  std::mutex cmdMu_;  // one command at a time
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<ControlReply> replies_;
  EventFn event_;
};

// The setting of a private Tor network (tests): torrc lines appended to ours.
// Read from the file named by VELMO_TOR_NETWORK in builds with test hooks only.
std::string privateNetworkLines();
// True when VELMO_TOR_NETWORK is set but this build cannot honour it (no test
// hooks) or the file names no authority: Tor is then not started at all.
bool privateNetworkAskedButUnavailable();
// The Tor program: VELMO_TOR_BIN in test builds, else "tor" from the PATH.
std::string torProgram();
// Further torrc lines that a start appends (the bridge setup); the provider is
// asked at every start. Lines must already be checked by the provider.
void setTorConfigLines(std::function<std::string()> provider);

enum class TorPhase { off, starting, bootstrapped, publishing, reachable };
const char* phaseWord(TorPhase p);

// The running Tor of the core.
class TorRunner {
 public:
  TorRunner() = default;
  ~TorRunner();
  TorRunner(const TorRunner&) = delete;
  TorRunner& operator=(const TorRunner&) = delete;

  // Starts tor with its data folder at `dataDir` (made when missing); waits until
  // the control connection is authenticated. Texts begin "error" on failure.
  std::string start(const std::string& dataDir, int timeoutMs);
  // Stops the child (control connection first, then the process).
  void stop();
  bool running() const { return running_.load(); }

  // Publishes the onion service: `keyBlob` is "ED25519-V3:<base64>" or empty
  // for a new key (then `newKeyBlob` gets the key tor made). Answers the address
  // without ".onion", or a text that begins "error".
  std::string addOnion(const std::string& keyBlob, std::uint16_t virtPort, std::uint16_t localPort,
                       std::string* newKeyBlob);

  TorPhase phase() const { return phase_.load(); }
  int percent() const { return percent_.load(); }
  std::uint16_t socksPort() const { return socksPort_.load(); }
  std::uint16_t tunnelPort() const { return tunnelPort_.load(); }
  int generation() const { return generation_.load(); }
  // Seconds since the control connection last said anything (0 when it is new).
  int ctrlSilentSeconds() const;
  // A new identity for fresh circuits (SIGNAL NEWNYM); bumps the generation.
  std::string newCircuits();
  // Polls the child and the bootstrap phase; called from the core's monitor.
  void poll();
  // Lines of the start steps, for the application's trace (taken once).
  std::vector<std::string> takeSteps();
  // One control command of a running Tor (an empty reply when none runs).
  ControlReply control(const std::string& line, int timeoutMs);

 private:
  void step(const std::string& s);
  void killChild();
  std::mutex mu_;
  pid_t pid_ = -1;
  TorControl ctl_;
  std::string dataDir_;
  std::atomic<bool> running_{false};
  std::atomic<TorPhase> phase_{TorPhase::off};
  std::atomic<int> percent_{0};
  std::atomic<std::uint16_t> socksPort_{0};
  std::atomic<std::uint16_t> tunnelPort_{0};
  std::atomic<int> generation_{0};
  std::atomic<std::int64_t> lastHeardMs_{0};
  std::string onionId_;
  std::mutex stepsMu_;
  std::vector<std::string> steps_;
};

}  // namespace velmo::wrem::net

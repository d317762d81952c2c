#include "native/wrem/net/tor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "native/common/native_text.h"

namespace velmo::wrem::net {

namespace {
std::int64_t torNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return {};
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string hexOf(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

// "key=value" out of a reply line (value unquoted).
std::string valueOf(const std::string& line, const std::string& key) {
  auto p = line.find(key + "=");
  if (p == std::string::npos) return {};
  std::string v = line.substr(p + key.size() + 1);
  if (!v.empty() && v[0] == '"') {
    auto e = v.find('"', 1);
    v = v.substr(1, e == std::string::npos ? std::string::npos : e - 1);
  } else {
    auto e = v.find(' ');
    if (e != std::string::npos) v.resize(e);
  }
  return v;
}

std::uint16_t portOfListener(const std::string& line) {
  // net/listeners/socks="127.0.0.1:43567"
  auto q = line.rfind(':');
  if (q == std::string::npos) return 0;
  int p = std::atoi(line.c_str() + q + 1);
  return (p > 0 && p < 65536) ? static_cast<std::uint16_t>(p) : 0;
}
}  // namespace

// ---- control connection ----

TorControl::~TorControl() { close(); }

bool TorControl::open(std::uint16_t port, Deadline until, std::string* error) {
  close();
  fd_ = connectLoopback(port, until, error);
  if (!fd_.valid()) return false;
  alive_ = true;
  reader_ = std::thread([this] { readLoop(); });
  return true;
}

void TorControl::close() {
  if (fd_.valid()) ::shutdown(fd_.get(), SHUT_RDWR);
  if (reader_.joinable()) reader_.join();
  fd_.reset();
  alive_ = false;
  std::lock_guard<std::mutex> l(mu_);
  replies_.clear();
  cv_.notify_all();
}

void TorControl::onEvent(EventFn fn) {
  std::lock_guard<std::mutex> l(mu_);
  event_ = std::move(fn);
}

void TorControl::readLoop() {
  std::string buf;
  ControlReply cur;
  ControlReply ev;
  bool inData = false;
  char chunk[4096];
  for (;;) {
    ssize_t n = ::recv(fd_.get(), chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The socket is non-blocking: wait for the next bytes.
      pollfd p{fd_.get(), POLLIN, 0};
      ::poll(&p, 1, 1000);
      continue;
    }
    if (n <= 0) break;
    buf.append(chunk, static_cast<std::size_t>(n));
    std::size_t pos;
    while ((pos = buf.find("\r\n")) != std::string::npos) {
      std::string line = buf.substr(0, pos);
      buf.erase(0, pos + 2);
      if (inData) {
        if (line == ".") {
          inData = false;
        } else {
          auto& target = cur.lines;
          if (!target.empty()) target.back() += "\n" + line;
        }
        continue;
      }
      if (line.size() < 4) continue;
      int code = std::atoi(line.substr(0, 3).c_str());
      char sep = line[3];
      std::string text = line.substr(4);
      if (code == 650) {
        ev.code = 650;
        ev.lines.push_back(text);
        if (sep == ' ') {
          EventFn fn;
          {
            std::lock_guard<std::mutex> l(mu_);
            fn = event_;
          }
          if (fn)
            for (auto& t : ev.lines) fn(t);
          ev = {};
        }
        continue;
      }
      cur.code = code;
      cur.lines.push_back(text);
      if (sep == '+') inData = true;
      if (sep == ' ') {
        std::lock_guard<std::mutex> l(mu_);
        replies_.push_back(std::move(cur));
        cur = {};
        cv_.notify_all();
      }
    }
  }
  alive_ = false;
  std::lock_guard<std::mutex> l(mu_);
  cv_.notify_all();
}

ControlReply TorControl::command(const std::string& line, int timeoutMs) {
  std::lock_guard<std::mutex> one(cmdMu_);
  if (!alive_) return {};
  auto until = deadlineIn(timeoutMs);
  {
    std::lock_guard<std::mutex> l(mu_);
    replies_.clear();
  }
  if (!writeAll(fd_.get(), line + "\r\n", until)) return {};
  std::unique_lock<std::mutex> l(mu_);
  cv_.wait_until(l, until, [&] { return !replies_.empty() || !alive_; });
  if (replies_.empty()) return {};
  ControlReply r = std::move(replies_.front());
  replies_.pop_front();
  return r;
}

bool TorControl::authenticate(const std::string& cookiePath, Deadline until, std::string* error) {
  std::string cookie = readFile(cookiePath);
  if (cookie.size() != 32) {
    native::wipe(cookie);
    if (error) *error = "no control cookie";
    return false;
  }
  std::string line = "AUTHENTICATE " + hexOf(cookie);
  native::wipe(cookie);
  ControlReply r = command(line, msLeft(until));
  native::wipe(line);
  if (!r.ok()) {
    if (error) *error = "control refused the cookie";
    return false;
  }
  return true;
}

// ---- settings ----

std::string privateNetworkLines() {
#ifdef VELMO_TEST_HOOKS
  if (const char* p = std::getenv("VELMO_TOR_NETWORK"); p && *p) return readFile(p);
#endif
  return {};
}

bool privateNetworkAskedButUnavailable() {
  const char* p = std::getenv("VELMO_TOR_NETWORK");
  if (!p || !*p) return false;
#ifdef VELMO_TEST_HOOKS
  // Asked for and readable: the lines must name the network's authorities.
  return privateNetworkLines().find("DirAuthority ") == std::string::npos;
#else
  return true;
#endif
}

namespace {
std::mutex& configMu() {
  static std::mutex m;
  return m;
}
std::function<std::string()>& configProvider() {
  static std::function<std::string()> f;
  return f;
}
}  // namespace

void setTorConfigLines(std::function<std::string()> provider) {
  std::lock_guard<std::mutex> l(configMu());
  configProvider() = std::move(provider);
}

std::string torProgram() {
#ifdef VELMO_TEST_HOOKS
  if (const char* p = std::getenv("VELMO_TOR_BIN"); p && *p) return p;
#endif
  return "tor";
}

const char* phaseWord(TorPhase p) {
  switch (p) {
    case TorPhase::starting: return "starting";
    case TorPhase::bootstrapped: return "bootstrapped";
    case TorPhase::publishing: return "publishing";
    case TorPhase::reachable: return "reachable";
    case TorPhase::off: break;
  }
  return "off";
}

// ---- the child ----

TorRunner::~TorRunner() { stop(); }

void TorRunner::step(const std::string& s) {
  std::lock_guard<std::mutex> l(stepsMu_);
  if (steps_.size() < 64) steps_.push_back(s);
}

std::vector<std::string> TorRunner::takeSteps() {
  std::lock_guard<std::mutex> l(stepsMu_);
  return std::exchange(steps_, {});
}

int TorRunner::ctrlSilentSeconds() const {
  auto last = lastHeardMs_.load();
  if (!running_ || last == 0) return 0;
  return static_cast<int>((torNowMs() - last) / 1000);
}

void TorRunner::killChild() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    ::usleep(20'000);
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void TorRunner::stop() {
  std::lock_guard<std::mutex> l(mu_);
  ctl_.close();
  killChild();
  running_ = false;
  phase_ = TorPhase::off;
  percent_ = 0;
  socksPort_ = 0;
  tunnelPort_ = 0;
  onionId_.clear();
}

std::string TorRunner::start(const std::string& asked, int timeoutMs) {
  std::lock_guard<std::mutex> l(mu_);
  if (running_ && ctl_.alive()) return "ok";
  // A run that asked for a private network never falls back on the public one.
  if (privateNetworkAskedButUnavailable()) return "error: tor private network unavailable";
  ctl_.close();
  killChild();
  auto until = deadlineIn(timeoutMs);
  ::mkdir(asked.c_str(), 0700);
  ::chmod(asked.c_str(), 0700);
  struct stat st{};
  if (::stat(asked.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "error: no data dir";
  // Tor refuses a data directory reached through a link (the desktop links the
  // engine's "tor" to the one in its documents): it is handed the real folder.
  std::string dataDir = asked;
  if (char* real = ::realpath(asked.c_str(), nullptr)) {
    dataDir = real;
    std::free(real);
  }
  dataDir_ = dataDir;
  const std::string portFile = dataDir + "/control.port";
  const std::string cookieFile = dataDir + "/control_auth_cookie";
  ::unlink(portFile.c_str());
  ::unlink(cookieFile.c_str());
  std::ostringstream rc;
  rc << "DataDirectory " << dataDir << "\n"
     << "SocksPort 127.0.0.1:auto\n"
     << "HTTPTunnelPort 127.0.0.1:auto\n"
     << "ControlPort 127.0.0.1:auto\n"
     << "ControlPortWriteToFile " << portFile << "\n"
     << "CookieAuthentication 1\n"
     << "CookieAuthFile " << cookieFile << "\n"
     << "__OwningControllerProcess " << ::getpid() << "\n"
     << "Log notice file " << dataDir << "/notice.log\n"
     << "AvoidDiskWrites 1\n"
     << "ClientUseIPv6 0\n"
     << "NumCPUs 1\n";
  rc << privateNetworkLines() << "\n";
  {
    std::function<std::string()> extra;
    {
      std::lock_guard<std::mutex> cl(configMu());
      extra = configProvider();
    }
    if (extra) rc << extra() << "\n";
  }
  const std::string torrc = dataDir + "/torrc";
  {
    std::ofstream f(torrc, std::ios::trunc);
    f << rc.str();
    if (!f) return "error: no data dir";
  }
  std::string prog = torProgram();
  pid_t pid = ::fork();
  if (pid < 0) return "error: tor could not start";
  if (pid == 0) {
    int devnull = ::open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
    }
    ::setpgid(0, 0);
    // Close every inherited descriptor but the standard three.
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    ::execlp(prog.c_str(), prog.c_str(), "--defaults-torrc", "/dev/null", "-f", torrc.c_str(),
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  pid_ = pid;
  step("tor: started");
  // Wait for the control port file, then connect and authenticate.
  std::uint16_t port = 0;
  while (Clock::now() < until) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return "error: tor could not start";
    }
    std::string p = readFile(portFile);
    struct stat cs{};
    if (!p.empty() && p.back() == '\n' && ::stat(cookieFile.c_str(), &cs) == 0 && cs.st_size == 32)
      port = portOfListener(p);
    if (port) break;
    ::usleep(50'000);
  }
  if (!port) {
    killChild();
    return "error: tor did not open its control port";
  }
  std::string err;
  if (!ctl_.open(port, until, &err) || !ctl_.authenticate(cookieFile, until, &err)) {
    ctl_.close();
    killChild();
    return "error: tor control (" + err + ")";
  }
  lastHeardMs_ = torNowMs();
  ctl_.onEvent([this](const std::string& line) {
    lastHeardMs_ = torNowMs();
    // HS_DESC UPLOADED <address> ...
    if (line.rfind("HS_DESC UPLOADED ", 0) == 0) {
      std::string rest = line.substr(17);
      auto sp = rest.find(' ');
      std::string id = rest.substr(0, sp);
      std::lock_guard<std::mutex> sl(stepsMu_);
      if (!onionId_.empty() && id == onionId_) phase_ = TorPhase::reachable;
    }
  });
  ctl_.command("TAKEOWNERSHIP", msLeft(until));
  ctl_.command("RESETCONF __OwningControllerProcess", msLeft(until));
  ctl_.command("SETEVENTS HS_DESC", msLeft(until));
  auto socks = ctl_.command("GETINFO net/listeners/socks", msLeft(until));
  auto tunnel = ctl_.command("GETINFO net/listeners/httptunnel", msLeft(until));
  if (!socks.ok() || socks.lines.empty()) {
    ctl_.close();
    killChild();
    return "error: tor has no socks port";
  }
  socksPort_ = portOfListener(socks.lines.front());
  if (tunnel.ok() && !tunnel.lines.empty()) tunnelPort_ = portOfListener(tunnel.lines.front());
  running_ = true;
  phase_ = TorPhase::starting;
  percent_ = 0;
  step("tor: control ready");
  return "ok";
}

void TorRunner::poll() {
  std::unique_lock<std::mutex> l(mu_, std::try_to_lock);
  if (!l.owns_lock()) return;
  if (pid_ > 0) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      step("tor: the child ended");
    }
  }
  if (running_ && (pid_ <= 0 || !ctl_.alive())) {
    ctl_.close();
    killChild();
    running_ = false;
    phase_ = TorPhase::off;
    percent_ = 0;
    socksPort_ = 0;
    tunnelPort_ = 0;
    onionId_.clear();
    ++generation_;
    return;
  }
  if (!running_) return;
  auto r = ctl_.command("GETINFO status/bootstrap-phase", 5000);
  if (!r.ok() || r.lines.empty()) return;
  lastHeardMs_ = torNowMs();
  int pct = std::atoi(valueOf(r.lines.front(), "PROGRESS").c_str());
  percent_ = pct;
  if (pct >= 100 && phase_ == TorPhase::starting) {
    phase_ = onionId_.empty() ? TorPhase::bootstrapped : TorPhase::publishing;
    step("tor: bootstrapped");
  }
}

std::string TorRunner::addOnion(const std::string& keyBlob, std::uint16_t virtPort, std::uint16_t localPort,
                                std::string* newKeyBlob) {
  std::lock_guard<std::mutex> l(mu_);
  if (!running_) return "error: tor is not running";
  std::string line = "ADD_ONION " + (keyBlob.empty() ? std::string("NEW:ED25519-V3") : keyBlob) +
                     " Port=" + std::to_string(virtPort) + ",127.0.0.1:" + std::to_string(localPort);
  ControlReply r = ctl_.command(line, 30000);
  native::wipe(line);
  std::string id;
  for (auto& ln : r.lines) {
    if (ln.rfind("ServiceID=", 0) == 0) id = ln.substr(10);
    if (ln.rfind("PrivateKey=", 0) == 0 && newKeyBlob) *newKeyBlob = ln.substr(11);
    native::wipe(ln);
  }
  if (!r.ok() || id.empty()) return "error: tor refused the onion service";
  {
    std::lock_guard<std::mutex> sl(stepsMu_);
    onionId_ = id;
  }
  if (phase_ != TorPhase::starting && phase_ != TorPhase::reachable) phase_ = TorPhase::publishing;
  step("tor: onion service added");
  return id;
}

ControlReply TorRunner::control(const std::string& line, int timeoutMs) {
  if (!running_) return {};
  return ctl_.command(line, timeoutMs);
}

std::string TorRunner::newCircuits() {
  if (!running_) return "error: tor is asleep";
  auto r = ctl_.command("SIGNAL NEWNYM", 10000);
  if (!r.ok()) return "error: tor control";
  ++generation_;
  return "ok";
}

}  // namespace velmo::wrem::net

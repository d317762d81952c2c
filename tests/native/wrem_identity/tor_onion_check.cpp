#include "tests/native/wrem_identity/tor_onion_check.h"

#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace velmo::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class TorProcess {
 public:
  TorProcess() {
    char tmpl[] = "/tmp/velmo-tor-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    ::chmod(dir_.c_str(), 0700);
    fs::create_directory(dir_ / "data");
    ::chmod((dir_ / "data").c_str(), 0700);
    std::ofstream rc(dir_ / "torrc");
    rc << "DataDirectory " << (dir_ / "data").string() << "\n"
       << "DisableNetwork 1\n"
       << "SocksPort 0\n"
       << "ControlPort unix:" << (dir_ / "ctl").string() << "\n"
       << "CookieAuthentication 1\n"
       << "Log notice file " << (dir_ / "log").string() << "\n";
    rc.close();
    const std::string prog = torProgram();
    const std::string torrc = (dir_ / "torrc").string();
    std::vector<std::string> args = {prog, "--defaults-torrc", "/dev/null", "-f", torrc, "--quiet"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, prog.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
      throw std::runtime_error("cannot start " + prog);
    }
  }
  ~TorProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      const auto until = Clock::now() + std::chrono::seconds(10);
      int status = 0;
      while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() > until) {
          ::kill(pid_, SIGKILL);
          ::waitpid(pid_, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    if (fd_ >= 0) ::close(fd_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  [[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + "\n--- tor log ---\n" + readAll(dir_ / "log"));
  }

  void connect() {
    const auto until = Clock::now() + std::chrono::seconds(30);
    const fs::path sock = dir_ / "ctl";
    const fs::path cookie = dir_ / "data" / "control_auth_cookie";
    while (!(fs::exists(sock) && fs::exists(cookie) && fs::file_size(cookie) == 32)) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        fail("tor ended early");
      }
      if (Clock::now() > until) fail("tor did not open its control socket");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, sock.c_str(), sizeof(addr.sun_path) - 1);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) fail("cannot reach tor's control socket");
    const std::string c = readAll(cookie);
    std::string hex(c.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(c.data()), c.size());
    hex.resize(c.size() * 2);
    auto reply = command("AUTHENTICATE " + hex);
    if (reply.empty() || reply.back().rfind("250", 0) != 0) fail("tor refused the cookie");
  }

  // Sends one command and reads its reply lines (up to the "NNN " line).
  std::vector<std::string> command(const std::string& line) {
    const std::string out = line + "\r\n";
    if (::send(fd_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) fail("send failed");
    std::vector<std::string> lines;
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < until) {
      auto nl = buf_.find("\r\n");
      if (nl != std::string::npos) {
        std::string l = buf_.substr(0, nl);
        buf_.erase(0, nl + 2);
        lines.push_back(l);
        if (l.size() >= 4 && l[3] == ' ') return lines;
        continue;
      }
      char tmp[4096];
      ssize_t n = ::recv(fd_, tmp, sizeof(tmp), 0);
      if (n <= 0) fail("tor closed the control connection");
      buf_.append(tmp, static_cast<std::size_t>(n));
    }
    fail("no answer from tor");
  }

 private:
  fs::path dir_;
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string buf_;
};

}  // namespace

std::string torProgram() {
  if (const char* t = std::getenv("VELMO_TOR"); t && *t) return t;
  if (::access("/usr/sbin/tor", X_OK) == 0) return "/usr/sbin/tor";
  if (::access("/usr/bin/tor", X_OK) == 0) return "/usr/bin/tor";
  return "tor";
}

std::vector<std::string> torOnionAddresses(const std::vector<std::array<std::uint8_t, 32>>& seeds) {
  if (sodium_init() < 0) throw std::runtime_error("sodium");
  TorProcess tor;
  tor.connect();
  std::vector<std::string> out;
  for (const auto& seed : seeds) {
    // Tor takes the expanded secret key: SHA-512 of the seed, first half clamped.
    unsigned char h[crypto_hash_sha512_BYTES];
    crypto_hash_sha512(h, seed.data(), seed.size());
    h[0] &= 248;
    h[31] &= 127;
    h[31] |= 64;
    char b64[sodium_base64_ENCODED_LEN(64, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof(b64), h, 64, sodium_base64_VARIANT_ORIGINAL);
    auto reply = tor.command(std::string("ADD_ONION ED25519-V3:") + b64 + " Port=80,127.0.0.1:9 Flags=DiscardPK");
    std::string id;
    for (const auto& l : reply) {
      if (l.rfind("250-ServiceID=", 0) == 0) id = l.substr(14);
    }
    if (id.empty()) tor.fail("no ServiceID in: " + (reply.empty() ? std::string() : reply.back()));
    out.push_back(id);
  }
  return out;
}

}  // namespace velmo::testing

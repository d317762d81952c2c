#include "native/wrem/net/onion.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "native/common/native_text.h"
#include "native/common/utf8.h"

namespace velmo::wrem::net {

namespace {
constexpr char kMagic[4] = {'V', 'L', 'F', '1'};
constexpr unsigned char kAck = 0x06;
constexpr unsigned char kNak = 0x15;
constexpr int kMaxOnionServing = 32;

}  // namespace

bool framePayloadOk(const std::string& payload) {
  if (payload.empty() || payload.size() > kMaxOnionFrame) return false;
  if (payload.find('\n') != std::string::npos || payload.find('\0') != std::string::npos) return false;
  return velmo::native::validUtf8(payload);
}

std::string encodeFrame(char kind, const std::string& payload) {
  std::string out(kMagic, 4);
  out.push_back(kind);
  std::uint32_t n = static_cast<std::uint32_t>(payload.size());
  out.push_back(static_cast<char>(n >> 24));
  out.push_back(static_cast<char>((n >> 16) & 0xff));
  out.push_back(static_cast<char>((n >> 8) & 0xff));
  out.push_back(static_cast<char>(n & 0xff));
  out += payload;
  return out;
}

bool onionAddressOk(const std::string& address) {
  std::string a = address;
  if (a.size() > 6 && a.compare(a.size() - 6, 6, ".onion") == 0) a.resize(a.size() - 6);
  if (a.size() != 56) return false;
  for (char c : a)
    if (!((c >= 'a' && c <= 'z') || (c >= '2' && c <= '7'))) return false;
  return true;
}

OnionListener::~OnionListener() { stop(); }

bool OnionListener::start(std::string* error) {
  if (running_) return true;
  std::uint16_t p = 0;
  listen_ = listenLoopback(&p, error);
  if (!listen_.valid()) return false;
  port_ = p;
  running_ = true;
  acceptor_ = std::thread([this] { acceptLoop(); });
  return true;
}

void OnionListener::stop() {
  if (!running_.exchange(false)) return;
  ::shutdown(listen_.get(), SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  listen_.reset();
  while (serving_.load() > 0) ::usleep(10'000);
  port_ = 0;
}

void OnionListener::acceptLoop() {
  while (running_) {
    pollfd p{listen_.get(), POLLIN, 0};
    int r = ::poll(&p, 1, 200);
    if (!running_) break;
    if (r <= 0) continue;
    int fd = ::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (serving_.load() >= kMaxOnionServing) {
      ::close(fd);
      continue;
    }
    ++serving_;
    std::thread([this, fd] {
      serve(fd);
      ::close(fd);
      --serving_;
    }).detach();
  }
}

void OnionListener::serveMagic(const std::array<char, 4>& magic, StreamFn fn) {
  std::lock_guard<std::mutex> l(mu_);
  services_[magic] = std::move(fn);
}

void OnionListener::serve(int fd) {
  auto until = deadlineIn(20000);
  bool first = true;
  for (;;) {
    unsigned char head[9];
    if (first) {
      // The first four bytes choose the service of the stream.
      if (!readExact(fd, head, 4, until)) return;
      first = false;
      if (std::memcmp(head, kMagic, 4) != 0) {
        std::array<char, 4> m{};
        std::memcpy(m.data(), head, 4);
        StreamFn fn;
        {
          std::lock_guard<std::mutex> l(mu_);
          auto it = services_.find(m);
          if (it != services_.end()) fn = it->second;
        }
        if (fn) fn(fd);
        return;
      }
      if (!readExact(fd, head + 4, sizeof head - 4, until)) return;
    } else {
      if (!readExact(fd, head, sizeof head, until)) return;
      if (std::memcmp(head, kMagic, 4) != 0) return;
    }
    char kind = static_cast<char>(head[4]);
    std::uint64_t n = (std::uint64_t(head[5]) << 24) | (std::uint64_t(head[6]) << 16) |
                      (std::uint64_t(head[7]) << 8) | std::uint64_t(head[8]);
    if ((kind != 'm' && kind != 't') || n == 0 || n > kMaxOnionFrame) {
      unsigned char nak = kNak;
      writeAll(fd, std::string_view(reinterpret_cast<char*>(&nak), 1), until);
      return;
    }
    std::string payload(static_cast<std::size_t>(n), '\0');
    if (!readExact(fd, payload.data(), payload.size(), until)) {
      native::wipe(payload);
      return;
    }
    bool taken = false;
    if (framePayloadOk(payload)) {
      std::lock_guard<std::mutex> l(mu_);
      if (inbox_.size() < kMaxInboxFrames && inboxBytes_ + payload.size() <= kMaxInboxBytes) {
        inboxBytes_ += payload.size();
        inbox_.push_back(std::move(payload));
        taken = true;
      }
    }
    if (!taken) native::wipe(payload);
    unsigned char a = taken ? kAck : kNak;
    if (!writeAll(fd, std::string_view(reinterpret_cast<char*>(&a), 1), until)) return;
    // A sender may put further frames on the same stream.
    until = deadlineIn(20000);
  }
}

std::string OnionListener::drain() {
  std::vector<std::string> got;
  {
    std::lock_guard<std::mutex> l(mu_);
    got.swap(inbox_);
    inboxBytes_ = 0;
  }
  std::string out;
  std::size_t total = 0;
  for (auto& f : got) total += f.size() + 1;
  out.reserve(total);
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (i) out.push_back('\n');
    out += got[i];
    native::wipe(got[i]);
  }
  return out;
}

std::size_t OnionListener::pending() {
  std::lock_guard<std::mutex> l(mu_);
  return inbox_.size();
}

std::string sendOnionFrame(std::uint16_t socksPort, const std::string& address, char kind,
                           const std::string& payload, int timeoutMs) {
  if (!onionAddressOk(address)) return "error: bad onion address";
  if (!framePayloadOk(payload)) return "error: bad frame";
  if (socksPort == 0) return "error: tor is not running";
  std::string host = address;
  if (host.size() == 56) host += ".onion";
  auto until = deadlineIn(timeoutMs);
  std::string err;
  Fd fd = socksConnect(socksPort, host, kOnionVirtPort, until, &err);
  if (!fd.valid()) return "error: onion unreachable (" + err + ")";
  std::string wire = encodeFrame(kind, payload);
  bool sent = writeAll(fd.get(), wire, until);
  native::wipe(wire);
  if (!sent) return "error: onion send failed";
  unsigned char a = 0;
  if (!readExact(fd.get(), &a, 1, until)) return "error: onion no acknowledgement";
  if (a != kAck) return "error: onion refused";
  return "ok";
}

}  // namespace velmo::wrem::net

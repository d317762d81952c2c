#pragma once
// Small blocking socket helpers of the core's network: loopback TCP, reads and
// writes with deadlines, and SOCKS5 connections through Tor.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmo::wrem::net {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;
inline Deadline deadlineIn(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }
int msLeft(Deadline d);

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.release();
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// A TCP connection to 127.0.0.1:port; an invalid Fd (and `error` set) on failure.
Fd connectLoopback(std::uint16_t port, Deadline until, std::string* error = nullptr);
// A listening socket on 127.0.0.1 with a port the system picks; `port` gets it.
Fd listenLoopback(std::uint16_t* port, std::string* error = nullptr);

// Writes everything or fails (false) at the deadline or on error.
bool writeAll(int fd, std::string_view data, Deadline until);
// Reads exactly n bytes into out, or fails.
bool readExact(int fd, void* out, std::size_t n, Deadline until);
// Waits until the socket is readable; false at the deadline.
bool waitReadable(int fd, Deadline until);

// Opens a stream to host:port through a SOCKS5 proxy on loopback (the host is
// passed as a name, so .onion addresses are resolved by Tor). `error` gets a
// short reason on failure.
Fd socksConnect(std::uint16_t socksPort, const std::string& host, std::uint16_t port, Deadline until,
                std::string* error);

}  // namespace velmo::wrem::net

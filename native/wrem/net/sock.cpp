#include "native/wrem/net/sock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmo::wrem::net {

int msLeft(Deadline d) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(d - Clock::now()).count();
  if (left < 0) return 0;
  if (left > 1'000'000'000) return 1'000'000'000;
  return static_cast<int>(left);
}

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

namespace {
void setErr(std::string* e, const std::string& what) {
  if (e) *e = what;
}

bool waitFor(int fd, short events, Deadline until) {
  for (;;) {
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, msLeft(until));
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}
}  // namespace

bool waitReadable(int fd, Deadline until) { return waitFor(fd, POLLIN, until); }

Fd connectLoopback(std::uint16_t port, Deadline until, std::string* error) {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) {
    setErr(error, "socket");
    return {};
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (errno != EINPROGRESS) {
      setErr(error, "connect refused");
      return {};
    }
    if (!waitFor(fd.get(), POLLOUT, until)) {
      setErr(error, "connect timeout");
      return {};
    }
    int soerr = 0;
    socklen_t len = sizeof soerr;
    ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &soerr, &len);
    if (soerr != 0) {
      setErr(error, "connect refused");
      return {};
    }
  }
  int one = 1;
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

Fd listenLoopback(std::uint16_t* port, std::string* error) {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) {
    setErr(error, "socket");
    return {};
  }
  int one = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = 0;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd.get(), 64) != 0) {
    setErr(error, "listen");
    return {};
  }
  socklen_t len = sizeof a;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len);
  if (port) *port = ntohs(a.sin_port);
  return fd;
}

bool writeAll(int fd, std::string_view data, Deadline until) {
  std::size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      off += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitFor(fd, POLLOUT, until)) return false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
  return true;
}

bool readExact(int fd, void* out, std::size_t n, Deadline until) {
  auto* p = static_cast<unsigned char*>(out);
  std::size_t off = 0;
  while (off < n) {
    ssize_t r = ::recv(fd, p + off, n - off, MSG_DONTWAIT);
    if (r > 0) {
      off += static_cast<std::size_t>(r);
      continue;
    }
    if (r == 0) return false;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!waitFor(fd, POLLIN, until)) return false;
      continue;
    }
    if (errno == EINTR) continue;
    return false;
  }
  return true;
}

Fd socksConnect(std::uint16_t socksPort, const std::string& host, std::uint16_t port, Deadline until,
                std::string* error) {
  if (host.empty() || host.size() > 255) {
    setErr(error, "bad host");
    return {};
  }
  Fd fd = connectLoopback(socksPort, until, error);
  if (!fd.valid()) return {};
  // Greeting: version 5, one method, no authentication.
  static const char hello[3] = {5, 1, 0};
  unsigned char reply[2];
  if (!writeAll(fd.get(), std::string_view(hello, 3), until) || !readExact(fd.get(), reply, 2, until) ||
      reply[0] != 5 || reply[1] != 0) {
    setErr(error, "socks refused");
    return {};
  }
  std::string req;
  req.push_back(5);
  req.push_back(1);  // CONNECT
  req.push_back(0);
  req.push_back(3);  // domain name
  req.push_back(static_cast<char>(host.size()));
  req += host;
  req.push_back(static_cast<char>(port >> 8));
  req.push_back(static_cast<char>(port & 0xff));
  unsigned char head[4];
  if (!writeAll(fd.get(), req, until) || !readExact(fd.get(), head, 4, until)) {
    setErr(error, "socks timeout");
    return {};
  }
  if (head[0] != 5 || head[1] != 0) {
    setErr(error, "socks status " + std::to_string(head[1]));
    return {};
  }
  std::size_t rest = 0;
  if (head[3] == 1) rest = 4 + 2;
  else if (head[3] == 4) rest = 16 + 2;
  else if (head[3] == 3) {
    unsigned char l = 0;
    if (!readExact(fd.get(), &l, 1, until)) {
      setErr(error, "socks reply");
      return {};
    }
    rest = std::size_t(l) + 2;
  } else {
    setErr(error, "socks reply");
    return {};
  }
  unsigned char skip[300];
  if (!readExact(fd.get(), skip, rest, until)) {
    setErr(error, "socks reply");
    return {};
  }
  return fd;
}

}  // namespace velmo::wrem::net

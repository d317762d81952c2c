#include "fuzz/fuzz_kit.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace velmo::fuzz {

std::string Input::take(std::size_t k) {
  k = std::min(k, left());
  std::string s(reinterpret_cast<const char*>(p_ + at_), k);
  at_ += k;
  return s;
}

std::string part(std::string_view bytes) {
  const std::size_t n = std::min<std::size_t>(bytes.size(), 0xffff);
  std::string out;
  out.push_back(static_cast<char>(n & 0xff));
  out.push_back(static_cast<char>(n >> 8));
  out.append(bytes.substr(0, n));
  return out;
}

std::string bytesOf(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }
std::vector<std::uint8_t> vecOf(std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); }

Stream::Stream(std::string_view bytes) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
  near_ = fds[0];
  far_ = fds[1];
  int big = 1 << 20;
  ::setsockopt(far_, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  ::setsockopt(near_, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  ::fcntl(far_, F_SETFL, ::fcntl(far_, F_GETFL) | O_NONBLOCK);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::send(far_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (w <= 0) break;  // the socket is full: the reader sees a cut stream
    done += static_cast<std::size_t>(w);
  }
  ::shutdown(far_, SHUT_WR);
}

Stream::~Stream() {
  if (near_ >= 0) ::close(near_);
  if (far_ >= 0) ::close(far_);
}

int Stream::release() {
  int fd = near_;
  near_ = -1;
  return fd;
}

std::string Stream::answered() {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t r = ::recv(far_, buf, sizeof buf, MSG_DONTWAIT);
    if (r <= 0) break;
    out.append(buf, static_cast<std::size_t>(r));
  }
  return out;
}

namespace {
std::string makeTemp() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/velmo-fuzz-XXXXXX";
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  static std::string made;
  made = tmpl;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(made, ec);
  });
  return tmpl;
}
}  // namespace

const std::string& tempDir() {
  static const std::string dir = makeTemp();
  return dir;
}

void emptyFolder(const std::string& dir) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) std::filesystem::remove_all(e.path(), ec);
}

void writeSeed(const std::string& dir, const std::string& name, std::string_view bytes) {
  std::filesystem::create_directories(dir);
  std::ofstream f(dir + "/" + name, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write seed " + name);
}

}  // namespace velmo::fuzz

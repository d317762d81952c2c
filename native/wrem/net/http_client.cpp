#include "native/wrem/net/http_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "native/common/native_text.h"

namespace velmo::wrem::net {

namespace {

std::string lowerAscii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::mutex& caMu() {
  static std::mutex m;
  return m;
}
std::string& extraCa() {
  static std::string s;
  return s;
}

bool waitFd(int fd, short events, Deadline until) {
  for (;;) {
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, msLeft(until));
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

// A byte stream: plain TCP or TLS on top of it.
class Stream {
 public:
  virtual ~Stream() = default;
  virtual bool write(std::string_view data, Deadline until) = 0;
  // Some bytes (at most n), 0 at the end of the stream, -1 on failure or timeout.
  virtual long read(char* out, std::size_t n, Deadline until) = 0;
};

class PlainStream : public Stream {
 public:
  explicit PlainStream(Fd fd) : fd_(std::move(fd)) {}
  bool write(std::string_view data, Deadline until) override { return writeAll(fd_.get(), data, until); }
  long read(char* out, std::size_t n, Deadline until) override {
    for (;;) {
      ssize_t r = ::recv(fd_.get(), out, n, MSG_DONTWAIT);
      if (r >= 0) return static_cast<long>(r);
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      if (!waitFd(fd_.get(), POLLIN, until)) return -1;
    }
  }

 private:
  Fd fd_;
};

class TlsStream : public Stream {
 public:
  TlsStream(Fd fd) : fd_(std::move(fd)) {}
  ~TlsStream() override {
    if (ssl_) SSL_free(ssl_);
    if (ctx_) SSL_CTX_free(ctx_);
  }
  bool open(const std::string& host, bool verify, Deadline until, std::string* why) {
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (!ctx_) return fail(why, "tls");
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    if (verify) {
      SSL_CTX_set_default_verify_paths(ctx_);
      std::string ca;
      {
        std::lock_guard<std::mutex> l(caMu());
        ca = extraCa();
      }
      if (!ca.empty()) SSL_CTX_load_verify_locations(ctx_, ca.c_str(), nullptr);
      SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    } else {
      SSL_CTX_set_verify(ctx_, SSL_VERIFY_NONE, nullptr);
    }
    ssl_ = SSL_new(ctx_);
    if (!ssl_) return fail(why, "tls");
    SSL_set_fd(ssl_, fd_.get());
    bool literal = host.find(':') != std::string::npos || isV4(host);
    if (!literal) SSL_set_tlsext_host_name(ssl_, host.c_str());
    if (verify) {
      if (literal) {
        X509_VERIFY_PARAM* p = SSL_get0_param(ssl_);
        X509_VERIFY_PARAM_set1_ip_asc(p, host.c_str());
      } else {
        SSL_set1_host(ssl_, host.c_str());
      }
    }
    for (;;) {
      int r = SSL_connect(ssl_);
      if (r == 1) return true;
      int e = SSL_get_error(ssl_, r);
      if (e == SSL_ERROR_WANT_READ) {
        if (!waitFd(fd_.get(), POLLIN, until)) return fail(why, "tls timeout");
      } else if (e == SSL_ERROR_WANT_WRITE) {
        if (!waitFd(fd_.get(), POLLOUT, until)) return fail(why, "tls timeout");
      } else {
        long v = SSL_get_verify_result(ssl_);
        ERR_clear_error();
        return fail(why, v != X509_V_OK ? "certificate refused" : "tls handshake");
      }
    }
  }
  bool write(std::string_view data, Deadline until) override {
    std::size_t off = 0;
    while (off < data.size()) {
      int r = SSL_write(ssl_, data.data() + off, static_cast<int>(std::min<std::size_t>(data.size() - off, 1 << 16)));
      if (r > 0) {
        off += static_cast<std::size_t>(r);
        continue;
      }
      int e = SSL_get_error(ssl_, r);
      if (e == SSL_ERROR_WANT_READ) {
        if (!waitFd(fd_.get(), POLLIN, until)) return false;
      } else if (e == SSL_ERROR_WANT_WRITE) {
        if (!waitFd(fd_.get(), POLLOUT, until)) return false;
      } else {
        ERR_clear_error();
        return false;
      }
    }
    return true;
  }
  long read(char* out, std::size_t n, Deadline until) override {
    for (;;) {
      int r = SSL_read(ssl_, out, static_cast<int>(std::min<std::size_t>(n, 1 << 16)));
      if (r > 0) return r;
      int e = SSL_get_error(ssl_, r);
      if (e == SSL_ERROR_ZERO_RETURN) return 0;
      if (e == SSL_ERROR_WANT_READ) {
        if (!waitFd(fd_.get(), POLLIN, until)) return -1;
      } else if (e == SSL_ERROR_WANT_WRITE) {
        if (!waitFd(fd_.get(), POLLOUT, until)) return -1;
      } else if (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
        // The peer closed without a close_notify: the end of the stream.
        return 0;
      } else {
        ERR_clear_error();
        return -1;
      }
    }
  }

 private:
  static bool isV4(const std::string& h) {
    in_addr a{};
    return ::inet_pton(AF_INET, h.c_str(), &a) == 1;
  }
  static bool fail(std::string* why, const char* w) {
    if (why) *why = w;
    return false;
  }
  Fd fd_;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
};

// Where body bytes go: memory (with a limit) or a file.
class Sink {
 public:
  Sink(const HttpRequest& r) : max_(r.maxBody), cut_(r.cut) {
    if (!r.saveTo.empty()) {
      fd_ = ::open(r.saveTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      toFile_ = true;
    }
  }
  ~Sink() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ready() const { return !toFile_ || fd_ >= 0; }
  // False when the limit is passed (and the body is not to be cut) or a write fails.
  bool add(const char* p, std::size_t n) {
    if (full_) return true;
    if (total_ + n > max_) {
      if (!cut_) {
        over_ = true;
        return false;
      }
      n = max_ - total_;
      full_ = true;
    }
    total_ += n;
    if (toFile_) {
      std::size_t off = 0;
      while (off < n) {
        ssize_t w = ::write(fd_, p + off, n - off);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          writeFailed_ = true;
          return false;
        }
        off += static_cast<std::size_t>(w);
      }
      return true;
    }
    body_.append(p, n);
    return true;
  }
  bool full() const { return full_; }
  bool over() const { return over_; }
  bool writeFailed() const { return writeFailed_; }
  bool finish() {
    if (!toFile_) return true;
    bool ok = ::fsync(fd_) == 0;
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    return ok;
  }
  std::string& body() { return body_; }
  std::uint64_t total() const { return total_; }

 private:
  std::size_t max_;
  bool cut_;
  bool toFile_ = false;
  int fd_ = -1;
  std::string body_;
  std::uint64_t total_ = 0;
  bool full_ = false;
  bool over_ = false;
  bool writeFailed_ = false;
};

// A streaming decoder of the chunked transfer coding.
class Dechunker {
 public:
  // Feeds raw bytes; false when the coding is malformed or the sink refuses.
  bool feed(const char* p, std::size_t n, Sink& sink) {
    std::size_t i = 0;
    while (i < n && !done_) {
      switch (state_) {
        case State::size: {
          char c = p[i++];
          if (c == '\n') {
            // "<hex>[;ext]\r\n"
            std::string s = line_;
            line_.clear();
            if (!s.empty() && s.back() == '\r') s.pop_back();
            auto semi = s.find(';');
            if (semi != std::string::npos) s.resize(semi);
            while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
            if (s.empty() || s.size() > 15) return false;
            std::uint64_t v = 0;
            for (char h : s) {
              int d = (h >= '0' && h <= '9') ? h - '0' : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                                                     : (h >= 'A' && h <= 'F') ? h - 'A' + 10 : -1;
              if (d < 0) return false;
              v = v * 16 + static_cast<std::uint64_t>(d);
            }
            left_ = v;
            state_ = v == 0 ? State::trailer : State::data;
          } else {
            if (line_.size() > 64) return false;
            line_.push_back(c);
          }
          break;
        }
        case State::data: {
          std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left_, n - i));
          if (!sink.add(p + i, take)) return false;
          i += take;
          left_ -= take;
          if (left_ == 0) state_ = State::dataEnd;
          break;
        }
        case State::dataEnd: {
          char c = p[i++];
          if (c == '\n') state_ = State::size;
          else if (c != '\r') return false;
          break;
        }
        case State::trailer: {
          char c = p[i++];
          if (c == '\n') {
            std::string s = line_;
            line_.clear();
            if (!s.empty() && s.back() == '\r') s.pop_back();
            if (s.empty()) done_ = true;
          } else {
            if (line_.size() > 4096) return false;
            line_.push_back(c);
          }
          break;
        }
      }
    }
    return true;
  }
  bool done() const { return done_; }

 private:
  enum class State { size, data, dataEnd, trailer };
  State state_ = State::size;
  std::string line_;
  std::uint64_t left_ = 0;
  bool done_ = false;
};

std::string err(const std::string& kind, const std::string& why) { return "error: " + kind + " " + why; }

bool socksAuth(int fd, Circuit c, Deadline until) {
  // Greeting with user name and password authentication only, so that Tor
  // keeps this purpose's streams on circuits of their own.
  static const char hello[3] = {5, 1, 2};
  unsigned char reply[2];
  if (!writeAll(fd, std::string_view(hello, 3), until) || !readExact(fd, reply, 2, until)) return false;
  if (reply[0] != 5 || reply[1] != 2) return false;
  std::string user = std::string("velmo-") + circuitName(c);
  std::string pass = "-";
  std::string a;
  a.push_back(1);
  a.push_back(static_cast<char>(user.size()));
  a += user;
  a.push_back(static_cast<char>(pass.size()));
  a += pass;
  if (!writeAll(fd, a, until) || !readExact(fd, reply, 2, until)) return false;
  return reply[1] == 0;
}

std::string reasonOfSocks(int code) {
  switch (code) {
    case 1: return "refused by tor";
    case 2: return "not allowed";
    case 3: return "network unreachable";
    case 4: return "host unreachable";
    case 5: return "connection refused";
    case 6: return "ttl expired";
    case 0xF0: return "onion service not found";
    case 0xF2: return "onion service unreachable";
    case 0xF4: return "bad onion address";
    case 0xF6: return "onion service timeout";
    default: return "socks status " + std::to_string(code);
  }
}

struct Head {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string get(const std::string& name) const {
    for (auto& [k, v] : headers)
      if (k == name) return v;
    return {};
  }
};

std::optional<Head> parseHead(const std::string& text) {
  Head h;
  std::size_t pos = 0;
  bool first = true;
  while (pos < text.size()) {
    auto nl = text.find("\r\n", pos);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(pos, nl - pos);
    pos = nl + 2;
    if (first) {
      first = false;
      // HTTP/1.1 200 OK
      if (line.rfind("HTTP/1.", 0) != 0 || line.size() < 12 || line[8] != ' ') return std::nullopt;
      std::string code = line.substr(9, 3);
      for (char c : code)
        if (c < '0' || c > '9') return std::nullopt;
      h.status = std::stoi(code);
      if (h.status < 100) return std::nullopt;
      continue;
    }
    if (line.empty()) break;
    auto colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    std::string v = line.substr(colon + 1);
    auto b = v.find_first_not_of(" \t");
    auto e = v.find_last_not_of(" \t");
    v = b == std::string::npos ? std::string() : v.substr(b, e - b + 1);
    h.headers.emplace_back(lowerAscii(line.substr(0, colon)), v);
  }
  return h;
}

bool headerSafe(const std::string& s) {
  for (char c : s)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

// Resolves a Location against the URL it came from.
std::string resolveLocation(const Url& base, const std::string& loc) {
  if (loc.rfind("http://", 0) == 0 || loc.rfind("https://", 0) == 0) return loc;
  std::string origin = std::string(base.tls ? "https://" : "http://") + base.hostHeader();
  if (loc.rfind("//", 0) == 0) return std::string(base.tls ? "https:" : "http:") + loc;
  if (!loc.empty() && loc[0] == '/') return origin + loc;
  std::string dir = base.target.substr(0, base.target.find('?'));
  dir = dir.substr(0, dir.rfind('/') + 1);
  return origin + dir + loc;
}

HttpResponse fetchOnce(const HttpRequest& r, const Url& u, const Connector& connect, Deadline until,
                       std::string* location) {
  HttpResponse out;
  std::string why;
  Fd fd = connect(u.host, u.port, r.circuit, until, &why);
  if (!fd.valid()) {
    out.error = why.rfind("error:", 0) == 0 ? why : err("get", why.empty() ? "unreachable" : why);
    return out;
  }
  std::unique_ptr<Stream> s;
  if (u.tls) {
    auto t = std::make_unique<TlsStream>(std::move(fd));
    bool onion = endsWith(u.host, ".onion");
    if (!t->open(u.host, !onion, until, &why)) {
      out.error = err("get", why);
      return out;
    }
    s = std::move(t);
  } else {
    s = std::make_unique<PlainStream>(std::move(fd));
  }
  std::string req = r.method + " " + u.target + " HTTP/1.1\r\nHost: " + u.hostHeader() +
                    "\r\nUser-Agent: Mozilla/5.0\r\nAccept: */*\r\nAccept-Encoding: identity\r\nConnection: close\r\n";
  if (r.method == "POST") {
    req += "Content-Type: " + r.contentType + "\r\nContent-Length: " + std::to_string(r.body.size()) + "\r\n";
  }
  req += "\r\n";
  if (!s->write(req, until) || (r.method == "POST" && !s->write(r.body, until))) {
    out.error = err("get", "send failed");
    return out;
  }
  // The head.
  std::string buf;
  char chunk[16384];
  std::size_t headEnd = std::string::npos;
  while (headEnd == std::string::npos) {
    long n = s->read(chunk, sizeof chunk, until);
    if (n <= 0) {
      out.error = err("get", n == 0 ? "no answer" : "timeout");
      return out;
    }
    buf.append(chunk, static_cast<std::size_t>(n));
    headEnd = buf.find("\r\n\r\n");
    if (headEnd == std::string::npos && buf.size() > 65536) {
      out.error = err("get", "bad answer");
      return out;
    }
  }
  auto head = parseHead(buf.substr(0, headEnd + 2));
  if (!head) {
    out.error = err("get", "bad answer");
    return out;
  }
  out.status = head->status;
  if (out.status >= 300 && out.status < 400 && location) *location = head->get("location");
  std::string rest = buf.substr(headEnd + 4);
  bool ok2xx = out.status >= 200 && out.status < 300;
  // Error statuses keep a short body for nobody: only the status counts.
  HttpRequest sinkReq = r;
  if (!ok2xx) {
    sinkReq.saveTo.clear();
    sinkReq.maxBody = 4096;
    sinkReq.cut = true;
  }
  Sink sink(sinkReq);
  if (!sink.ready()) {
    out.error = err("get", "cannot write the file");
    return out;
  }
  bool chunked = lowerAscii(head->get("transfer-encoding")).find("chunked") != std::string::npos;
  std::optional<std::uint64_t> length;
  if (!chunked) {
    std::string cl = head->get("content-length");
    if (!cl.empty()) {
      std::uint64_t v = 0;
      for (char c : cl) {
        if (c < '0' || c > '9' || v > (1ull << 50)) {
          out.error = err("get", "bad answer");
          return out;
        }
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
      }
      length = v;
      if (ok2xx && v > r.maxBody && !r.cut) {
        out.error = err("get", "too large");
        return out;
      }
    }
  }
  if (r.method == "HEAD" || out.status == 204 || out.status == 304) length = 0;
  Dechunker dc;
  std::uint64_t got = 0;
  auto feed = [&](const char* p, std::size_t n) -> bool {
    if (chunked) return dc.feed(p, n, sink);
    if (length) n = static_cast<std::size_t>(std::min<std::uint64_t>(n, *length - got));
    got += n;
    return sink.add(p, n);
  };
  bool complete = false;
  auto finished = [&] { return chunked ? dc.done() : (length && got >= *length); };
  if (!rest.empty() && !feed(rest.data(), rest.size())) {
    out.error = err("get", sink.over() ? "too large" : sink.writeFailed() ? "cannot write the file" : "bad answer");
    return out;
  }
  while (!finished() && !sink.full()) {
    long n = s->read(chunk, sizeof chunk, until);
    if (n < 0) {
      out.error = err("get", "timeout");
      return out;
    }
    if (n == 0) break;
    if (!feed(chunk, static_cast<std::size_t>(n))) {
      out.error = err("get", sink.over() ? "too large" : sink.writeFailed() ? "cannot write the file" : "bad answer");
      return out;
    }
  }
  complete = finished() || sink.full() || (!chunked && !length);
  if (!complete) {
    out.error = err("get", "cut short");
    return out;
  }
  if (!sink.finish()) {
    out.error = err("get", "cannot write the file");
    return out;
  }
  out.saved = sink.total();
  if (r.saveTo.empty() || !ok2xx) out.body = std::move(sink.body());
  return out;
}

}  // namespace

std::string Url::hostHeader() const {
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if ((tls && port != 443) || (!tls && port != 80)) h += ":" + std::to_string(port);
  return h;
}

std::optional<Url> parseUrl(const std::string& text, std::string* why) {
  auto no = [&](const char* w) -> std::optional<Url> {
    if (why) *why = w;
    return std::nullopt;
  };
  if (text.size() > 4096) return no("too long");
  for (unsigned char c : text)
    if (c <= 0x20 || c == 0x7f || c == '\\') return no("bad characters");
  Url u;
  std::string rest;
  std::string l = lowerAscii(text.substr(0, 8));
  if (l.rfind("https://", 0) == 0) {
    u.tls = true;
    u.port = 443;
    rest = text.substr(8);
  } else if (l.rfind("http://", 0) == 0) {
    u.port = 80;
    rest = text.substr(7);
  } else {
    return no("not http");
  }
  auto end = rest.find_first_of("/?#");
  std::string authority = rest.substr(0, end);
  std::string tail = end == std::string::npos ? std::string() : rest.substr(end);
  auto hash = tail.find('#');
  if (hash != std::string::npos) tail.resize(hash);
  if (tail.empty() || tail[0] != '/') tail = "/" + tail;
  // Letters beyond ASCII in the path or query travel percent-encoded.
  static const char* hx = "0123456789ABCDEF";
  for (unsigned char c : tail) {
    if (c >= 0x80) {
      u.target.push_back('%');
      u.target.push_back(hx[c >> 4]);
      u.target.push_back(hx[c & 15]);
    } else {
      u.target.push_back(static_cast<char>(c));
    }
  }
  if (authority.find('@') != std::string::npos) return no("user information");
  std::string host = authority;
  std::string port;
  if (!host.empty() && host[0] == '[') {
    auto close = host.find(']');
    if (close == std::string::npos) return no("bad host");
    std::string after = host.substr(close + 1);
    host = host.substr(1, close - 1);
    if (!after.empty()) {
      if (after[0] != ':') return no("bad host");
      port = after.substr(1);
    }
    in6_addr a{};
    if (::inet_pton(AF_INET6, host.c_str(), &a) != 1) return no("bad host");
  } else {
    auto colon = host.find(':');
    if (colon != std::string::npos) {
      port = host.substr(colon + 1);
      host.resize(colon);
    }
    if (host.empty() || host.size() > 253) return no("bad host");
    for (char c : host)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
            c == '_'))
        return no("bad host");
    if (host.front() == '.' || host.find("..") != std::string::npos) return no("bad host");
    if (host.back() == '.') host.pop_back();
    if (host.empty()) return no("bad host");
  }
  if (authority.find(':') != std::string::npos && !port.empty()) {
    if (port.size() > 5) return no("bad port");
    int v = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return no("bad port");
      v = v * 10 + (c - '0');
    }
    if (v <= 0 || v > 65535) return no("bad port");
    u.port = static_cast<std::uint16_t>(v);
  } else if (authority.find(':') != std::string::npos && port.empty() && authority.back() == ':') {
    return no("bad port");
  }
  u.host = lowerAscii(host);
  return u;
}

bool publicHost(const std::string& hostIn) {
  std::string host = lowerAscii(hostIn);
  if (host.empty()) return false;
  if (host.find(':') != std::string::npos) {
    in6_addr a{};
    if (::inet_pton(AF_INET6, host.c_str(), &a) != 1) return false;
    const unsigned char* b = a.s6_addr;
    static const unsigned char zero[16] = {0};
    if (std::memcmp(b, zero, 15) == 0) return false;  // :: and ::1
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return false;  // fe80::/10 link-local
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) return false;  // fec0::/10 site-local
    if ((b[0] & 0xfe) == 0xfc) return false;                  // fc00::/7 unique local
    if (b[0] == 0xff) return false;                           // multicast
    if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0d && b[3] == 0xb8) return false;  // documentation
    bool mapped = std::memcmp(b, zero, 10) == 0 && b[10] == 0xff && b[11] == 0xff;
    bool compat = std::memcmp(b, zero, 12) == 0;
    bool nat64 = b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b;
    if (mapped || compat || nat64) {
      char v4[INET_ADDRSTRLEN];
      in_addr x{};
      std::memcpy(&x, b + 12, 4);
      ::inet_ntop(AF_INET, &x, v4, sizeof v4);
      return publicHost(v4);
    }
    return true;
  }
  // Anything that reads as an IPv4 address in any of its old forms
  // ("127.1", "0x7f000001", "2130706433") is judged as that address.
  bool numeric = true;
  for (char c : host)
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'x' || (c >= 'a' && c <= 'f'))) numeric = false;
  in_addr a4{};
  bool isV4 = false;
  if (numeric && ::inet_aton(host.c_str(), &a4) == 1) isV4 = true;
  if (isV4) {
    std::uint32_t v = ntohl(a4.s_addr);
    auto in = [&](std::uint32_t net, int bits) {
      std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t(0) << (32 - bits);
      return (v & mask) == (net & mask);
    };
    if (in(0x00000000, 8) || in(0x0A000000, 8) || in(0x64400000, 10) || in(0x7F000000, 8) || in(0xA9FE0000, 16) ||
        in(0xAC100000, 12) || in(0xC0000000, 24) || in(0xC0000200, 24) || in(0xC0A80000, 16) ||
        in(0xC6120000, 15) || in(0xC6336400, 24) || in(0xCB007100, 24) || in(0xE0000000, 3))
      return false;
    return true;
  }
  // Names: a public name has a dot and a last label that is not all digits,
  // and is none of the local names.
  auto dot = host.rfind('.');
  if (dot == std::string::npos) return false;
  std::string last = host.substr(dot + 1);
  if (last.empty() || std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  static const char* local[] = {".localhost", ".local", ".localdomain", ".lan", ".home", ".internal", ".intranet",
                                ".corp", ".private", ".home.arpa", ".in-addr.arpa", ".ip6.arpa", ".test",
                                ".invalid", ".example"};
  std::string dotted = "." + host;
  for (const char* t : local)
    if (endsWith(dotted, t)) return false;
  return true;
}

const char* circuitName(Circuit c) {
  switch (c) {
    case Circuit::everyday: return "web";
    case Circuit::decoy: return "quiet";
    case Circuit::preview: return "preview";
    case Circuit::media: return "media";
    case Circuit::update: return "update";
    case Circuit::files: return "files";
  }
  return "web";
}

Connector socksConnector(std::uint16_t socksPort) {
  return [socksPort](const std::string& host, std::uint16_t port, Circuit c, Deadline until,
                     std::string* why) -> Fd {
    if (socksPort == 0) {
      if (why) *why = "error: tor client";
      return {};
    }
    std::string e;
    Fd fd = connectLoopback(socksPort, until, &e);
    if (!fd.valid()) {
      if (why) *why = "error: tor client";
      return {};
    }
    if (!socksAuth(fd.get(), c, until)) {
      if (why) *why = "error: tor client";
      return {};
    }
    std::string req;
    req.push_back(5);
    req.push_back(1);
    req.push_back(0);
    in6_addr a6{};
    in_addr a4{};
    if (::inet_pton(AF_INET, host.c_str(), &a4) == 1) {
      req.push_back(1);
      req.append(reinterpret_cast<const char*>(&a4), 4);
    } else if (::inet_pton(AF_INET6, host.c_str(), &a6) == 1) {
      req.push_back(4);
      req.append(reinterpret_cast<const char*>(&a6), 16);
    } else {
      if (host.size() > 255) {
        if (why) *why = "bad host";
        return {};
      }
      req.push_back(3);
      req.push_back(static_cast<char>(host.size()));
      req += host;
    }
    req.push_back(static_cast<char>(port >> 8));
    req.push_back(static_cast<char>(port & 0xff));
    unsigned char head[4];
    if (!writeAll(fd.get(), req, until) || !readExact(fd.get(), head, 4, until)) {
      if (why) *why = "timeout";
      return {};
    }
    if (head[0] != 5 || head[1] != 0) {
      if (why) *why = reasonOfSocks(head[1]);
      return {};
    }
    std::size_t rest = head[3] == 1 ? 6 : head[3] == 4 ? 18 : 0;
    if (head[3] == 3) {
      unsigned char l = 0;
      if (!readExact(fd.get(), &l, 1, until)) return {};
      rest = std::size_t(l) + 2;
    }
    unsigned char skip[300];
    if (rest == 0 || !readExact(fd.get(), skip, rest, until)) {
      if (why) *why = "bad socks answer";
      return {};
    }
    return fd;
  };
}

void setExtraCaFileForTesting(const std::string& path) {
  std::lock_guard<std::mutex> l(caMu());
  extraCa() = path;
}

HttpResponse httpFetch(const HttpRequest& r, const Connector& connect) {
  HttpResponse out;
  if (r.method != "GET" && r.method != "POST") {
    out.error = "error: req bad method";
    return out;
  }
  if (!headerSafe(r.contentType)) {
    out.error = "error: req bad content type";
    return out;
  }
  auto until = deadlineIn(r.timeoutMs);
  std::string url = r.url;
  bool wasTls = false;
  for (int hop = 0;; ++hop) {
    std::string why;
    auto u = parseUrl(url, &why);
    if (!u) {
      out.error = "error: req " + why;
      return out;
    }
    if (r.strict && !publicHost(u->host)) {
      out.error = "error: req not a public address";
      return out;
    }
    if (hop > 0 && wasTls && !u->tls) {
      out.error = "error: get redirect to plain http";
      return out;
    }
    wasTls = u->tls;
    std::string location;
    out = fetchOnce(r, *u, connect, until, &location);
    if (!out.error.empty()) return out;
    bool redirect = out.status == 301 || out.status == 302 || out.status == 303 || out.status == 307 ||
                    out.status == 308;
    if (redirect && r.method == "GET" && hop < r.redirects && !location.empty() && headerSafe(location)) {
      url = resolveLocation(*u, location);
      continue;
    }
    return out;
  }
}

std::string answerOf(const HttpResponse& r) {
  if (!r.error.empty()) return r.error;
  if (r.status < 200 || r.status >= 300) return "error: status " + std::to_string(r.status);
  return cleanUtf8(r.body);
}

std::string cleanUtf8(const std::string& s) {
  static const char kBad[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == 0) {
      out += kBad;
      ++i;
      continue;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    std::size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    bool good = len != 0 && i + len <= n;
    std::uint32_t cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; good && k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) good = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (good && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                 (cp >= 0xD800 && cp <= 0xDFFF)))
      good = false;
    if (!good) {
      out += kBad;
      ++i;
      continue;
    }
    out.append(s, i, len);
    i += len;
  }
  return out;
}

std::optional<std::string> dechunk(const std::string& raw, std::size_t max, bool* complete) {
  HttpRequest r;
  r.maxBody = max;
  Sink sink(r);
  Dechunker d;
  if (!d.feed(raw.data(), raw.size(), sink)) return std::nullopt;
  if (complete) *complete = d.done();
  return std::move(sink.body());
}

}  // namespace velmo::wrem::net

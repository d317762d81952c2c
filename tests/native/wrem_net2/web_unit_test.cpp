// The web client of the core on its own: URLs, which hosts a link from a
// message may reach, bodies (chunked, cut, too large, not UTF-8), redirects,
// and saving to a file, against a small HTTP server on loopback reached
// directly instead of through Tor.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "native/wrem/net/bridges.h"
#include "native/wrem/net/drops.h"
#include "native/wrem/net/http_client.h"
#include "native/wrem/net/sock.h"

namespace {
using namespace velmo::wrem::net;

TEST(Url, ReadsHttpAndHttpsOnlyWithTheirPartsChecked) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
    const char* target;
  } cases[] = {
      {"https://Example.org/a?b=1#frag", true, "example.org", 443, "/a?b=1"},
      {"http://example.org", true, "example.org", 80, "/"},
      {"http://example.org:8080?q", true, "example.org", 8080, "/?q"},
      {"https://[2001:db8::1]:8443/x", true, "2001:db8::1", 8443, "/x"},
      {"https://example.org/M\xc3\xbcller", true, "example.org", 443, "/M%C3%BCller"},
      {"ftp://example.org/", false, "", 0, ""},
      {"file:///etc/passwd", false, "", 0, ""},
      {"javascript:alert(1)", false, "", 0, ""},
      {"http://user:pw@example.org/", false, "", 0, ""},
      {"http://exa mple.org/", false, "", 0, ""},
      {"http://example.org:0/", false, "", 0, ""},
      {"http://example.org:65536/", false, "", 0, ""},
      {"http://example.org:/", false, "", 0, ""},
      {"http:///path", false, "", 0, ""},
      {"http://ex\xc3\xa4mple.org/", false, "", 0, ""},
      {"http://[::1/", false, "", 0, ""},
  };
  for (auto& c : cases) {
    auto u = parseUrl(c.text);
    ASSERT_EQ(u.has_value(), c.ok) << c.text;
    if (!u) continue;
    EXPECT_EQ(u->host, c.host) << c.text;
    EXPECT_EQ(u->port, c.port) << c.text;
    EXPECT_EQ(u->target, c.target) << c.text;
  }
}

TEST(Url, ALinkFromAMessageReachesPublicHostsOnly) {
  for (const char* h : {"example.org", "en.wikipedia.org", "8.8.8.8", "2001:4860::8888", "xn--bcher-kva.example.com",
                        "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcd.onion"})
    EXPECT_TRUE(publicHost(h)) << h;
  for (const char* h : {"localhost", "foo.localhost", "printer.local", "nas.lan", "router.home", "intranet",
                        "box.internal", "127.0.0.1", "127.1", "2130706433", "0x7f000001", "0.0.0.0", "10.1.2.3",
                        "172.16.0.1", "192.168.1.1", "169.254.169.254", "100.64.0.1", "::1", "::", "fe80::1",
                        "fd00::1", "::ffff:127.0.0.1", "::ffff:192.168.0.1", "224.0.0.1", "example.123", "a.test"})
    EXPECT_FALSE(publicHost(h)) << h;
}

TEST(Bodies, ChunkedBodiesAndTextThatIsNotUtf8) {
  bool complete = false;
  auto d = dechunk("4\r\nWiki\r\n5;ext=1\r\npedia\r\n0\r\n\r\n", 100, &complete);
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, "Wikipedia");
  EXPECT_TRUE(complete);
  EXPECT_FALSE(dechunk("zz\r\nabc\r\n", 100, nullptr));
  EXPECT_FALSE(dechunk("ffffffffffffffff0\r\n", 100, nullptr));
  EXPECT_FALSE(dechunk("a\r\n0123456789\r\n0\r\n\r\n", 5, nullptr)) << "over the limit";
  d = dechunk("3\r\nabc", 100, &complete);
  ASSERT_TRUE(d);
  EXPECT_FALSE(complete);
  EXPECT_EQ(cleanUtf8(std::string("a\xe9" "b\0c\xf0\x9f\x92\x86\xed\xa0\x80", 12)),
            "a\xef\xbf\xbd" "b\xef\xbf\xbd" "c\xf0\x9f\x92\x86\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
}

// A server that answers each path with a fixed raw reply.
class Server {
 public:
  explicit Server(std::map<std::string, std::string> replies) : replies_(std::move(replies)) {
    fd_ = listenLoopback(&port_);
    thread_ = std::thread([this] { loop(); });
  }
  ~Server() {
    stop_ = true;
    ::shutdown(fd_.get(), SHUT_RDWR);
    thread_.join();
  }
  std::uint16_t port() const { return port_; }
  std::vector<std::string> hosts;  // the Host headers seen

 private:
  void loop() {
    while (!stop_) {
      int c = ::accept(fd_.get(), nullptr, nullptr);
      if (c < 0) return;
      std::string req;
      char buf[4096];
      while (req.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        req.append(buf, static_cast<std::size_t>(n));
      }
      std::string path = req.substr(req.find(' ') + 1);
      path = path.substr(0, path.find(' '));
      auto h = req.find("Host: ");
      if (h != std::string::npos) hosts.push_back(req.substr(h + 6, req.find("\r\n", h) - h - 6));
      auto it = replies_.find(path);
      std::string reply = it == replies_.end() ? "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n" : it->second;
      (void)::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }
  std::map<std::string, std::string> replies_;
  Fd fd_;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

Connector direct(std::uint16_t port) {
  return [port](const std::string&, std::uint16_t, Circuit, Deadline until, std::string* why) {
    return connectLoopback(port, until, why);
  };
}

TEST(Fetch, AnswersBodiesStatusesAndLimitsAsTheExportsDo) {
  Server s({
      {"/ok", "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n{\"a\":1}"},
      {"/chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\n[1,\r\n2\r\n2]\r\n0\r\n\r\n"},
      {"/close", "HTTP/1.0 200 OK\r\n\r\nuntil the end"},
      {"/short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this"},
      {"/big", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'x')},
      {"/bigchunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1388\r\n" + std::string(5000, 'y') +
                         "\r\n0\r\n\r\n"},
      {"/gone", "HTTP/1.1 410 Gone\r\nContent-Length: 2\r\n\r\nno"},
      {"/moved", "HTTP/1.1 302 Found\r\nLocation: /ok\r\nContent-Length: 0\r\n\r\n"},
      {"/away", "HTTP/1.1 301 Moved\r\nLocation: http://127.0.0.1/ok\r\nContent-Length: 0\r\n\r\n"},
      {"/loop", "HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\n\r\n"},
      {"/garbage", "SMTP ready\r\n\r\n"},
  });
  auto fetch = [&](const std::string& path, auto adjust) {
    HttpRequest r;
    r.url = "http://example.org" + path;
    r.timeoutMs = 5000;
    r.maxBody = 1000;
    adjust(r);
    return answerOf(httpFetch(r, direct(s.port())));
  };
  auto plain = [](HttpRequest&) {};
  EXPECT_EQ(fetch("/ok", plain), "{\"a\":1}");
  EXPECT_EQ(fetch("/chunked", plain), "[1,2]");
  EXPECT_EQ(fetch("/close", plain), "until the end");
  EXPECT_EQ(fetch("/short", plain), "error: get cut short");
  EXPECT_EQ(fetch("/big", plain), "error: get too large");
  EXPECT_EQ(fetch("/bigchunks", plain), "error: get too large");
  EXPECT_EQ(fetch("/big", [](HttpRequest& r) { r.cut = true; }), std::string(1000, 'x'));
  EXPECT_EQ(fetch("/gone", plain), "error: status 410");
  EXPECT_EQ(fetch("/moved", plain), "{\"a\":1}");
  EXPECT_EQ(fetch("/loop", plain), "error: status 302");
  EXPECT_EQ(fetch("/garbage", plain), "error: get bad answer");
  EXPECT_EQ(fetch("/moved", [](HttpRequest& r) { r.method = "POST"; }), "error: status 302");
  // A link from a message never follows a redirect to a local address.
  EXPECT_EQ(fetch("/away", [](HttpRequest& r) { r.strict = true; }), "error: req not a public address");
  EXPECT_EQ(fetch("/ok", [](HttpRequest& r) { r.url = "http://192.168.1.1/ok", r.strict = true; }),
            "error: req not a public address");
  EXPECT_EQ(fetch("/ok", [](HttpRequest& r) { r.method = "PUT"; }), "error: req bad method");
  EXPECT_EQ(s.hosts.front(), "example.org");
}

TEST(Fetch, SavesABodyToAFileAndSaysHowMuch) {
  std::string body(300000, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
  Server s({{"/m/a.gif", "HTTP/1.1 200 OK\r\nContent-Length: 300000\r\n\r\n" + body}});
  auto dir = std::filesystem::temp_directory_path() / ("velmo-web-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  HttpRequest r;
  r.url = "http://example.org/m/a.gif";
  r.saveTo = (dir / "a.part").string();
  r.maxBody = 1 << 20;
  auto got = httpFetch(r, direct(s.port()));
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(got.saved, 300000u);
  std::ifstream f(r.saveTo, std::ios::binary);
  std::string saved((std::istreambuf_iterator<char>(f)), {});
  EXPECT_EQ(saved, body);
  std::filesystem::remove_all(dir);
}

TEST(Bridges, LinesAreCheckedStrictlyBeforeTheyReachTor) {
  auto yes = [](const std::string&) { return true; };
  auto no = [](const std::string& t) { return t == "vanilla"; };
  const std::string fpr = "0123456789ABCDEF0123456789ABCDEF01234567";
  struct Case {
    std::string line;
    bool ok;
    const char* transport;
    const char* why;
  } cases[] = {
      {"obfs4 192.0.2.1:443 " + fpr + " cert=AAAAAAAAAAAAAAAAAAAAAAAAAAAA+/ iat-mode=0", true, "obfs4", ""},
      {"Bridge obfs4 192.0.2.1:443 " + fpr + " cert=AAAAAAAAAAAAAAAAAAAAAAAA iat-mode=1", true, "obfs4", ""},
      {"192.0.2.1:9001 " + fpr, true, "vanilla", ""},
      {"[2001:db8::1]:443", true, "vanilla", ""},
      {"webtunnel [2001:db8::2]:443 " + fpr + " url=https://example.org/path ver=0.0.1", true, "webtunnel", ""},
      {"obfs4 192.0.2.1:443 " + fpr + " iat-mode=0", false, "", "no cert"},
      {"obfs4 192.0.2.1:443 cert=AAAAAAAAAAAAAAAAAAAAAAAA iat-mode=0", false, "", "no fingerprint"},
      {"obfs4 192.0.2.1:443 " + fpr + " cert=AAAAAAAAAAAAAAAAAAAAAAAA iat-mode=7", false, "", "no iat-mode"},
      {"obfs4 999.0.2.1:443 " + fpr + " cert=AAAAAAAAAAAAAAAAAAAAAAAA iat-mode=0", false, "", "bad address"},
      {"obfs4 192.0.2.1:443 " + fpr + " cert=AAAA\"\nBridge x", false, "", "bad characters"},
      {"obfs4 192.0.2.1:443 " + fpr + " cert=AAAAAAAAAAAAAAAAAAAAAAAA iat-mode=0\\", false, "", "bad characters"},
      {"webtunnel 192.0.2.1:443 " + fpr + " url=http://example.org/", false, "", "no url"},
      {"meek 192.0.2.1:443 " + fpr, false, "", "not a bridge line"},
      {"hello world", false, "", "not a bridge line"},
      {std::string(1001, 'a'), false, "", "too long"},
  };
  for (auto& c : cases) {
    auto v = checkBridgeLine(c.line, yes);
    EXPECT_EQ(v.ok, c.ok) << c.line << " " << v.why;
    if (c.ok) {
      EXPECT_EQ(v.transport, c.transport) << c.line;
      EXPECT_EQ(v.line.find('\n'), std::string::npos);
      EXPECT_NE(v.line.rfind("Bridge", 0), 0u) << "the word bridge is not part of the line";
    } else {
      EXPECT_EQ(v.why, c.why) << c.line;
    }
  }
  auto missing = checkBridgeLine("obfs4 192.0.2.1:443 " + fpr + " cert=AAAAAAAAAAAAAAAAAAAAAAAA iat-mode=0", no);
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.why, "no obfs4 transport on this computer");
}

TEST(DropChunks, AreCountedPadded) {
  struct {
    std::uint64_t n, padded;
  } cases[] = {{1, 1}, {16, 16}, {17, 18}, {31, 32}, {33, 36}, {100, 104}, {800, 832}, {801, 832}, {1024, 1024}};
  for (auto& c : cases) EXPECT_EQ(padChunks(c.n), c.padded) << c.n;
}

}  // namespace

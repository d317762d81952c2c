// The web client's reader of answers: a whole HTTP/1.1 answer (status line,
// headers, a body by length, chunked or up to the end, redirects) read from a
// local stream that stands in for the connection; also chunked bodies, URLs
// and the text cleaning on their own. No request leaves the process.
#include <cstdlib>

#include "fuzz/fuzz_kit.h"
#include "native/wrem/net/http_client.h"

using namespace velmo::wrem::net;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmo::fuzz::Input in(data, size);
  const std::uint8_t mode = in.byte();
  const std::string bytes = in.rest();
  switch (mode % 3) {
    case 0: {
      HttpRequest r;
      r.url = "http://example.org/path?q=1";
      r.method = (mode & 0x10) ? "POST" : "GET";
      r.body = "{}";
      r.maxBody = (mode & 0x20) ? 64 : 1u << 20;
      r.cut = mode & 0x40;
      r.strict = mode & 0x80;
      r.timeoutMs = 2000;
      // Every hop (redirects included) reads the same answer.
      Connector connect = [&](const std::string&, std::uint16_t, Circuit, Deadline, std::string*) {
        velmo::fuzz::Stream s(bytes);
        return Fd(s.release());
      };
      auto res = httpFetch(r, connect);
      answerOf(res);
      if (res.error.empty() && !r.cut && res.body.size() > r.maxBody) std::abort();
      break;
    }
    case 1: {
      bool complete = false;
      auto body = dechunk(bytes, (mode & 0x10) ? 16 : 1u << 20, &complete);
      if (body && body->size() > ((mode & 0x10) ? 16u : 1u << 20)) std::abort();
      break;
    }
    default: {
      if (auto u = parseUrl(bytes)) {
        u->hostHeader();
        publicHost(u->host);
      }
      const std::string clean = cleanUtf8(bytes);
      if (cleanUtf8(clean) != clean) std::abort();
      break;
    }
  }
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  writeSeed(dir, "length", std::string(1, 0) + "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello");
  writeSeed(dir, "chunked", std::string(1, 0) +
                                "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;x=y\r\n world\r\n0\r\n\r\n");
  writeSeed(dir, "to_end", std::string(1, 0) + "HTTP/1.0 404 Not Found\r\nConnection: close\r\n\r\nnot here");
  writeSeed(dir, "redirect", std::string(1, 0) + "HTTP/1.1 302 Found\r\nLocation: /other\r\nContent-Length: 0\r\n\r\n");
  writeSeed(dir, "cut_small", std::string(1, 0x60) + "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(100, 'x'));
  writeSeed(dir, "dechunk", std::string(1, 1) + "3\r\nabc\r\n0\r\n\r\n");
  writeSeed(dir, "url", std::string(1, 2) + "https://[::1]:8443/a/b?c=d");
  writeSeed(dir, "utf8", std::string(1, 2) + "caf\xc3\xa9 \xed\xa0\x80 \xf0\x9f\x98\x80 \xc0\xaf");
}

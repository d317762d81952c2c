#pragma once
// HTTP/1.1 over Tor for the core's web calls: the registry, the relay service's
// web endpoint, GIF media, updates and link previews. Streams go through Tor's
// SOCKS port with a SOCKS user name per purpose, so that Tor keeps each
// purpose on circuits of its own (the decoy identity never shares a circuit
// with the everyday one). https is checked against the system's certificate
// authorities (an onion address is its own proof, so .onion needs none).
//
// Answers of the web exports:
//   the body                 a successful request (status 2xx)
//   "error: status NNN"      an HTTP error status (and a redirect not followed)
//   "error: tor client"      Tor is not running or has not bootstrapped
//   "error: req <why>"       refused before anything was sent (bad or local URL)
//   "error: get <why>"       the connection or the transfer failed, or the
//                            answer was larger than the call allows
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "native/wrem/net/sock.h"

namespace velmo::wrem::net {

struct Url {
  bool tls = false;
  std::string host;    // lower case; an IPv6 literal without its brackets
  std::uint16_t port = 0;
  std::string target;  // path and query, "/" at least
  std::string hostHeader() const;
};
// Reads an http:// or https:// URL with a host; none for anything else (user
// information, fragments-only, spaces or control characters, bad ports).
std::optional<Url> parseUrl(const std::string& text, std::string* why = nullptr);

// Whether a URL that came from outside (a message, the composer) may be
// fetched: a public name or address, never loopback, a local or single-label
// name, or a private, link-local or otherwise special address.
bool publicHost(const std::string& host);

// The purposes whose streams Tor keeps apart.
enum class Circuit { everyday, decoy, preview, media, update, files };
const char* circuitName(Circuit c);

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::string body;
  std::string contentType = "application/json";
  Circuit circuit = Circuit::everyday;
  // Only public hosts, on every hop (link previews).
  bool strict = false;
  // Redirects followed for GET (each new address checked again).
  int redirects = 3;
  // Largest body kept; a longer one fails, or is cut when `cut` is set.
  std::size_t maxBody = 2u << 20;
  bool cut = false;
  // When set, the body goes to this file instead of the answer.
  std::string saveTo;
  int timeoutMs = 75000;
};

struct HttpResponse {
  int status = 0;
  std::string body;  // the body (not when saved to a file)
  std::uint64_t saved = 0;
  std::string error;  // "" or the whole error answer ("error: ...")
};

// How a stream to host:port is opened (Tor's SOCKS port; tests open loopback
// directly). Answers an invalid Fd and sets why on failure.
using Connector = std::function<Fd(const std::string& host, std::uint16_t port, Circuit c, Deadline until,
                                   std::string* why)>;
Connector socksConnector(std::uint16_t socksPort);

// Extra certificate authority for tests (a PEM file); "" for the system's only.
void setExtraCaFileForTesting(const std::string& path);

HttpResponse httpFetch(const HttpRequest& r, const Connector& connect);

// The answer text of a web export: the body on 2xx, else the error.
std::string answerOf(const HttpResponse& r);

// Text that is valid UTF-8 without NUL: bad sequences and NULs become U+FFFD.
std::string cleanUtf8(const std::string& s);

// Decodes a chunked body; none when malformed or larger than max.
std::optional<std::string> dechunk(const std::string& raw, std::size_t max, bool* complete);

}  // namespace velmo::wrem::net

#include "native/wrem/net/web.h"

#include <chrono>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "native/common/native_text.h"
#include "native/wrem/identity_keys.h"
#include "native/wrem/net/net_core.h"

namespace velmo::wrem::net {

namespace {

constexpr const char* kRelayWeb = "https://relay.velmo.app";
// The core's own limits sit a little below the application's, so that the
// application sees the core's answer rather than its own timeout.
constexpr int kJsonMs = 75000;
constexpr int kRegistryMs = 70000;
constexpr int kGifMs = 55000;
constexpr int kUpdateMs = 120000;
constexpr std::size_t kJsonMax = 2u << 20;
constexpr std::size_t kPageMax = 512u << 10;
constexpr std::size_t kGifMax = 25u << 20;
constexpr std::size_t kUpdateMax = 4u << 20;

std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string signedBody(const std::string& action, nlohmann::json body, const std::string& name, const std::string& a,
                       const std::string& b) {
  auto pub = installedEdPub();
  if (!pub) return {};
  std::int64_t t = nowSeconds();
  std::string text = handleSignedText(action, name, a, b, t);
  std::array<std::uint8_t, 64> sig{};
  bool ok = signInstalled(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                          sig);
  if (!ok) return {};
  body["key"] = toHex(pub->span());
  body["t"] = t;
  body["sig"] = toHex(std::span<const std::uint8_t>(sig.data(), sig.size()));
  return body.dump();
}

// The registry's answer to a signed request.
std::string registryAnswer(const HttpResponse& r) {
  if (!r.error.empty()) return r.error;
  if (r.status >= 200 && r.status < 300) return "ok";
  if (r.status >= 400 && r.status < 500) {
    auto j = nlohmann::json::parse(r.body, nullptr, false);
    if (j.is_object() && j.contains("error") && j["error"].is_string()) {
      std::string w = j["error"].get<std::string>();
      if (w == "taken" || w == "not yours" || w == "clock") return "error: " + w;
    }
  }
  return "error: status " + std::to_string(r.status);
}

std::string registryPost(const std::string& path, const std::string& body) {
  if (body.empty()) return "error: no identity";
  HttpRequest r;
  r.method = "POST";
  r.url = relayWebBase() + path;
  r.body = body;
  r.timeoutMs = kRegistryMs;
  r.maxBody = 64u << 10;
  auto& core = NetCore::get();
  if (!core.torUsable()) return "error: tor client";
  return registryAnswer(httpFetch(r, socksConnector(core.tor().socksPort())));
}

}  // namespace

std::string relayWebBase() {
#ifdef VELMO_TEST_HOOKS
  if (const char* v = std::getenv("VELMO_RELAY_WEB"); v && *v) {
    std::string s = v;
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
  }
#endif
  return kRelayWeb;
}

std::string torRequest(HttpRequest r) {
  auto& core = NetCore::get();
  if (!core.torUsable()) return "error: tor client";
  return answerOf(httpFetch(r, socksConnector(core.tor().socksPort())));
}

std::string webGetJson(const std::string& url, Circuit c) {
  HttpRequest r;
  r.url = url;
  r.circuit = c;
  r.maxBody = kJsonMax;
  r.timeoutMs = kJsonMs;
  return torRequest(r);
}

std::string webPost(const std::string& url, const std::string& body, Circuit c, int timeoutMs) {
  HttpRequest r;
  r.method = "POST";
  r.url = url;
  r.body = body;
  r.circuit = c;
  r.maxBody = kJsonMax;
  r.timeoutMs = timeoutMs;
  return torRequest(r);
}

std::string webGetStrict(const std::string& url) {
  HttpRequest r;
  r.url = url;
  r.circuit = Circuit::preview;
  r.strict = true;
  r.maxBody = kPageMax;
  r.cut = true;  // a preview needs the head of a page, never all of it
  r.timeoutMs = kJsonMs;
  // The address is checked before Tor is asked, so a refused one never leaves.
  std::string why;
  auto u = parseUrl(url, &why);
  if (!u) return "error: req " + why;
  if (!publicHost(u->host)) return "error: req not a public address";
  return torRequest(r);
}

std::string gifGetFile(const std::string& url, const std::string& path) {
  if (path.empty() || path[0] != '/') return "error: req bad path";
  HttpRequest r;
  r.url = url;
  r.circuit = Circuit::media;
  r.maxBody = kGifMax;
  r.saveTo = path;
  r.timeoutMs = 75000;
  auto& core = NetCore::get();
  if (!core.torUsable()) return "error: tor client";
  HttpResponse got = httpFetch(r, socksConnector(core.tor().socksPort()));
  if (!got.error.empty()) return got.error;
  if (got.status < 200 || got.status >= 300) return "error: status " + std::to_string(got.status);
  return "ok " + std::to_string(got.saved);
}

std::string updateGet(const std::string& url) {
  HttpRequest r;
  r.url = url;
  r.circuit = Circuit::update;
  r.maxBody = kUpdateMax;
  r.timeoutMs = kUpdateMs;
  return torRequest(r);
}

bool handleOk(const std::string& h) {
  if (h.size() < 3 || h.size() > 20) return false;
  for (char c : h)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

std::string handleSignedText(const std::string& action, const std::string& name, const std::string& a,
                             const std::string& b, std::int64_t t) {
  std::string s = "velmo-handle/v1\n" + action + "\n" + name;
  if (action != "release") s += "\n" + a + "\n" + b;
  s += "\n" + std::to_string(t);
  return s;
}

std::string handleCheck(const std::string& handle, Circuit c) {
  if (!handleOk(handle)) return "error: bad handle";
  HttpRequest r;
  r.url = relayWebBase() + "/.well-known/velmo.json?name=" + handle;
  r.circuit = c;
  r.maxBody = 64u << 10;
  r.timeoutMs = kRegistryMs;
  auto& core = NetCore::get();
  if (!core.torUsable()) return "error: tor client";
  HttpResponse got = httpFetch(r, socksConnector(core.tor().socksPort()));
  if (!got.error.empty()) return got.error;
  if (got.status == 404) return "free";
  if (got.status < 200 || got.status >= 300) return "error: status " + std::to_string(got.status);
  auto j = nlohmann::json::parse(got.body, nullptr, false);
  if (j.is_object() && j.contains("names") && j["names"].is_object() && j["names"].contains(handle)) return "taken";
  return "error: bad answer from the registry";
}

std::string handleClaim(const std::string& handle, const std::string& invite, const std::string& bio) {
  if (!handleOk(handle)) return "error: bad handle";
  if (invite.empty() || invite.size() > 8192) return "error: bad invite";
  if (bio.size() > 1024) return "error: bad bio";
  nlohmann::json body = {{"name", handle}, {"invite", invite}, {"bio", bio}};
  return registryPost("/handle/claim", signedBody("claim", body, handle, invite, bio));
}

std::string handleRelease(const std::string& handle) {
  if (!handleOk(handle)) return "error: bad handle";
  nlohmann::json body = {{"name", handle}};
  return registryPost("/handle/release", signedBody("release", body, handle, "", ""));
}

std::string handleListing(const std::string& handle, const std::string& listed, const std::string& name) {
  if (!handleOk(handle)) return "error: bad handle";
  if (listed != "1" && listed != "0") return "error: bad flag";
  if (name.size() > 256) return "error: bad name";
  std::string display = listed == "1" ? name : std::string();
  nlohmann::json body = {{"name", handle}, {"listed", listed == "1"}, {"display", display}};
  return registryPost("/handle/listing", signedBody("listing", body, handle, listed, display));
}

}  // namespace velmo::wrem::net

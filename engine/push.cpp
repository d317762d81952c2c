#include "engine/push.h"

#include <sodium.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "engine/ffi_paths.h"
#include "engine/helper_slots.h"
#include "engine/tor_web.h"
#include "runtime/clock.h"
#include "runtime/native_text.h"
#include "runtime/stores.h"

namespace velmo::engine {

namespace {

constexpr const char* kRelayKey = "kgQK2JJyG4Ql7ybV8v9pRlzJz7k_unIKIvrN0eYVOeM";
constexpr std::size_t kMaxEndpoint = 512;
constexpr std::int64_t kAskMs = 20'000;

std::string sealedForHash(const std::string& token) {
  std::string m = "velmo gpush:" + token;
  unsigned char h[32];
  crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(m.data()), m.size());
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, h, sizeof h);
  return hex;
}

bool urlSafe(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

}  // namespace

// --- The helper app ---

HelperPush::HelperPush(std::string channel, rt::Messenger* m) : channel_(std::move(channel), m) {}

rt::Task<std::optional<codec::Value>> HelperPush::_call(std::string method, codec::Value args) {
  try {
    auto call = channel_.invokeMethod(method, std::move(args));
    codec::Value v = co_await call;
    co_return v;
  } catch (...) {
    co_return std::nullopt;
  }
}

std::string HelperPush::labelOf(const std::string& instance) {
  auto s = instanceSlot(instance);
  if (!s) return "Velmo";
  return "Velmo " + std::to_string(s->first + 1) + "/" + std::to_string(kSlots);
}

rt::Task<int> HelperPush::register_(std::string package, std::vector<std::string> instances) {
  int accepted = 0;
  for (auto& inst : instances) {
    codec::Value args = codec::mapOf({{"package", package}, {"instance", inst}, {"label", labelOf(inst)}});
    auto call = _call("helperRegister", std::move(args));
    auto answer = co_await call;
    if (answer && answer->asBool() == true) ++accepted;
  }
  co_return accepted;
}

rt::Task<void> HelperPush::unregister() {
  auto call = _call("helperUnregister");
  (void)co_await call;
}

rt::Task<void> HelperPush::unregisterOne(std::string instance) {
  codec::Value args = codec::mapOf({{"instance", instance}});
  auto call = _call("helperUnregisterOne", std::move(args));
  (void)co_await call;
}

rt::Task<std::optional<std::set<std::string>>> HelperPush::knocked() {
  auto call = _call("helperKnocked");
  auto answer = co_await call;
  if (!answer || !answer->isList()) co_return std::nullopt;
  std::set<std::string> out;
  for (auto& v : *answer->asList())
    if (auto* s = v.asString()) out.insert(*s);
  co_return out;
}

rt::Task<std::vector<HelperApp>> HelperPush::apps() {
  auto call = _call("helperApps");
  auto answer = co_await call;
  std::vector<HelperApp> out;
  if (!answer || !answer->isList()) co_return out;
  for (auto& v : *answer->asList()) {
    if (!v.isMap()) continue;
    const codec::Value* pkg = v.get("package");
    if (!pkg || !pkg->isString()) continue;
    out.push_back({*pkg->asString(), v.text("name")});
  }
  co_return out;
}

rt::Task<std::optional<std::string>> HelperPush::chosen() {
  auto call = _call("helperChosen");
  auto answer = co_await call;
  if (!answer || !answer->isString()) co_return std::nullopt;
  co_return *answer->asString();
}

rt::Task<std::map<std::string, std::string>> HelperPush::endpoints() {
  auto call = _call("helperEndpoints");
  auto answer = co_await call;
  std::map<std::string, std::string> out;
  if (!answer || !answer->isMap()) co_return out;
  for (auto& e : *answer->asMap())
    if (e.key.isString() && e.value.isString()) out[*e.key.asString()] = *e.value.asString();
  co_return out;
}

rt::Task<bool> HelperPush::knockAgain() {
  auto call = _call("helperKnockAgain");
  auto answer = co_await call;
  co_return answer && answer->asBool() == true;
}

void HelperPush::listen() {
  channel_.setMethodCallHandler([this](const codec::MethodCall& call) -> rt::Task<codec::Value> {
    if ((call.method == "endpoint" || call.method == "unregistered") && onChange) onChange();
    return rt::ready(codec::Value(nullptr));
  });
}

// --- The platform push service ---

GooglePush::GooglePush(rt::Messenger* m) : HelperPush("wrem/gpush", m), gpush_("wrem/gpush", m) {}

const char* GooglePush::relayKey() { return kRelayKey; }

bool GooglePush::tokenOK(const std::string& t) {
  if (t.size() < 20 || t.size() > 300) return false;
  return std::all_of(t.begin(), t.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
           c == '-';
  });
}

rt::Task<std::optional<codec::Value>> GooglePush::_ask(std::string method) {
  auto done = std::make_shared<rt::Completer<std::optional<codec::Value>>>();
  auto timer = std::make_shared<rt::Timer>(rt::Timer::once(kAskMs, [done] { done->complete(std::nullopt); }));
  rt::Task<codec::Value> call;
  try {
    call = gpush_.invokeMethod(method);
  } catch (...) {
    timer->cancel();
    done->complete(std::nullopt);
    return done->task();
  }
  call.onDone([done, call, timer] {
    timer->cancel();
    if (call.failed()) done->complete(std::nullopt);
    else done->complete(std::optional<codec::Value>(call.get()));
  });
  return done->task();
}

rt::Task<bool> GooglePush::present() {
  auto ask = _ask("present");
  auto v = co_await ask;
  co_return v && v->asBool() == true;
}

rt::Task<std::vector<HelperApp>> GooglePush::apps() {
  auto p = present();
  bool here = co_await p;
  std::vector<HelperApp> out;
  if (here) out.push_back({"google", "Google"});
  co_return out;
}

rt::Task<std::optional<std::string>> GooglePush::chosen() {
  auto pt = rt::Preferences::instance();
  rt::Preferences* prefs = co_await pt;
  if (prefs->getBool("gpush_on") == true) co_return std::string("google");
  co_return std::nullopt;
}

std::optional<std::string> GooglePush::endpointOfSealed(const std::string& sealed) {
  if (sealed.empty() || sealed.rfind("error", 0) == 0) return std::nullopt;
  // It goes into a URL path: only the URL-safe alphabet, nothing to escape.
  if (!urlSafe(sealed)) return std::nullopt;
  std::string url = relayWebBase() + "/push/" + sealed;
  if (url.size() > kMaxEndpoint) return std::nullopt;
  return url;
}

std::optional<std::string> GooglePush::_endpoint(const std::string& token) {
  if (!seal) return std::nullopt;
  return endpointOfSealed(seal(kRelayKey, token));
}

rt::Task<std::map<std::string, std::string>> GooglePush::_kept() {
  auto pt = rt::Preferences::instance();
  rt::Preferences* prefs = co_await pt;
  std::map<std::string, std::string> out;
  auto j = nlohmann::json::parse(prefs->getString("gpush_endpoints").value_or("{}"), nullptr, false);
  if (!j.is_object()) co_return out;
  for (auto& [k, v] : j.items())
    if (v.is_string()) out[k] = v.get<std::string>();
  co_return out;
}

rt::Task<std::map<std::string, std::string>> GooglePush::_sealedFor(std::string token, std::vector<std::string> extra) {
  auto kt = _kept();
  auto kept = co_await kt;
  auto pt = rt::Preferences::instance();
  rt::Preferences* prefs = co_await pt;
  const std::string hash = sealedForHash(token);
  const bool unchanged = prefs->getString("gpush_sealed_for") == hash;
  std::vector<std::string> names;
  for (auto& [k, v] : kept) names.push_back(k);
  for (auto& e : extra)
    if (!kept.count(e) && std::find(names.begin(), names.end(), e) == names.end()) names.push_back(e);
  std::map<std::string, std::string> out;
  nlohmann::ordered_json stored = nlohmann::ordered_json::object();
  for (auto& n : names) {
    std::optional<std::string> ep;
    auto it = kept.find(n);
    if (unchanged && it != kept.end()) ep = it->second;
    else ep = _endpoint(token);  // each instance gets a sealing of its own
    if (!ep) continue;
    out[n] = *ep;
    stored[n] = *ep;
  }
  auto w1 = prefs->setString("gpush_endpoints", stored.dump());
  co_await w1;
  auto w2 = prefs->setString("gpush_sealed_for", hash);
  co_await w2;
  co_return out;
}

rt::Task<int> GooglePush::register_(std::string /*package*/, std::vector<std::string> instances) {
  auto pt = rt::Preferences::instance();
  rt::Preferences* prefs = co_await pt;
  auto on = prefs->setBool("gpush_on", true);
  co_await on;
  auto ask = _ask("on");
  auto token = co_await ask;
  if (!token || !token->isString() || !tokenOK(*token->asString())) co_return 0;
  auto st = _sealedFor(*token->asString(), instances);
  auto made = co_await st;
  int n = 0;
  for (auto& i : instances)
    if (made.count(i)) ++n;
  co_return n;
}

rt::Task<std::map<std::string, std::string>> GooglePush::endpoints() {
  auto pt = rt::Preferences::instance();
  rt::Preferences* prefs = co_await pt;
  if (prefs->getBool("gpush_on") != true) co_return std::map<std::string, std::string>{};
  auto ask = _ask("token");
  auto token = co_await ask;
  if (token && token->isString() && tokenOK(*token->asString())) {
    auto st = _sealedFor(*token->asString(), {});
    co_return co_await st;
  }
  auto kt = _kept();
  co_return co_await kt;
}

rt::Task<void> GooglePush::unregisterOne(std::string instance) {
  auto kt = _kept();
  auto kept = co_await kt;
  kept.erase(instance);
  nlohmann::json j = kept;
  auto pt = rt::Preferences::instance();
  rt::Preferences* prefs = co_await pt;
  auto w = prefs->setString("gpush_endpoints", j.dump());
  co_await w;
}

rt::Task<void> GooglePush::unregister() {
  auto pt = rt::Preferences::instance();
  rt::Preferences* prefs = co_await pt;
  for (const char* k : {"gpush_on", "gpush_endpoints", "gpush_sealed_for"}) {
    auto r = prefs->remove(k);
    co_await r;
  }
  auto ask = _ask("off");
  (void)co_await ask;
}

rt::Task<std::optional<std::set<std::string>>> GooglePush::knocked() {
  co_return std::nullopt;  // the platform provider keeps no list of knocks
}

std::string pushSeal(WremEngine& e, const std::string& key, const std::string& text) {
  try {
    auto* fn = e.eachCall<char*(const char*, const char*)>("WremPushSeal");
    NativeArgs a({key, text}, false);
    return engineTake(fn(a[0], a[1]));
  } catch (...) {
    return "error: no engine";
  }
}

rt::Task<void> forgetNtfy() {
  auto pt = rt::Preferences::instance();
  rt::Preferences* prefs = co_await pt;
  for (const std::string& k : prefs->keys()) {
    if (k == "ntfy_topic" || k == "ntfy_server" || k == "push_mode" || k.rfind("ntfy_peer_endpoint_", 0) == 0) {
      auto r = prefs->remove(k);
      co_await r;
    }
  }
}

}  // namespace velmo::engine

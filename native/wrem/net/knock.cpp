#include "native/wrem/net/knock.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "native/common/native_text.h"
#include "native/wrem/identity_keys.h"
#include "native/wrem/net/net_core.h"
#include "native/wrem/net/web.h"

namespace velmo::wrem::net {

namespace {

constexpr std::size_t kBatch = 32;
constexpr std::size_t kMaxItems = 64;

bool isLowerHex(const std::string& s, std::size_t n) {
  if (s.size() != n) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string keyPartOf(const std::string& tag) { return tag.substr(0, tag.find_first_of("./")); }

struct Listed {
  std::string id, group, tag;  // tag: the lane tag the relay sees
  std::int32_t ident = 0;
  std::string peer;            // the contact's key for a contact's lane
};

std::mutex& listedMu() {
  static std::mutex m;
  return m;
}
// Every address listed in this run, so that a lane dropped since can still be withdrawn.
std::map<std::string, Listed>& everListed() {
  static auto* m = new std::map<std::string, Listed>();
  return *m;
}

// The own first-contact address, the hello lane ("firstcontact") and an
// invite's key ("f" + slot digits + ":" + invite id; no peer tag has a ":").
bool firstContactLane(const std::string& tag) {
  if (tag == kFirstContactTag) return true;
  const std::size_t colon = tag.find(':');
  if (tag.empty() || tag[0] != 'f' || colon == std::string::npos || colon < 2) return false;
  return std::all_of(tag.begin() + 1, tag.begin() + static_cast<std::ptrdiff_t>(colon),
                     [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<Listed> listLanes(const std::set<std::string>& hidden) {
  std::vector<NetCore::LaneInfo> lanes = NetCore::get().lanes();
  std::sort(lanes.begin(), lanes.end(), [](const NetCore::LaneInfo& a, const NetCore::LaneInfo& b) {
    return std::tie(a.ident, a.tag) < std::tie(b.ident, b.tag);
  });
  std::vector<Listed> out;
  std::map<std::int32_t, std::size_t> perIdent;
  for (auto& l : lanes) {
    if (l.hidden || l.pTag.empty()) continue;
    std::string group, peer;
    if (firstContactLane(l.tag)) {
      group = "firstcontact:" + std::to_string(l.ident);
    } else if (l.tag.rfind("room:", 0) == 0) {
      std::string pub = l.tag.substr(5, 64);
      group = "room:" + pub;
    } else {
      std::string key = keyPartOf(l.tag);
      if (!isHex64(key) || hidden.count(key)) continue;
      peer = key;
      std::size_t n = perIdent[l.ident]++;
      group = "everyday:" + std::to_string(l.ident) + ":" + std::to_string(n / kBatch);
    }
    out.push_back({knockIdOf(l.pTag), group, l.pTag, l.ident, peer});
  }
  std::lock_guard<std::mutex> lk(listedMu());
  for (auto& l : out) everListed()[l.id] = l;
  return out;
}

std::set<std::string> hiddenOf(const nlohmann::json& j) {
  std::set<std::string> out;
  if (!j.is_array()) return out;
  for (auto& h : j) {
    if (!h.is_string()) continue;
    std::string k = h.get<std::string>();
    for (auto& c : k)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out.insert(keyPartOf(k));
  }
  return out;
}

std::string signItem(const Key32& seed, const std::string& name, const std::string& what, const std::string& e,
                     std::int64_t t, std::string* pubHex) {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(pk, sk, seed.data());
  std::string m = "velmo-knock/v1\n" + name + "\n" + what + "\n" + e + "\n" + std::to_string(t);
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(m.data()), m.size(), sk);
  sodium_memzero(sk, sizeof sk);
  *pubHex = toHex(std::span<const std::uint8_t>(pk, sizeof pk));
  return toHex(std::span<const std::uint8_t>(sig, sizeof sig));
}

std::mutex& seedsMu() {
  static std::mutex m;
  return m;
}
std::map<std::string, std::string>& seeds() {
  static auto* s = new std::map<std::string, std::string>();
  return *s;
}

}  // namespace

std::string knockIdOf(const std::string& laneTag) {
  return hex(sha256("velmo/knock-id/v1" + laneTag)).substr(0, 32);
}

std::string knockAddresses(const std::string& hiddenJson) {
  auto j = nlohmann::json::parse(hiddenJson.empty() ? "[]" : hiddenJson, nullptr, false);
  if (!j.is_array()) return "error: bad hidden list";
  nlohmann::json out = nlohmann::json::array();
  for (auto& l : listLanes(hiddenOf(j))) out.push_back({{"i", l.id}, {"g", l.group}});
  return out.dump();
}

std::string knockRegister(const std::string& requestJson) {
  auto j = nlohmann::json::parse(requestJson, nullptr, false);
  if (!j.is_object() || !j.contains("items") || !j["items"].is_array() || j["items"].size() > kMaxItems)
    return "error: bad request";
  std::set<std::string> hidden = hiddenOf(j.contains("hidden") ? j["hidden"] : nlohmann::json::array());
  // Addresses are signed for by the lane they stand for; a hidden or unknown
  // one is never sent.
  std::map<std::string, Listed> byId;
  for (auto& l : listLanes(hidden)) byId[l.id] = l;
  nlohmann::json items = nlohmann::json::array();
  nlohmann::json localUnknown = nlohmann::json::array();
  for (auto& it : j["items"]) {
    if (!it.is_object() || !it.contains("e") || !it["e"].is_string() || !it.contains("t") ||
        !it["t"].is_number_integer())
      return "error: bad request";
    std::string e = it["e"].get<std::string>();
    std::int64_t t = it["t"].get<std::int64_t>();
    if (e.size() > 512 || (!e.empty() && e.rfind("https://", 0) != 0 && e.rfind("http://", 0) != 0))
      return "error: bad request";
    nlohmann::json item;
    std::string pub, sig;
    if (it.contains("i")) {
      if (!it["i"].is_string()) return "error: bad request";
      std::string id = it["i"].get<std::string>();
      auto found = byId.find(id);
      std::optional<Key32> seed;
      bool isHidden = false;
      if (found != byId.end()) {
        seed = knockAddressSeed(found->second.ident, found->second.tag);
      } else {
        std::lock_guard<std::mutex> lk(listedMu());
        auto old = everListed().find(id);
        isHidden = old != everListed().end() && !old->second.peer.empty() && hidden.count(old->second.peer);
        // A lane dropped since it was listed can still be withdrawn.
        if (old != everListed().end() && !isHidden && e.empty())
          seed = knockAddressSeed(old->second.ident, old->second.tag);
      }
      if (!seed) {
        // A hidden chat gets no answer at all; an address this core never
        // listed is one the relay cannot hold for it.
        if (e.empty() && !isHidden) localUnknown.push_back(id);
        continue;
      }
      sig = signItem(*seed, id, id, e, t, &pub);
      item = {{"n", id}, {"i", id}, {"e", e}, {"t", t}, {"p", pub}, {"g", sig}};
    } else if (it.contains("k") && it.contains("s") && it["k"].is_string() && it["s"].is_number_integer()) {
      std::string k = it["k"].get<std::string>();
      std::int64_t slot = it["s"].get<std::int64_t>();
      Key32 key;
      if (!isLowerHex(k, 64) || slot < 0 || slot > 15 || !fromHex32(k, key)) return "error: bad request";
      std::string name = "s" + std::to_string(slot);
      Key32 seed = knockSlotSeed(key);
      sig = signItem(seed, name, k, e, t, &pub);
      item = {{"n", name}, {"k", k}, {"s", slot}, {"e", e}, {"t", t}, {"p", pub}, {"g", sig}};
    } else {
      return "error: bad request";
    }
    items.push_back(std::move(item));
  }
  if (items.empty())
    return nlohmann::json{{"done", nlohmann::json::array()}, {"dup", nlohmann::json::array()},
                          {"refused", nlohmann::json::array()}, {"unknown", localUnknown}}
        .dump();
  std::string answer = webPost(relayWebBase() + "/knock/register", nlohmann::json{{"items", items}}.dump(),
                               Circuit::everyday, 90000);
  if (answer.rfind("error", 0) == 0) return answer;
  auto a = nlohmann::json::parse(answer, nullptr, false);
  if (!a.is_object()) return "error: bad answer";
  nlohmann::json out = nlohmann::json::object();
  for (const char* k : {"done", "dup", "refused", "unknown"}) {
    nlohmann::json list = nlohmann::json::array();
    if (a.contains(k) && a[k].is_array())
      for (auto& n : a[k])
        if (n.is_string()) list.push_back(n);
    out[k] = list;
  }
  for (auto& n : localUnknown) out["unknown"].push_back(n);
  return out.dump();
}

std::string knockCheck() {
  std::string a = webGetJson(relayWebBase() + "/knock/check", Circuit::everyday);
  if (a.rfind("error", 0) == 0) return a;
  std::string t = a;
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' ')) t.pop_back();
  if (t == "yes" || t == "no") return t;
  return "error: bad answer";
}

std::string pushSeal(const std::string& keyB64, const std::string& token) {
  sodiumReady();
  unsigned char pk[32];
  std::size_t len = 0;
  if (keyB64.size() != 43 ||
      sodium_base642bin(pk, sizeof pk, keyB64.data(), keyB64.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      len != 32)
    return "error: bad key";
  if (token.empty() || token.size() > 4096) return "error: bad token";
  std::string sealed(token.size() + crypto_box_SEALBYTES, '\0');
  if (crypto_box_seal(reinterpret_cast<unsigned char*>(sealed.data()), reinterpret_cast<const unsigned char*>(token.data()),
                      token.size(), pk) != 0)
    return "error: seal";
  std::string out(sodium_base64_encoded_len(sealed.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(sealed.data()), sealed.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::string pairSeedKeep(int ident, const std::string& peerIn, const std::string& seedHex) {
  if (!identityX(ident)) return "error: no identity";
  std::string peer = peerIn;
  for (auto& c : peer)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::string key = peer.substr(0, peer.find('/'));
  if (!isHex64(key)) return "error: bad key";
  if (key.size() != peer.size()) {
    // "/their device/my device", both whole numbers of 1 to 4 digits.
    std::string rest = peer.substr(key.size() + 1);
    auto slash = rest.find('/');
    auto num = [](const std::string& s) {
      return !s.empty() && s.size() <= 4 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (slash == std::string::npos || !num(rest.substr(0, slash)) || !num(rest.substr(slash + 1)))
      return "error: bad key";
  }
  std::string seed = seedHex;
  for (auto& c : seed)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (!isLowerHex(seed, 64)) return "error: bad seed";
  std::lock_guard<std::mutex> l(seedsMu());
  seeds()[std::to_string(ident) + "|" + peer] = seed;
  native::wipe(seed);
  return "ok";
}

}  // namespace velmo::wrem::net

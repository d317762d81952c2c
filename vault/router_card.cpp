#include "vault/router_card.h"

#include <algorithm>
#include <stdexcept>

namespace velmo::vault {
namespace {

constexpr std::int64_t kMaxStamp = 9'999'999'999'999;

bool lowerHexOf(const std::string& s, std::size_t len) {
  if (s.size() != len) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool isInt(const OJson& v) { return v.is_number_integer(); }

bool isOne(const OJson& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_number() && it->get<double>() == 1.0;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

OJson ShotsWord::toWire() const {
  const std::int64_t a = std::clamp<std::int64_t>(stamp, 0, kMaxStamp);
  std::string digits = std::to_string(a);
  digits.insert(0, 13 - digits.size(), '0');
  OJson o = OJson::object();
  o["o"] = on ? 1 : 0;
  o["a"] = digits;
  return o;
}

std::optional<ShotsWord> ShotsWord::fromWire(const OJson& v) {
  if (!v.is_object()) return std::nullopt;
  auto o = v.find("o");
  auto a = v.find("a");
  if (o == v.end() || !isInt(*o) || a == v.end() || !a->is_string()) return std::nullopt;
  const auto on = o->get<std::int64_t>();
  if (on != 0 && on != 1) return std::nullopt;
  const auto& digits = a->get_ref<const std::string&>();
  if (digits.size() != 13 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return ShotsWord{on == 1, std::stoll(digits)};
}

OJson HiddenDevices::toJson() const {
  OJson p = OJson::array();
  for (const auto& d : entries) {
    p.push_back(OJson::array({d.their, d.my, d.key, d.seed.value_or(""), d.opener ? 1 : 0}));
  }
  OJson o = OJson::object();
  o["k"] = identityKey;
  o["i"] = ident;
  o["p"] = std::move(p);
  if (devicesOn) o["r"] = 1;
  return o;
}

std::optional<HiddenDevices> HiddenDevices::fromJson(const OJson& v) {
  if (!v.is_object()) return std::nullopt;
  auto k = v.find("k");
  auto i = v.find("i");
  auto p = v.find("p");
  if (k == v.end() || !k->is_string() || i == v.end() || !isInt(*i) || p == v.end() || !p->is_array()) {
    return std::nullopt;
  }
  HiddenDevices out;
  out.identityKey = k->get<std::string>();
  if (!lowerHexOf(out.identityKey, 66)) return std::nullopt;
  out.ident = i->get<std::int64_t>();
  for (const auto& e : *p) {
    if (!e.is_array() || e.size() != 5) continue;
    if (!isInt(e[0]) || !isInt(e[1]) || !e[2].is_string() || !e[3].is_string()) continue;
    const auto their = e[0].get<std::int64_t>();
    const auto my = e[1].get<std::int64_t>();
    if (their < 1 || their > 127 || my < 1 || my > 127) continue;
    const auto& key = e[2].get_ref<const std::string&>();
    const auto& seed = e[3].get_ref<const std::string&>();
    if (!lowerHexOf(key, 66)) continue;
    if (!seed.empty() && !lowerHexOf(seed, 64)) continue;
    DeviceRecord d;
    d.their = static_cast<int>(their);
    d.my = static_cast<int>(my);
    d.key = key;
    if (!seed.empty()) d.seed = seed;
    d.opener = e[4].is_number() && e[4].get<double>() == 1.0;
    out.entries.push_back(std::move(d));
  }
  out.devicesOn = isOne(v, "r");
  if (out.entries.empty() && !out.devicesOn) return std::nullopt;
  return out;
}

OJson RouterCard::toJson() const {
  OJson o = OJson::object();
  o["h"] = id;
  o["o"] = onion;
  o["x"] = xpub;
  if (backPaired) o["bp"] = 1;
  if (blocked) o["bl"] = 1;
  if (blocked && blockFrom) o["bs"] = (*blockFrom + (kDayMs - 1)) / kDayMs * kDayMs;
  o["vk"] = verifiedKey.value_or("");
  o["ss"] = shots.value_or(ShotsWord{}).toWire();
  if (devices && (!devices->entries.empty() || devices->devicesOn)) o["dv"] = devices->toJson();
  return o;
}

std::optional<RouterCard> RouterCard::fromJson(const OJson& v, std::optional<std::string> id) {
  if (!v.is_object()) return std::nullopt;
  RouterCard c;
  if (id) {
    c.id = *id;
  } else {
    auto h = v.find("h");
    if (h == v.end() || !h->is_string()) return std::nullopt;
    c.id = h->get<std::string>();
  }
  if (c.id.empty()) return std::nullopt;
  auto text = [&](const char* key) {
    auto it = v.find(key);
    return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  c.onion = text("o");
  c.xpub = text("x");
  c.backPaired = isOne(v, "bp");
  c.blocked = isOne(v, "bl");
  if (c.blocked) {
    auto bs = v.find("bs");
    if (bs != v.end() && isInt(*bs)) c.blockFrom = bs->get<std::int64_t>();
  }
  auto vk = v.find("vk");
  c.complete = vk != v.end() && vk->is_string();
  if (c.complete && !vk->get_ref<const std::string&>().empty()) c.verifiedKey = lower(vk->get<std::string>());
  if (auto ss = v.find("ss"); ss != v.end()) c.shots = ShotsWord::fromWire(*ss);
  if (auto dv = v.find("dv"); dv != v.end()) c.devices = HiddenDevices::fromJson(*dv);
  return c;
}

std::string peerCard(const RouterCard& card) { return card.toJson().dump(); }

std::string groupCard(const std::vector<RouterCard>& cards) {
  OJson m = OJson::array();
  for (const auto& c : cards) m.push_back(c.toJson());
  OJson o = OJson::object();
  o["m"] = std::move(m);
  return o.dump();
}

std::string hidingCard(const std::string& card, const std::vector<std::string>& paths) {
  const OJson j = OJson::parse(card);  // a text that is not JSON fails here
  OJson o = OJson::object();
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) o[it.key()] = it.value();
  }
  o["mv"] = paths;
  return o.dump();
}

OJson readCard(const std::optional<std::string>& text) {
  if (!text) return OJson::object();
  OJson j = OJson::parse(*text, nullptr, false);
  if (j.is_discarded()) return OJson::object();
  return j;
}

}  // namespace velmo::vault

#include "engine/helper_slots.h"
#include "engine/decimal.h"

#include <sodium.h>

#include <algorithm>
#include <regex>

#include "runtime/encoding.h"
#include "runtime/secure.h"

namespace velmo::engine {

namespace {

std::optional<std::int64_t> wholeNumber(const std::string& s) { return decimalOf(s); }

bool mainGroup(const std::string& g) { return lastingGroup(g) || g.rfind("firstcontact:", 0) == 0; }

std::int64_t batchOrder(const std::string& g) {
  if (lastingGroup(g)) return wholeNumber(g.substr(g.rfind(':') + 1)).value_or(0);
  if (g.rfind("firstcontact:", 0) == 0) return -1;
  return 0;
}

std::array<unsigned char, 32> sha256(const std::string& s) {
  std::array<unsigned char, 32> h{};
  crypto_hash_sha256(h.data(), reinterpret_cast<const unsigned char*>(s.data()), s.size());
  return h;
}

}  // namespace

nlohmann::ordered_json KnockItem::json() const {
  nlohmann::ordered_json j;
  if (id) {
    j["i"] = *id;
    j["e"] = endpoint;
  } else {
    j["k"] = key.value_or("");
    j["s"] = slot;
    j["e"] = endpoint;
  }
  return j;
}

std::set<int> SlotBook::carrying() const {
  std::set<int> s;
  for (auto& [id, slot] : addresses) s.insert(slot);
  return s;
}

std::int64_t SlotBook::generation(int slot) const {
  const std::int64_t* g = generations.find(slot);
  return g ? *g : 0;
}

std::string SlotBook::instance(int slot) const { return slotInstance(slot, generation(slot)); }

SlotBook SlotBook::read(const std::optional<std::string>& text) {
  SlotBook b;
  if (!text || text->empty()) return b;
  auto j = nlohmann::ordered_json::parse(*text, nullptr, false);
  if (!j.is_object()) return b;
  auto slotKey = [](const std::string& k) -> std::optional<int> {
    auto v = wholeNumber(k);
    if (!v || *v < 0 || *v >= kSlots) return std::nullopt;
    return static_cast<int>(*v);
  };
  if (j.contains("a") && j["a"].is_object())
    for (auto& [k, v] : j["a"].items())
      if (v.is_number_integer() && v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() < kSlots)
        b.addresses.set(k, static_cast<int>(v.get<std::int64_t>()));
  if (j.contains("o") && j["o"].is_object())
    for (auto& [k, v] : j["o"].items())
      if (auto s = slotKey(k); s && v.is_string()) b.owners.set(*s, v.get<std::string>());
  if (j.contains("g") && j["g"].is_object())
    for (auto& [k, v] : j["g"].items())
      if (auto s = slotKey(k); s && v.is_number_integer() && v.get<std::int64_t>() >= 0)
        b.generations.set(*s, v.get<std::int64_t>());
  if (j.contains("k") && j["k"].is_object())
    for (auto& [k, v] : j["k"].items())
      if (auto s = slotKey(k); s && v.is_string() && v.get<std::string>().size() == 64)
        b.keys.set(*s, v.get<std::string>());
  return b;
}

std::string SlotBook::write() const {
  nlohmann::ordered_json j;
  j["a"] = nlohmann::ordered_json::object();
  j["o"] = nlohmann::ordered_json::object();
  j["g"] = nlohmann::ordered_json::object();
  j["k"] = nlohmann::ordered_json::object();
  for (auto& [id, slot] : addresses) j["a"][id] = slot;
  for (auto& [slot, g] : owners) j["o"][std::to_string(slot)] = g;
  for (auto& [slot, g] : generations) j["g"][std::to_string(slot)] = g;
  for (auto& [slot, k] : keys) j["k"][std::to_string(slot)] = k;
  return j.dump();
}

std::string newSlotKey() {
  auto b = rt::randomBytes(32);
  return rt::toHex(b);
}

bool lastingGroup(const std::string& g) {
  static const std::regex re("^everyday:\\d+:\\d+$");
  return std::regex_match(g, re);
}

SlotPlan planSlots(const SlotBook& book, const std::vector<KnockAddress>& addresses,
                   const std::function<std::string()>& newKey) {
  // 1. The groups listed now.
  std::map<std::string, std::string> groupOf;
  std::vector<std::string> listedIds;
  for (auto& a : addresses) {
    if (!groupOf.count(a.id)) listedIds.push_back(a.id);
    groupOf[a.id] = a.group;
  }
  std::set<std::string> groups;
  for (auto& [id, g] : groupOf) groups.insert(g);
  // 2.
  SlotPlan plan;
  SlotBook& b = plan.book;
  b = book;
  // 3. Slots of groups that have gone are renewed (a lasting group keeps its slot).
  for (auto& [slot, group] : book.owners) {
    if (lastingGroup(group) || groups.count(group)) continue;
    b.owners.erase(slot);
    b.generations.set(slot, book.generation(slot) + 1);
    b.keys.set(slot, newKey());
    plan.renewed.push_back(slot);
  }
  auto ownerOf = [&](int slot) -> const std::string* { return b.owners.find(slot); };
  // 4. Assignments of addresses no longer listed, or on a slot of another group.
  b.addresses.eraseIf([&](const std::string& id, int slot) {
    auto g = groupOf.find(id);
    if (g == groupOf.end()) return true;
    const std::string* o = ownerOf(slot);
    return o && *o != g->second;
  });
  // 5. The addresses without a slot, main groups first.
  std::vector<KnockAddress> open;
  for (auto& id : listedIds)
    if (!b.addresses.contains(id)) open.push_back({id, groupOf[id]});
  std::stable_sort(open.begin(), open.end(), [](const KnockAddress& x, const KnockAddress& y) {
    bool mx = mainGroup(x.group), my = mainGroup(y.group);
    if (mx != my) return mx;
    auto bx = batchOrder(x.group), by = batchOrder(y.group);
    if (bx != by) return bx < by;
    if (x.group != y.group) return x.group < y.group;
    return x.id < y.id;
  });
  auto renewedNow = [&](int slot) { return std::find(plan.renewed.begin(), plan.renewed.end(), slot) != plan.renewed.end(); };
  // 6. Assign, working the reserve out afresh for each address.
  for (auto& a : open) {
    std::optional<int> own;
    for (int s = 0; s < kSlots; ++s)
      if (const std::string* o = ownerOf(s); o && *o == a.group) {
        own = s;
        break;
      }
    if (own) {
      b.addresses.set(a.id, *own);
      continue;
    }
    std::vector<int> free;
    for (int s = 0; s < kSlots; ++s)
      if (!ownerOf(s) && !renewedNow(s)) free.push_back(s);
    std::size_t reserve = 0;
    if (!mainGroup(a.group)) {
      std::set<std::string> owning;
      bool fcOwns = false;
      for (auto& [slot, g] : b.owners) {
        owning.insert(g);
        if (g.rfind("firstcontact:", 0) == 0) fcOwns = true;
      }
      for (auto& g : groups)
        if (lastingGroup(g) && !owning.count(g)) ++reserve;
      if (!fcOwns) ++reserve;
    }
    if (free.size() > reserve) {
      b.owners.set(free.front(), a.group);
      b.addresses.set(a.id, free.front());
    }
  }
  // 7. Every slot that carries something has a key.
  for (int s : b.carrying())
    if (!b.keys.contains(s)) b.keys.set(s, newKey());
  return plan;
}

std::vector<KnockItem> wantedItems(const SlotBook& book, const std::map<int, std::string>& endpoints) {
  std::vector<KnockItem> out;
  for (auto& [id, slot] : book.addresses) {
    auto e = endpoints.find(slot);
    if (e == endpoints.end()) continue;
    out.push_back({id, std::nullopt, slot, e->second});
  }
  auto carrying = book.carrying();
  for (int s = 0; s < kSlots; ++s) {
    const std::string* k = book.keys.find(s);
    auto e = endpoints.find(s);
    if (!k || e == endpoints.end()) continue;
    out.push_back({std::nullopt, *k, s, carrying.count(s) ? e->second : std::string()});
  }
  return out;
}

std::map<int, std::string> slotEndpoints(const SlotBook& book, const std::map<std::string, std::string>& byInstance) {
  std::map<int, std::string> out;
  for (auto& [name, endpoint] : byInstance) {
    auto s = instanceSlot(name);
    if (!s || s->second != book.generation(s->first)) continue;
    out[s->first] = endpoint;
  }
  return out;
}

std::optional<std::pair<int, std::int64_t>> instanceSlot(const std::string& name) {
  static const std::regex re("^velmo-(\\d+)\\.(\\d+)$");
  std::smatch m;
  if (!std::regex_match(name, m, re)) return std::nullopt;
  auto slot = wholeNumber(m[1].str());
  auto gen = wholeNumber(m[2].str());
  if (!slot || !gen || *slot > 15) return std::nullopt;
  return std::make_pair(static_cast<int>(*slot), *gen);
}

std::string slotInstance(int slot, std::int64_t generation) {
  return "velmo-" + std::to_string(slot) + "." + std::to_string(generation);
}

bool restsNow(const std::string& id, std::int64_t nowMs) {
  constexpr std::int64_t kPeriod = 2'592'000'000;
  auto h = sha256("phase:" + id);
  std::uint32_t v = (std::uint32_t(h[0]) << 24 | std::uint32_t(h[1]) << 16 | std::uint32_t(h[2]) << 8 | h[3]) &
                    0x7fffffffu;
  std::int64_t phase = static_cast<std::int64_t>(v) % kPeriod;
  std::int64_t sum = nowMs + phase;
  std::int64_t period = sum >= 0 ? sum / kPeriod : -((-sum + kPeriod - 1) / kPeriod);
  auto r = sha256("rest:" + id + ":" + std::to_string(period));
  return r[0] % 5 == 0;
}

std::vector<KnockAddress> knockAddressesOf(const std::string& listing) {
  std::vector<KnockAddress> out;
  auto j = nlohmann::json::parse(listing, nullptr, false);
  if (!j.is_array()) return out;
  for (auto& m : j)
    if (m.is_object() && m.contains("i") && m["i"].is_string() && m.contains("g") && m["g"].is_string())
      out.push_back({m["i"].get<std::string>(), m["g"].get<std::string>()});
  return out;
}

}  // namespace velmo::engine

#pragma once
// The slots of helper delivery: sixteen instances registered with the push
// helper, each carrying the knock registrations of one group of relay
// addresses. The slot book says which address rides on which slot, which group
// owns each slot, and each slot's generation and random key; planning assigns
// new addresses to slots and renews the slots of groups that have gone. Pure:
// nothing here touches the network or storage.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmo::engine {

constexpr int kSlots = 16;

// A map that keeps its keys in the order they came (as the stored book does).
template <class K, class V>
class Ordered {
 public:
  using Item = std::pair<K, V>;
  const V* find(const K& k) const {
    for (auto& [key, v] : items_)
      if (key == k) return &v;
    return nullptr;
  }
  V* find(const K& k) {
    for (auto& [key, v] : items_)
      if (key == k) return &v;
    return nullptr;
  }
  void set(const K& k, V v) {
    if (V* p = find(k)) *p = std::move(v);
    else items_.emplace_back(k, std::move(v));
  }
  bool erase(const K& k) {
    for (auto it = items_.begin(); it != items_.end(); ++it)
      if (it->first == k) {
        items_.erase(it);
        return true;
      }
    return false;
  }
  template <class Pred>
  void eraseIf(Pred p) {
    std::erase_if(items_, [&](const Item& i) { return p(i.first, i.second); });
  }
  bool contains(const K& k) const { return find(k) != nullptr; }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  bool operator==(const Ordered&) const = default;

 private:
  std::vector<Item> items_;
};

struct KnockAddress {
  std::string id;
  std::string group;
  bool operator==(const KnockAddress&) const = default;
};

struct KnockItem {
  std::optional<std::string> id;
  std::optional<std::string> key;
  int slot = 0;
  std::string endpoint;
  std::string name() const { return id ? *id : "s" + std::to_string(slot); }
  nlohmann::ordered_json json() const;
  bool operator==(const KnockItem&) const = default;
};

struct SlotBook {
  Ordered<std::string, int> addresses;
  Ordered<int, std::string> owners;
  Ordered<int, std::int64_t> generations;
  Ordered<int, std::string> keys;

  std::set<int> carrying() const;
  std::int64_t generation(int slot) const;
  std::string instance(int slot) const;
  SlotBook copyWith(Ordered<int, std::string> k) const {
    SlotBook b = *this;
    b.keys = std::move(k);
    return b;
  }
  static SlotBook read(const std::optional<std::string>& text);
  std::string write() const;
  bool operator==(const SlotBook&) const = default;
};

struct SlotPlan {
  SlotBook book;
  std::vector<int> renewed;
};

// 64 lower-case hex digits of 32 secure random bytes.
std::string newSlotKey();

bool lastingGroup(const std::string& group);
SlotPlan planSlots(const SlotBook& book, const std::vector<KnockAddress>& addresses,
                   const std::function<std::string()>& newKey = newSlotKey);
std::vector<KnockItem> wantedItems(const SlotBook& book, const std::map<int, std::string>& endpoints);
std::map<int, std::string> slotEndpoints(const SlotBook& book, const std::map<std::string, std::string>& byInstance);
std::optional<std::pair<int, std::int64_t>> instanceSlot(const std::string& name);
std::string slotInstance(int slot, std::int64_t generation);
bool restsNow(const std::string& id, std::int64_t nowMs);
std::vector<KnockAddress> knockAddressesOf(const std::string& listing);

}  // namespace velmo::engine

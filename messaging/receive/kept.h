#pragma once
// Kept<T>: a cache bounded by the total size of its entries, in insertion
// order. Putting an entry takes out any entry under the same key first, adds
// the new one as the newest, then drops the oldest entries while the sizes add
// up to more than the budget and more than one entry remains: the newest entry
// always stays, even when it alone is larger than the budget. Entries have no
// age; they leave when taken, when pushed out, or when the cache is cleared.
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace velmo::messaging {

template <class T>
class Kept {
 public:
  using SizeOf = std::function<std::int64_t(const T&)>;

  Kept(std::int64_t budget, SizeOf sizeOf) : budget_(budget), sizeOf_(std::move(sizeOf)) {}

  // The entry under the key, or none.
  std::optional<T> operator[](const std::string& key) const {
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    return it->second->second;
  }
  bool contains(const std::string& key) const { return index_.count(key) != 0; }

  // Removes the entry and gives it, or none.
  std::optional<T> take(const std::string& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    auto node = it->second;
    index_.erase(it);
    used_ -= sizeOf_(node->second);
    std::optional<T> out(std::move(node->second));
    order_.erase(node);
    return out;
  }

  void put(const std::string& key, T entry) {
    take(key);
    used_ += sizeOf_(entry);
    order_.emplace_back(key, std::move(entry));
    index_[key] = std::prev(order_.end());
    while (used_ > budget_ && order_.size() > 1) {
      auto& oldest = order_.front();
      used_ -= sizeOf_(oldest.second);
      index_.erase(oldest.first);
      order_.pop_front();
    }
  }

  void clear() {
    order_.clear();
    index_.clear();
    used_ = 0;
  }

  std::int64_t used() const { return used_; }
  std::int64_t budget() const { return budget_; }
  std::size_t size() const { return order_.size(); }
  // The keys, oldest first.
  std::list<std::string> keys() const {
    std::list<std::string> out;
    for (auto& e : order_) out.push_back(e.first);
    return out;
  }

 private:
  std::int64_t budget_;
  SizeOf sizeOf_;
  std::int64_t used_ = 0;
  std::list<std::pair<std::string, T>> order_;
  std::map<std::string, typename std::list<std::pair<std::string, T>>::iterator> index_;
};

// The length of a UTF-8 text in UTF-16 code units (what the caches count).
inline std::int64_t utf16Length(const std::string& text) {
  std::int64_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t step = 1;
    if (c >= 0xF0) {
      step = 4;
      n += 2;
    } else {
      if (c >= 0xE0) step = 3;
      else if (c >= 0xC0) step = 2;
      n += 1;
    }
    i += step;
  }
  return n;
}

}  // namespace velmo::messaging

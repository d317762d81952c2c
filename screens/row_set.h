#pragma once
// The model behind every animated list of rows: it keeps the rows that have
// disappeared at the places where they stood for 300 ms (so a screen can fold
// them away instead of letting them vanish) and remembers which rows are new
// in the last list (so a screen can grow them in). It holds one timer per
// leaving row, counted from the row's first disappearance, and calls onChange
// only when a leaving row is finally dropped. A quiet update (the screen
// cannot be seen: the app lock holds it) marks nothing fresh and drops
// removed rows at once.
//
// Interface thread only.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "runtime/clock.h"

namespace velmo::screens {

struct RowSetTiming {
  static constexpr std::int64_t leavingMs = 300;
};

template <class R>
class RowSet {
 public:
  RowSet(std::function<std::string(const R&)> keyOf, std::function<void()> onChange)
      : keyOf_(std::move(keyOf)), onChange_(std::move(onChange)) {}
  ~RowSet() { dispose(); }
  RowSet(const RowSet&) = delete;
  RowSet& operator=(const RowSet&) = delete;

  // The first list: nothing fresh, nothing leaving.
  void start(std::vector<R> list) {
    rows_ = std::move(list);
    keys_ = keysOf(rows_);
    fresh_.clear();
  }

  // The next list. The caller rebuilds; onChange is not called here.
  void update(std::vector<R> list, bool quiet = false) {
    fresh_.clear();
    std::vector<std::string> newKeys = keysOf(list);
    // The usual update: the same rows in the same order, none leaving. Only
    // their contents may have moved.
    if (timers_.empty() && newKeys == keys_) {
      rows_ = std::move(list);
      return;
    }
    const std::unordered_set<std::string_view> newSet(newKeys.begin(), newKeys.end());
    const std::unordered_set<std::string_view> oldSet(keys_.begin(), keys_.end());
    for (const std::string& k : newKeys) {
      if (auto it = timers_.find(k); it != timers_.end()) timers_.erase(it);  // came back while leaving
      if (!oldSet.count(k) && !quiet) fresh_.insert(k);
    }
    std::vector<R> next = std::move(list);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      const std::string& k = keys_[i];
      if (newSet.count(k)) continue;
      if (quiet) {
        timers_.erase(k);
        continue;
      }
      // A row that was leaving already keeps its first timer.
      if (!timers_.count(k)) timers_.emplace(k, rt::Timer::once(RowSetTiming::leavingMs, [this, k] { drop(k); }));
      next.insert(next.begin() + static_cast<std::ptrdiff_t>(std::min(i, next.size())), std::move(rows_[i]));
    }
    rows_ = std::move(next);
    keys_ = keysOf(rows_);
  }

  bool fresh(const R& row) const { return fresh_.count(keyOf_(row)) > 0; }
  bool leaving(const R& row) const { return timers_.count(keyOf_(row)) > 0; }
  // After the frame that drew the list: a row is fresh for exactly one built frame.
  void built() { fresh_.clear(); }
  // Cancels every pending leaving timer; no onChange comes afterwards.
  void dispose() { timers_.clear(); }

  // The rows to draw, in order: the last list plus the rows still leaving.
  const std::vector<R>& rows() const { return rows_; }
  std::size_t leavingCount() const { return timers_.size(); }

 private:
  std::vector<std::string> keysOf(const std::vector<R>& list) const {
    std::vector<std::string> keys;
    keys.reserve(list.size());
    for (const R& r : list) keys.push_back(keyOf_(r));
    return keys;
  }

  void drop(const std::string& key) {
    timers_.erase(key);
    std::vector<R> kept;
    std::vector<std::string> keptKeys;
    kept.reserve(rows_.size());
    keptKeys.reserve(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (keys_[i] == key) continue;
      kept.push_back(std::move(rows_[i]));
      keptKeys.push_back(std::move(keys_[i]));
    }
    rows_ = std::move(kept);
    keys_ = std::move(keptKeys);
    if (onChange_) onChange_();
  }

  std::function<std::string(const R&)> keyOf_;
  std::function<void()> onChange_;
  std::vector<R> rows_;
  std::vector<std::string> keys_;  // keyOf_ of each row, in the same order
  std::map<std::string, rt::Timer> timers_;
  std::set<std::string> fresh_;
};

}  // namespace velmo::screens

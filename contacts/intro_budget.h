#pragma once
// The budget of introductions: 5 in any 7 days per account. The times the user
// introduced are kept, sorted, in the container's "velmo.intro.sent" setting;
// a time is live for 7 days after it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/task.h"

namespace velmo::db {
struct WremContainer;
}

namespace velmo::contacts {

inline constexpr std::int64_t kIntroLiveMs = 604'800'000;  // 7 days
inline constexpr int kIntrosPerWeek = 5;
inline constexpr const char* kIntroSentKey = "velmo.intro.sent";

class IntroBudget {
 public:
  IntroBudget() = default;
  // The times (ms), in any order; they are kept sorted.
  explicit IntroBudget(std::vector<std::int64_t> times);

  // The setting's text: anything but a JSON array of numbers gives an empty
  // budget; numbers are taken as whole numbers.
  static IntroBudget fromSetting(std::string_view text);
  // Reads the container's setting.
  static rt::Task<IntroBudget> load(const db::WremContainer& container);

  const std::vector<std::int64_t>& times() const { return times_; }
  std::vector<std::int64_t> liveAt(std::int64_t now) const;
  int leftAt(std::int64_t now) const;
  // When the next introduction frees up, while none is left.
  std::optional<std::int64_t> refillAt(std::int64_t now) const;
  // The live times and now.
  IntroBudget recordAt(std::int64_t now) const;
  // The live times as the setting's text (a JSON array).
  std::string settingAt(std::int64_t now) const;
  rt::Task<void> save(std::int64_t now, const db::WremContainer& container) const;

 private:
  std::vector<std::int64_t> times_;
};

// How long until the next introduction frees up ("tomorrow", "in 3 days",
// "in a few minutes", "in an hour", "in 2 hours"), for the sentence that
// follows "No introductions left. Next one frees up".
std::string refillPhrase(std::int64_t durationMs);

}  // namespace velmo::contacts

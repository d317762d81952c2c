#include "contacts/intro_budget.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "app/db/container.h"
#include "l10n/l10n.h"
#include "runtime/stores.h"
#include "vault/containers.h"

namespace velmo::contacts {

IntroBudget::IntroBudget(std::vector<std::int64_t> times) : times_(std::move(times)) {
  std::sort(times_.begin(), times_.end());
}

IntroBudget IntroBudget::fromSetting(std::string_view text) {
  if (text.empty()) return {};
  const auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) return {};
  std::vector<std::int64_t> times;
  for (const auto& v : doc) {
    if (v.is_number_integer()) {
      times.push_back(v.get<std::int64_t>());
    } else if (v.is_number_float()) {
      const double d = v.get<double>();
      // A number beyond the range of times (or not finite) is no time at all.
      if (!std::isfinite(d) || std::fabs(d) > 9.0e15) return {};
      times.push_back(static_cast<std::int64_t>(d));
    } else {
      return {};
    }
  }
  return IntroBudget(std::move(times));
}

rt::Task<IntroBudget> IntroBudget::load(const db::WremContainer& container) {
  const std::string key = vault::settingKey(container, kIntroSentKey);
  auto loading = rt::Preferences::instance();
  rt::Preferences* prefs = co_await loading;
  co_return fromSetting(prefs->getString(key).value_or(""));
}

std::vector<std::int64_t> IntroBudget::liveAt(std::int64_t now) const {
  std::vector<std::int64_t> live;
  for (std::int64_t t : times_) {
    if (now - t < kIntroLiveMs) live.push_back(t);
  }
  return live;
}

int IntroBudget::leftAt(std::int64_t now) const {
  const auto live = static_cast<int>(liveAt(now).size());
  return std::max(0, kIntrosPerWeek - live);
}

std::optional<std::int64_t> IntroBudget::refillAt(std::int64_t now) const {
  const auto live = liveAt(now);
  if (static_cast<int>(live.size()) < kIntrosPerWeek) return std::nullopt;
  return live.front() + kIntroLiveMs;
}

IntroBudget IntroBudget::recordAt(std::int64_t now) const {
  auto live = liveAt(now);
  live.push_back(now);
  return IntroBudget(std::move(live));
}

std::string IntroBudget::settingAt(std::int64_t now) const {
  nlohmann::json arr = nlohmann::json::array();
  for (std::int64_t t : liveAt(now)) arr.push_back(t);
  return arr.dump();
}

rt::Task<void> IntroBudget::save(std::int64_t now, const db::WremContainer& container) const {
  const std::string key = vault::settingKey(container, kIntroSentKey);
  const std::string text = settingAt(now);
  auto loading = rt::Preferences::instance();
  rt::Preferences* prefs = co_await loading;
  auto writing = prefs->setString(key, text);
  co_await writing;
}

std::string refillPhrase(std::int64_t durationMs) {
  const auto& l = loc::l10n();
  const std::int64_t d = std::max<std::int64_t>(0, durationMs);
  const std::int64_t hours = d / 3'600'000;
  if (hours > 23) {
    const std::int64_t days = (hours + 23) / 24;
    return days == 1 ? l.introBudgetTomorrow() : l.introBudgetInDays(days);
  }
  const std::int64_t minutes = d / 60'000;
  if (minutes < 60) return l.introBudgetInAFewMinutes();
  const std::int64_t h = (minutes + 59) / 60;
  return h == 1 ? l.introBudgetInAnHour() : l.introBudgetInHours(h);
}

}  // namespace velmo::contacts

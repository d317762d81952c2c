#include "messaging/inbound.h"

#include <algorithm>

#include "runtime/clock.h"

namespace velmo::messaging {

FirstFails::FirstFails(std::function<std::int64_t()> now) : now_(std::move(now)) {
  if (!now_) now_ = [] { return rt::appClock().nowMs(); };
}

void FirstFails::note(const std::string& reason) {
  if (listener_) listener_(reason);
  entries_.emplace_back(reason, now_());
  while (entries_.size() > kCapacity) entries_.pop_front();
}

void FirstFails::clear() { entries_.clear(); }

std::string FirstFails::summary() const {
  const std::int64_t now = now_();
  std::string out;
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    const std::int64_t minutes = std::max<std::int64_t>(0, (now - it->second) / 60000);
    if (!out.empty()) out += ", ";
    out += it->first + " " + std::to_string(minutes) + "m";
  }
  return out;
}

FirstFails& firstFails() {
  static FirstFails fails;
  return fails;
}

}  // namespace velmo::messaging

#pragma once
// The words of the vouchers sheet: its title with the number of vouchers,
// and the time of each vouch (a time of day within a day, the weekday within
// six days, else day and month); the sheet's rows fade in one after another.
#include <cstdint>
#include <string>

namespace velmo::screens {

struct VouchersMetrics {
  static constexpr int rowFirstMs = 60, rowStepMs = 40, fadeMs = 260, slideMs = 300;
  static constexpr double face = 38, slide = 0.1;
};

// The wait before row `position` (from 0) fades in.
inline constexpr int voucherRowDelayMs(int position) {
  return VouchersMetrics::rowFirstMs + position * VouchersMetrics::rowStepMs;
}

std::string vouchersTitle(std::int64_t count);
std::string voucherWhen(std::int64_t atMs, std::int64_t nowMs);

}  // namespace velmo::screens

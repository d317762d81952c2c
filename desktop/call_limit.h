#pragma once
#include <cstdint>

namespace velmo::desktop {

// The time limit of one call to a desktop service.
inline constexpr std::int64_t kDeskCallLimitMs = 5000;

}  // namespace velmo::desktop

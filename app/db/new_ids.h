#pragma once
// Fresh random ids of the data layer.
#include <cstdint>
#include <string>

namespace velmo::db {

// A new notification tag: 32 lower-case hex digits.
std::string newNotifTag();
// A new registration id (1 to 16380).
std::int64_t newRegistrationId();

}  // namespace velmo::db

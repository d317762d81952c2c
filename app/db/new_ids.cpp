#include "app/db/new_ids.h"

#include "runtime/secure.h"

namespace velmo::db {

std::string newNotifTag() {
  auto b = rt::randomBytes(16);
  static const char* d = "0123456789abcdef";
  std::string out;
  for (auto x : b) {
    out += d[x >> 4];
    out += d[x & 15];
  }
  return out;
}

std::int64_t newRegistrationId() { return 1 + rt::randomUniform(16380); }

}  // namespace velmo::db

#pragma once
// The hellos rows of pair-code exchanges: way "pair" (an own one-time invite
// lent to an exchange, and once matched the peer's identity key and
// first-contact key while the user confirms) and way "out" (an exchange that
// ended in an add, whose first hello from the peer is expected). Keys are 66
// lower-case hex digits, invite ids 32; times in ms. Inserts replace a row
// with the same key.
#include <cstdint>
#include <string>
#include <vector>

#include "app/db/sql.h"
#include "runtime/task.h"

namespace velmo::db {

inline constexpr const char* kWayPair = "pair";
inline constexpr const char* kWayOut = "out";

Task<void> putPairHello(Executor& ex, std::int64_t ident, std::string way, std::string peer, std::string inviteId,
                        std::string fc, std::int64_t at);
// Drops the rows of ways "pair" and "out" under the invite id.
Task<void> dropPairHellos(Executor& ex, std::int64_t ident, std::string inviteId);

struct HeldPair {
  std::int64_t ident = 0;
  std::string peer;
  std::string inviteId;
  std::int64_t at = 0;
};
// The "pair" rows of every identity noted before the time.
Task<std::vector<HeldPair>> pairsHeldBefore(Executor& ex, std::int64_t before);

}  // namespace velmo::db

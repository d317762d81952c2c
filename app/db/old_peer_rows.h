#pragma once
// The old-peer rows of a container database: `hellos` rows of way "old" (a
// person added from a link without an invite id, owed fresh hellos on a
// widening schedule), and the reads of the "want", "out" and "old" rows the
// schedule and the chat's hello wait need. Keys are 66 lower-case hex digits;
// times in ms.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/db/sql.h"

namespace velmo::db {

struct OldPeerRow {
  std::string peer;
  std::string fc;
  std::int64_t at = 0;
  std::optional<std::int64_t> wentAt;
  bool once = false;  // a classic link: the update notice is due at once
};

// The "old" rows of the slot.
Task<std::vector<OldPeerRow>> oldPeers(Executor& ex, int ident);
// The "old" row of the key, or none.
Task<std::optional<OldPeerRow>> oldPeerOf(Executor& ex, int ident, std::string_view peer);
// Notes the key as an old peer (replacing), first noted and last owed now.
Task<void> putOldPeer(Executor& ex, int ident, std::string_view peer, std::string_view fc, std::int64_t now,
                      bool once);
Task<void> dropOldPeer(Executor& ex, int ident, std::string_view peer);
Task<void> setOldPeerWent(Executor& ex, int ident, std::string_view peer, std::int64_t now);
// Owes a hello to the key answering no invite (replacing).
Task<void> putOwedHello(Executor& ex, int ident, std::string_view peer, std::string_view fc, std::int64_t now);
// The own invite ids of the hellos sent to the key, newest first.
Task<std::vector<std::string>> sentHellosNewestFirst(Executor& ex, int ident, std::string_view peer);

// A "want", "out" or "old" row of the key.
struct HelloWayRow {
  std::string way;
  std::int64_t at = 0;
  bool once = false;
};
Task<std::vector<HelloWayRow>> openHelloRowsOf(Executor& ex, int ident, std::string_view peer);

}  // namespace velmo::db

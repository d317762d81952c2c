#pragma once
// Block rows: the blocked flag of contacts, block spans, the messages dropped
// while their sender was blocked, keys refused for good, name tombs, and the
// removal of every trace of a peer ("not them").
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/db/rows_base.h"

namespace velmo::db {

struct BlockedKey {
  std::int64_t at = 0;
  std::string x;
};
struct NameTomb {
  std::int64_t at = 0;
  std::string name;
};
struct BlockSpan {
  std::int64_t from = 0;
  std::optional<std::int64_t> to;
};

class BlockRows : protected RowsBase {
 public:
  Task<bool> isBlocked(std::string_view peer);
  Task<bool> keyBlocked(std::string_view key);
  Task<std::set<std::string>> blockedIds();
  Task<std::set<std::string>> unaskedIds();
  // Blocked contacts, each with "listen" 1 while its open span began less than
  // 15 days before now.
  Task<Rows> blockedRows(std::int64_t now);
  Task<std::vector<BlockedKey>> blockedKeys();
  Task<std::optional<std::int64_t>> blockedSince(std::string_view peer);
  Task<std::vector<BlockSpan>> blockSpansOf(std::string_view peer);

  Task<void> setBlocked(std::string_view peer, bool on);
  Task<void> lightBurnsFrom(std::string_view peer);
  Task<void> unblockKey(std::string_view key);
  // Removes the peer's chat, messages, files, photos, queued work, group seats,
  // roster invites and hellos and blocks its key and id, in one transaction;
  // then shreds the removed files. Answers the removed messages' uids.
  Task<std::vector<std::string>> removeAndBlockKey(std::string_view peer, std::string_view key);
  Task<void> dropSeats(std::string_view peer, std::string_view key);

  Task<std::vector<NameTomb>> tombs();
  Task<bool> tombed(std::string_view name);
  Task<void> clearTomb(std::string_view name);
  Task<void> takeBlocks(const std::vector<BlockedKey>& keys, const std::vector<NameTomb>& tombs);

  Task<void> noteBlockedDrop(std::string_view peer, std::string_view uid);
  Task<bool> droppedWhileBlocked(std::string_view peer, std::string_view uid);

 protected:
  explicit BlockRows(WremDb& db) : RowsBase(db) {}

 private:
  Task<void> markSpan(Executor& ex, std::string_view peer, bool on, std::int64_t now);
};

// Starts the burn clocks of the peer's unread burn-after-read messages: from
// now, or from one day after sending when that is earlier.
Task<void> lightFrom(Executor& ex, std::string_view peer, std::int64_t now);
// Holds back the user's unsent one-to-one rows to the peer (sent = -1).
Task<void> holdBackTo(Executor& ex, std::string_view peer);

}  // namespace velmo::db

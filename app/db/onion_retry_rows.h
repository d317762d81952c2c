#pragma once
// The onion retry list: frames drained from the onion inbox are written here
// before they are handled (and, once opened, with what they opened to, as the
// stranger shelf keeps held envelopes), and leave only once they are dealt with (filed,
// held, put aside or struck), so that a failure or a kill between the drain
// and the filing loses nothing. The list is small and bounded: at most
// kRetryMaxRows frames and kRetryMaxChars characters; beyond that the oldest
// frames leave first. The table is made on first use.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/db/sql.h"

namespace velmo::db {

inline constexpr std::size_t kRetryMaxRows = 256;
inline constexpr std::int64_t kRetryMaxChars = 16'777'216;

struct RetryFrame {
  std::int64_t id = 0;       // the order it came in
  std::string hash;          // lowercase hex SHA-256 of the frame
  std::string frame;
  std::int64_t at = 0;       // when it first came (ms)
  std::int64_t cameFrom = 0; // the reach window of the drain that brought it
  std::int64_t cameUntil = 0;
  std::int64_t tries = 0;    // handlings that failed with an error
  // What opening it gave, once opened (a frame is opened only once: its
  // session has moved on), for a filing that comes again.
  std::optional<std::string> peer;
  std::optional<std::string> plain;
  bool parked = false;
};

Task<void> onionRetryTable(Executor& ex);
// Adds the frames (hash, frame) in their order, each hash once, then trims the
// list to its bounds; gives the hashes that were trimmed away.
Task<std::vector<std::string>> keepForRetry(Executor& ex, std::vector<std::pair<std::string, std::string>> frames,
                                            std::int64_t at, std::int64_t cameFrom, std::int64_t cameUntil);
// The frames waiting, oldest first.
Task<std::vector<RetryFrame>> framesToRetry(Executor& ex);
// Keeps what the frame opened to (for a peer whose arrivals stay in this database).
Task<void> retryOpened(Executor& ex, std::string_view hash, std::string_view peer, std::string_view plain, bool parked);
Task<void> retryDone(Executor& ex, std::string_view hash);
Task<void> retryFailed(Executor& ex, std::string_view hash, std::int64_t tries);

}  // namespace velmo::db

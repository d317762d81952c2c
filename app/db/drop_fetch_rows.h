#pragma once
// Drop fetch rows: the files announced by drops that are still to be fetched,
// filed or told as got ("file_fetches"), and the ids of the drops that came in
// the last eight days ("file_seen"). One row per message uid.
#include <cstdint>
#include <map>
#include <set>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/db/rows_base.h"

namespace velmo::db {

// The fetch states of a row.
enum FetchState : int {
  kFetchDue = 0,       // to be fetched by the next pass whose time has come
  kFetchFetched = 1,   // complete at its path; to be sealed and filed
  kFetchNeverCame = 2, // refused or too old; its message is filed with the notice
  kFetchSayGot = 3,    // filed; the file service is still to be told
  kFetchAsks = 4,      // the message is shown; the file waits for the user
  kFetchComing = 5,    // asked for (or allowed by the rules); fetched by the pass
  kFetchPaused = 6,    // paused by the user
};

inline constexpr std::int64_t kFetchSeenKeepMs = 691'200'000;  // 8 days
inline constexpr std::int64_t kFetchGiveUpMs = 604'800'000;    // 7 days
inline constexpr std::int64_t kFetchRowsMax = 5'000;

// min(30 s · 2^min(tries, 7), 1 h): 1, 2, 4 … 32 minutes, then hourly.
std::int64_t fetchBackOffMs(std::int64_t tries);

// One row of file_fetches as read.
struct DropFetch {
  std::string uid;
  std::string sender;  // a wrem id, or "_notes_self_"
  std::optional<std::string> groupId;
  std::string wire;  // the envelope as it arrived
  bool backPaired = false;
  std::int64_t size = 0;
  std::string path;
  int state = kFetchDue;
  std::int64_t tries = 0;
  std::int64_t at = 0;  // when the row was made

  static DropFetch fromRow(const Row& r);
  DropFetch withPath(std::string p) const {
    DropFetch f = *this;
    f.path = std::move(p);
    return f;
  }
  bool operator==(const DropFetch&) const = default;
};

// What the waiting files' table and the pass need of a row, without its envelope.
struct FetchHead {
  std::string uid;
  std::int64_t size = 0;
  int state = kFetchDue;
  std::int64_t nextAt = 0;
  std::optional<std::string> fileName;  // read with the names: the file's name (none for a picture)
};

class DropFetchRows : protected RowsBase {
 public:
  Task<std::optional<DropFetch>> fetchOf(std::string_view uid);
  // Inserts the row (its state, tries 0, next_at 0); false when the uid has one.
  Task<bool> noteFetch(DropFetch row);
  // Keeps the id and forgets the ids older than eight days.
  Task<void> noteSeen(std::string_view fileId, std::int64_t now);
  // "a file already here", "too many coming", or none.
  Task<std::optional<std::string>> fetchRefused(std::string_view fileId);
  // Sets the state with next_at 0.
  Task<void> fetchState(std::string_view uid, int state);
  // Sets tries and next_at = now + fetchBackOffMs(tries); with a state, that too.
  Task<void> fetchTried(std::string_view uid, std::int64_t tries, std::int64_t now,
                        std::optional<int> state = std::nullopt);
  Task<void> setFetchPath(std::string_view uid, std::string_view path);
  Task<void> dropFetchRow(std::string_view uid);
  // Rows whose next_at is at most now, oldest first.
  Task<std::vector<DropFetch>> dueFetches(std::int64_t now);
  // Every row, without its envelope; with the names, those of the rows in
  // state 4 or above as filedNames reads them.
  Task<std::vector<FetchHead>> fetchHeads(bool withNames = false);
  // The file names that the envelopes of those of the uids in state 4 or
  // above carry (none for a picture), read inside the database.
  Task<std::map<std::string, std::optional<std::string>>> filedNames(std::set<std::string> uids);
  // The path of every row.
  Task<std::set<std::string>> fetchPaths();

 protected:
  explicit DropFetchRows(WremDb& db) : RowsBase(db) {}
};

}  // namespace velmo::db

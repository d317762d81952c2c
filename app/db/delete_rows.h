#pragma once
// Deleting, burning and expiring messages, and the shared routines every
// deletion path runs (unread counters, gone list, own-device copies, reactions,
// files and the shredding of media).
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/db/container.h"
#include "app/db/rows_base.h"

namespace velmo::db {

// The columns every deletion reads, in this order.
inline constexpr const char* kDeletionColumns =
    "media_path, file_path, id, peer_id, group_id, direction, msg_uid, sent_at, album_id";

using BlockedSource = std::function<Task<std::set<std::string>>()>;

// Shared routines.
Task<void> unreadGo(Executor& ex, const Rows& rows);
// Shreds the rows' media and files that resolve inside the container's folders
// and tells the media layer that the own messages among them are gone; run
// once the rows are committed away.
Task<void> scrubMedia(Rows rows, WremContainer container);
Task<std::int64_t> dropRows(Executor& ex, const Rows& rows);
Task<void> dropFilesComingFrom(Executor& ex, WremDb& db, std::string_view peer);
Task<void> dropGroupFiles(Executor& ex, WremDb& db, std::string_view group, const std::vector<std::string>& keys);
Task<std::set<std::string>> blockedIn(Executor& ex);
Task<void> lightUnread(Executor& ex, const Row& row, std::int64_t start);
// Deletes the peer's queued frames (except unsends), edits and pins.
Task<void> dropQueuedTo(Executor& ex, std::string_view peer);
// Shreds the wallpaper pictures named by "image:" atmospheres that no chat uses any more.
Task<void> dropPhotos(Executor& ex, const WremContainer& container, const std::vector<std::optional<std::string>>& atmos);

class DeleteRows : protected RowsBase {
 public:
  Task<std::optional<std::int64_t>> lightBurn(std::string_view uid);
  Task<std::int64_t> setMsgBurnAt(std::string_view uid, std::int64_t at);
  Task<std::map<std::string, std::int64_t>> lightReadBurns(const std::vector<std::string>& uids);
  Task<void> purgeExpiredBurns(BlockedSource blocked = nullptr);
  struct FullSweep {
    std::function<void(const std::string& uid)> gone;
    BlockedSource blocked;
    bool ifOpen = false;
  };
  Task<std::int64_t> purgeExpired(FullSweep opts);
  // A peer may only unsend its own incoming message (from); a chat scope keeps
  // the delete to one chat (peer for one-to-one, group for a group).
  struct Scope {
    std::optional<std::string> from;
    std::optional<std::string> peer;
    std::optional<std::string> group;
  };
  Task<void> deleteMessage(std::string_view uid, Scope scope);
  Task<void> deleteMessage(std::string_view uid) { return deleteMessage(uid, Scope{}); }
  Task<void> clearConversation(std::string_view peer);
  Task<void> clearGroupConversation(std::string_view group, bool noteGoneToo = true);
  Task<std::int64_t> deleteAllOf(std::string_view peer);
  Task<bool> goneFrom(std::string_view peerKey, std::string_view uid);
  // The files of the media folder (".blur" companions included) that no message
  // names and that were last modified before the time; links and folders are left out.
  Task<std::vector<std::string>> unnamedMedia(std::int64_t before);
  // Deletes, in one transaction, the messages of groups that ended or no longer
  // exist with their reactions; answers the absolute paths of their files that
  // resolve inside this container's folders (media path first, row by row).
  Task<std::vector<std::string>> dropGroupLeftovers();

 protected:
  explicit DeleteRows(WremDb& db) : RowsBase(db) {}

 private:
  Task<std::int64_t> sweep(bool full, BlockedSource blocked, std::function<void(const std::string&)> gone);
  Task<void> lightStrandedOnce(Database& db);
};


}  // namespace velmo::db

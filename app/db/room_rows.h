#pragma once
// Room rows: rooms (groups with a room key pair), the room keys listened to
// with their recent and owed message entries, and the roster state that groups
// and rooms share (roster stamp, members gone, room frame numbers).
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/db/rows_base.h"

namespace velmo::db {

struct NewRoom {
  std::optional<std::int64_t> memberCap;
  std::string creatorKey;
  std::int64_t expiresAt = 0;
  std::string fcKey;
  std::string roomId;
  std::vector<std::string> members;
  std::string name;
  std::string ownPriv;
  std::string ownPub;
  std::optional<std::int64_t> joiningAt;
};

inline constexpr std::size_t kRoomRecentEntries = 32;

class RoomRows : protected RowsBase {
 public:
  // Writes the room and its members. A room this database already has keeps
  // its own key pair, its end and unread state; the rest takes the new values.
  Task<void> createRoom(const NewRoom& room);
  Task<Rows> rooms();
  Task<Rows> expiredRooms(std::int64_t at);
  Task<std::optional<Row>> roomByPub(std::string_view key);
  Task<std::optional<Row>> roomByDoor(std::string_view key);
  Task<void> setRoomFc(std::string_view room, std::string_view fcKey);
  Task<void> markRoomSeen(std::string_view room);
  Task<void> setRoomJoining(std::string_view room);
  Task<bool> restartRoomJoining(std::string_view room, std::int64_t at);
  Task<bool> failRoomJoining(std::string_view room, std::int64_t attemptAt);
  Task<bool> resetRoomDoor(std::string_view room, std::string_view fcKey, std::int64_t at, std::string_view doorPriv,
                           std::string_view doorPub, bool announce, std::optional<std::string_view> formerDoor);
  Task<void> clearRoomDoorWas(std::string_view room, std::string_view formerDoor);

  Task<std::int64_t> nextRoomSeq(std::string_view room);
  Task<std::int64_t> nextRosterStamp(std::string_view group, std::int64_t at);
  Task<bool> takeRosterStamp(std::string_view group, std::int64_t stamp);
  Task<void> noteRosterGone(std::string_view group, const std::vector<std::string>& ids);
  Task<std::set<std::string>> rosterGone(std::string_view group);

  Task<bool> noteRoomKeys(std::string_view room, const std::vector<std::string>& keys);
  Task<bool> noteRoomEntry(std::string_view room, std::string_view member, std::string_view entry);
  Task<std::set<std::string>> noteRoomKeyOut(std::string_view room, std::string_view member,
                                             const std::vector<std::string>& listed);
  Task<std::set<std::string>> noteRoomKeyOut(std::string_view room, std::string_view member) {
    return noteRoomKeyOut(room, member, std::vector<std::string>());
  }
  Task<bool> roomKeyStopped(std::string_view room, std::string_view member);
  Task<std::int64_t> roomOwedIn(std::string_view room, std::string_view member, std::string_view uid);
  Task<bool> roomOwes(std::string_view room, std::string_view member, std::string_view entry);
  Task<bool> roomOwesUid(std::string_view room, std::string_view member, std::string_view uid);
  Task<std::vector<std::string>> roomRecent(std::string_view room, std::string_view member);
  Task<std::set<std::string>> roomKeysOf(std::string_view room);
  Task<std::set<std::string>> roomKeysGoing(std::string_view room);

 protected:
  explicit RoomRows(WremDb& db) : RowsBase(db) {}

 private:
  using RoomBody = std::function<Task<void>(Transaction&)>;
  Task<bool> inRoom(std::string_view room, const RoomBody& body);
};

// The entries of a list column: split at commas, empty pieces dropped.
std::vector<std::string> roomHashes(std::string_view text);
// The roster row of a group, or none.
Task<std::optional<Row>> rosterRow(Executor& ex, std::string_view group);
// Updates the given roster columns, or makes the row with them.
Task<void> putRoster(Executor& ex, std::string_view group, std::optional<std::string> gone,
                     std::optional<std::int64_t> seq, std::optional<std::int64_t> stamp);

}  // namespace velmo::db

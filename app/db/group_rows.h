#pragma once
// Group rows: the groups a container database knows and their members, the
// roster invites that members hold and the hellos made from them, and the
// ending, wiping and deleting of whole groups.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/db/rows_base.h"

namespace velmo::db {

// A "roster_invites" row as read.
struct RosterInviteRow {
  std::string groupId;
  std::string member;
  std::string id;
  std::int64_t issued = 0;
  Blob invite;
  std::int64_t pushed = 1;
  std::int64_t kept = 0;
  static RosterInviteRow fromRow(const Row& row);
};

// Which roster invites of a group go: one member's, or all but those kept.
struct RosterDrop {
  std::optional<std::vector<std::string>> keep;
  std::optional<std::string> member;
};

class GroupRows : protected RowsBase {
 public:
  Task<std::vector<std::string>> getGroupMembers(std::string_view group);
  Task<std::optional<Row>> getGroup(std::string_view group);
  Task<bool> groupExists(std::string_view group);
  Task<std::optional<std::string>> groupAdminId(std::string_view group);
  Task<std::optional<std::int64_t>> groupJoinedAt(std::string_view group);
  Task<Rows> loadGroups();

  // Creates the group, or, for a group this database already has, takes the
  // new name and admin while its room keys, end, unread and other state stay.
  Task<void> createGroup(std::string_view group, std::string_view name, const std::vector<std::string>& members,
                         std::optional<std::string_view> adminId, bool isAdmin);
  Task<void> addGroupMember(std::string_view group, std::string_view member);
  Task<void> removeGroupMember(std::string_view group, std::string_view member);
  Task<void> syncGroupMembers(std::string_view group, const std::vector<std::string>& members);
  Task<void> renameGroup(std::string_view group, std::string_view name);

  // Drops roster invites with the hellos made from them; never fails.
  Task<void> dropRosterInvites(Executor& ex, std::string_view group, const RosterDrop& which);
  Task<void> dropRosterInvites(Executor& ex, std::string_view group) { return dropRosterInvites(ex, group, RosterDrop{}); }
  // Drops the outgoing hellos of a roster invite (the live container only).
  Task<void> dropRosterHelloOut(Executor& ex, const RosterInviteRow& row);

  // Ending, wiping and deleting.
  Task<bool> endGroup(std::string_view group, std::int64_t endAt, std::string_view by);
  Task<void> queueGroupEnd(std::string_view group, const std::vector<std::string>& members,
                           std::string_view envelope, std::int64_t now);
  Task<void> wipeEnded(std::string_view group);
  Task<std::vector<std::string>> endedGroupIds();
  using ClearNotifications = std::function<Task<void>(const std::string& chatKey, const std::set<std::string>& tags)>;
  Task<std::int64_t> finishEndedWipes(const ClearNotifications& clear);
  Task<void> deleteGroup(std::string_view group);
  Task<void> deleteGroupMessages(std::string_view group);
  Task<std::vector<std::string>> groupFilePaths(std::string_view group);

 protected:
  explicit GroupRows(WremDb& db) : RowsBase(db) {}

 private:
  Task<void> dropDraftOf(std::string_view group);
};

// The gone marks of a group's received messages ("group:<id>:<sender>") go.
Task<void> dropGroupGoneMarks(Executor& ex, std::string_view group);

}  // namespace velmo::db

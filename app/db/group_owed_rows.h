#pragma once
// Owed group rows: the per-member delivery queue of groups (controls, wrapped
// envelopes, edit and reaction frames, unsends) with its backoff, the group
// messages still owed to members with the slices they hold, and the resends
// owed to a member who restored a backup.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/db/row_forms.h"
#include "app/db/rows_base.h"

namespace velmo::db {

// How far a group message has reached.
struct FileReach {
  std::int64_t gaveUp = 0;
  std::int64_t have = 0;
  std::int64_t of = 0;
  bool operator==(const FileReach&) const = default;
};

class GroupOwedRows : protected RowsBase {
 public:
  // The control lanes.
  Task<void> queueGroupCtl(std::string_view group, const std::vector<std::string>& members, const GroupControl& ctl,
                           std::int64_t now);
  Task<void> queueGroupWrapped(std::string_view group, const std::vector<std::string>& members,
                               std::string_view envelope, std::int64_t now);
  // frame: {"ed": uid, "t": text} or {"re": uid, "e": emoji}, keys in that order.
  Task<void> queueGroupFrame(std::string_view group, const std::vector<std::string>& members,
                             const nlohmann::ordered_json& frame, std::int64_t now, bool noteIt = true);
  Task<void> queueGroupUnsend(std::string_view group, const std::vector<std::string>& members, std::string_view uid,
                              std::int64_t now, bool noteIt = true);
  Task<Rows> groupCtlOut();
  Task<Rows> groupCtlFor(std::string_view group, std::string_view member);
  Task<std::set<std::string>> groupCtlWaiting(std::string_view group);
  Task<void> triedGroupCtl(std::int64_t id, std::int64_t now);
  Task<void> dropGroupCtl(std::int64_t id);
  Task<std::int64_t> groupCtlDueNow(std::string_view member);

  // Owed group messages.
  Task<void> settleGroupOwed(std::string_view uid, std::string_view group, bool oweNew, std::int64_t now,
                             std::int64_t recipients, const std::map<std::string, std::set<std::int64_t>>& have,
                             std::int64_t total, const std::vector<std::string>& recipientIds);
  Task<std::vector<GroupOwed>> dueGroupOwed(std::int64_t now);
  Task<void> triedGroupOwed(std::string_view uid, const std::vector<std::string>& members, std::int64_t now);
  Task<void> dropGroupOwed(std::string_view uid);
  Task<std::int64_t> groupOwedDueNow(std::string_view member);
  Task<void> keepGroupOwedTo(std::string_view group, const std::vector<std::string>& members);
  Task<std::map<std::string, FileReach>> groupFileReach(std::string_view group);

  // Resends for a member who restored.
  Task<std::int64_t> oweGroupTextsAfterRestore(std::string_view member, std::int64_t from, std::string_view ownId,
                                               std::int64_t now, std::int64_t dayStamp);
  Task<std::int64_t> requeueGroupTakenSince(std::string_view member, std::int64_t now, std::int64_t restoreAt);

 protected:
  explicit GroupOwedRows(WremDb& db) : RowsBase(db) {}
};

// Inside a transaction: the member's owed rows of the group go, and the other
// rows of the same messages count one recipient less (not below 1).
Task<void> owedGone(Executor& ex, std::string_view group, std::string_view member);
// Deletes the member's queued frames of a message (with edits given, only
// edits or only reactions).
Task<void> dropGroupFrames(Executor& ex, std::string_view group, std::string_view member, std::string_view uid,
                           std::optional<bool> edits = std::nullopt);

}  // namespace velmo::db

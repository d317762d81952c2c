#pragma once
// Group screenshot-rule rows: the rule kept in the screenshot columns of a
// group, the members' capability words, and the nudge marks of members.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/db/container.h"
#include "app/db/row_forms.h"
#include "app/db/rows_base.h"

namespace velmo::db {

// A group whose admin waits for this device's capability words.
struct CapsUntold {
  std::string admin;
  std::int64_t at = 0;
  std::string groupId;
};

class GroupShotsRows : protected RowsBase {
 public:
  Task<GroupShots> groupShotsOf(std::string_view group);
  Task<bool> takeGroupShots(std::string_view group, GroupShotsWord word);
  Task<std::optional<GroupShotsWord>> turnGroupShots(std::string_view group, bool everyone, bool on);
  Task<std::optional<GroupShotsWord>> moveGroupShotsAll(std::string_view group, bool everyone);
  Task<void> shotsTold(std::string_view group, std::int64_t stamp);
  Task<bool> capsToldVia(std::string_view admin);
  Task<std::vector<CapsUntold>> capsUntold();
  Task<std::map<std::string, std::set<std::string>>> capsOfPeople(const std::vector<std::string>& peers);
  Task<bool> takeMemberCaps(std::string_view member, const std::optional<std::vector<std::string>>& words, bool plain,
                            std::optional<std::int64_t> writtenAt);
  Task<std::vector<std::string>> shotsRunHere(std::string_view ownId, std::optional<std::string_view> member);
  Task<std::vector<std::string>> shotsRunHere(std::string_view ownId) { return shotsRunHere(ownId, std::nullopt); }
  Task<void> noteShotsNudged(std::string_view group, const std::vector<std::string>& members);
  Task<std::set<std::string>> shotsNudged(std::string_view group);

 protected:
  explicit GroupShotsRows(WremDb& db) : RowsBase(db) {}
};

// The group's rule read inside a transaction (quiet false); none without a row.
Task<std::optional<GroupShots>> shotsIn(Executor& ex, std::string_view group);
// Whether a container is the quiet one or extends it.
bool quietContainer(const WremContainer& c);

}  // namespace velmo::db

#pragma once
// Roster invites: the members' roster invites a group's members keep so that
// any two members can open a session by a hello without prior contact, and
// the choice of the own current roster invite. A member gives its own to the
// group's admin, who keeps the invites of all members (taken "to pass on")
// and passes them on; members keep what the admin hands them. The messages
// that carry them, their checks and the roster hellos are the group layer's,
// reached through RosterGroupHooks. Interface thread.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/db/group_rows.h"
#include "app/db/sql.h"
#include "runtime/not_yet.h"
#include "runtime/task.h"

namespace velmo::contacts {

using rt::Task;

inline constexpr std::int64_t kRosterPassOnGapMs = 86'400'000;

// The own roster invite to hand out.
struct OwnRosterInvite {
  std::string id;
  std::int64_t issued = 0;
  db::Blob frame;
};

// The newest "roster" invite of identity 0 not retired, or none.
Task<std::optional<OwnRosterInvite>> currentRosterInvite(db::Executor& ex);
Task<std::optional<db::RosterInviteRow>> rosterInviteOf(db::Executor& ex, std::string group, std::string member);
Task<std::map<std::string, db::RosterInviteRow>> rosterInvitesIn(db::Executor& ex, std::string group);
// The (group, member) pairs whose stored roster invite has the id.
Task<std::vector<std::pair<std::string, std::string>>> rosterInviteHolders(db::Executor& ex, std::string inviteId);
// Keeps a member's roster invite when it is strictly newer than the stored
// one; taken to pass on (the admin), at most once a day per member. True when
// stored.
Task<bool> keepRosterInvite(db::Executor& ex, std::string group, std::string member, db::Blob frame,
                            std::string inviteId, std::int64_t issuedHour, bool passOn = false);
// Marks the rows (by group, member and invite id) as passed on.
Task<void> rosterInvitesPassed(db::Executor& ex, std::string group, std::vector<db::RosterInviteRow> rows);
// The groups with at least one member's invite still to pass on.
Task<std::set<std::string>> rosterInvitesToPass(db::Executor& ex);

// What the roster storage hands to the group layer.
class RosterGroupHooks {
 public:
  virtual ~RosterGroupHooks() = default;
  // Passes on the members' roster invites still owed (rosterInvitesToPass,
  // then rosterInvitesPassed).
  virtual Task<void> passRosterOwed() = 0;
  // Tells every group the new own roster invite.
  virtual Task<void> tellRosterInviteAll() = 0;
};

// The stand-in: nothing is passed on or told, so rows stay owed (pushed 0 or 2).
class NotYetRosterGroupHooks final : public RosterGroupHooks, public rt::NotYet {
 public:
  NotYetRosterGroupHooks() : rt::NotYet("RosterGroupHooks") {}
  Task<void> passRosterOwed() override;
  Task<void> tellRosterInviteAll() override;
};

}  // namespace velmo::contacts

#pragma once
// The application core's Groups port while only the burn sweep of the groups
// layer exists: sweepBurns is the real sweep over the databases in use; the
// group rows, member counts and capability announcements stay NotYet until
// the groups and rooms land.
#include <memory>

#include "app/ports.h"
#include "groups/burn_sweep.h"

namespace velmo::app {

// The sweep over the everyday database, the open vault's and the session's own,
// clearing the notification of each incoming message that burnt.
groups::BurnSweepPorts sessionBurnSweepPorts();

std::shared_ptr<Groups> sweepingGroups(std::shared_ptr<groups::BurnSweep> sweep);

}  // namespace velmo::app

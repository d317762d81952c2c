#pragma once
// The neighbours of the home's head, status cards, tiles and pins as the
// application serves them today: the connection view, the route and the
// valve of the application state, the screenshot card and the helper note;
// the bridges, the outbox counts, the relay hint, the merged-routes note,
// the offline time, the delivery nudge and the device notices stay at their
// stand-ins (nothing due) until their layers keep them.
#include <memory>

#include "screens/home_top_ports.h"

namespace velmo::app {

class AppState;

// What the home top reads of a state (tests pass their own).
screens::HomeTopFacts homeTopFactsOf(const AppState& app, std::int64_t nowMs);

// The one object of the process.
std::shared_ptr<screens::HomeTopNeighbours> appHomeTop();

}  // namespace velmo::app

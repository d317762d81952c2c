#pragma once
// The bundle exchange's neighbours in the composition root: the peer reach,
// the door and the relay send, the Signal stores' cards and sessions, the heal
// exchange's time maps, asks and frames, the outbox's card waits and the
// rows. The ask-afresh passes, the group frames owed and the resends after a
// peer's restore wait for their units (their stand-in answers them).
#include <functional>
#include <memory>

#include "contacts/bundle_exchange.h"
#include "signal/ports.h"

namespace velmo::app {

std::shared_ptr<contacts::BundleNeeds> stateBundleNeeds();
// The sealing path's afresh callback over the running state's bundle exchange.
std::shared_ptr<signal::PeerBundles> stateAfreshCards();

}  // namespace velmo::app

#pragma once
// Introductions' neighbours in the application state: the session's contact
// rows and blocks, the serving Signal store's key of a peer, the first-contact
// blocks held in memory, the outbox's single envelopes, the vault router's
// routes and keys, the listening of the receive side, and the contacts
// upkeep's bundle requests. The developers' card is read from the data layer's
// contact gates.
#include <memory>

#include "app/state_intro.h"

namespace velmo::app {

std::shared_ptr<IntroNeeds> stateIntroNeeds();

}  // namespace velmo::app

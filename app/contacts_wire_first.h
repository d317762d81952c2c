#pragma once
// First contact's neighbours as the application serves them: the main Signal
// store with the engine's ids and pair seeds, the engine's own first-contact
// address, the guards over the invites, the reach and the names, the filing
// side over the messaging pipeline and the contact rows, the shelf's and the
// acknowledgements' databases. Each adapter reads the units at call time
// (appState().contactsLayer(), the current database session); a call whose
// unit is not built answers as its stand-in does.
#include <memory>
#include <optional>
#include <string>

#include "app/db/session.h"
#include "contacts/first_contact_state.h"

namespace velmo::app {

// Every member of FirstContactPorts that is served.
contacts::FirstContactPorts firstContactPorts();

// The parts, for the tests of the mappings.
std::shared_ptr<contacts::FirstSignalStore> mainFirstStore();
std::shared_ptr<contacts::FirstContactCore> engineFirstContactCore();
std::shared_ptr<contacts::FirstGuards> stateFirstGuards();
std::shared_ptr<contacts::BackPairNeeds> stateBackPairNeeds();
std::shared_ptr<contacts::ShelfNeeds> stateShelfNeeds();
std::shared_ptr<contacts::FirstKeyNeeds> stateFirstKeyNeeds();
std::shared_ptr<contacts::AckNeeds> stateAckNeeds();

// The database of a route in the session: the primary one for everyday, the
// open vault's for vault, none otherwise (and none without a session).
std::shared_ptr<db::WremDb> routeDbOf(const db::SessionPtr& session, messaging::RouteTo route);
// The acknowledgement of an acceptance: an envelope with the empty text and the own sender block.
std::string acceptAckEnvelope(const messaging::SenderInfo& sender);
// The core's first-contact address counter, or none when the core's 32-bit counter cannot hold it.
std::optional<std::int32_t> coreCounterOf(std::int64_t counter);

}  // namespace velmo::app

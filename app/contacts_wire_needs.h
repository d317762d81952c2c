#pragma once
// The invites', the handle's and the link openers' neighbours served by the
// application state. Each adapter reads the contacts layer at call time
// (appState().contactsLayer()), never through references taken when the
// root was filled; what is not built yet goes to the units' stand-ins.
#include <memory>
#include <optional>
#include <string>

#include "app/invites_app.h"
#include "app/links.h"
#include "app/pair_codes_app.h"
#include "app/state_handle.h"
#include "contacts/invite_share.h"
#include "engine/pair_code.h"

namespace velmo::app {

// InviteNeeds over the live database, the main Signal store, the container,
// first contact, the hellos, the handle, the pair codes' drop of stale holds
// and the outbox. The decoy's invite, the roster invites and the old peers
// stay at the stand-in.
std::shared_ptr<InviteNeeds> stateInviteNeeds();

// The handle's neighbours: the main invite's v4 link and first contact's load.
std::shared_ptr<HandleNeighbours> stateHandleNeighbours();

// Sharing the own invite over the state (readyInvite's and the share text's needs).
std::shared_ptr<contacts::InviteShareNeeds> stateInviteShareNeeds();
// Sets the invite a handle claim sends: the serving identity's share link
// once it has an onion address (waiting at most 90 s; "" when none).
void setClaimInvite();

// What the intake opens: a peer's chat (or the developers chat) as a tapped
// notification opens it; rooms and the support inbox stay at the stand-in;
// the services' readiness from the state's Tor status.
std::shared_ptr<LinkOpeners> stateLinkOpeners();

// The pair codes over the state (they keep nothing between calls: one made
// for a call serves it).
std::shared_ptr<StatePairCodes> statePairCodes();

// The calls a new pair run takes: the decoy container's imitation while the
// decoy serves, else the engine's everyday calls over the pair codes of the
// state, the contacts layer's intake (its v4 readers and its add) and the
// chat list's refresh.
std::shared_ptr<engine::PairCodeCalls> statePairHooks();

}  // namespace velmo::app

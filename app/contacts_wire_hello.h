#pragma once
// The hellos', accepting's and the peer reach's neighbours as the application
// state serves them: the everyday database of the current session, the main
// Signal store, the network engine's hello send and held-event calls, the
// messaging pipeline's opener, filing and listening, and the contacts units
// of AppContacts. Each adapter reads the current state when it is called
// (the composition root makes them before the state exists); with no state a
// call refuses or answers the stand-in's safe answer.
#include <memory>
#include <optional>
#include <string>

#include "contacts/accept.h"
#include "contacts/hello_receive.h"
#include "contacts/hello_send.h"
#include "contacts/old_peers.h"
#include "contacts/reach.h"
#include "runtime/task.h"

namespace velmo::app {

// The sending pass's neighbours; the old peers' hellos are owed by the care of
// contacts. The group rosters' hellos come with the groups: rosterHelloTo keeps
// the stand-in's answer (no hello answers a roster invite).
std::shared_ptr<contacts::HelloSendNeeds> stateHelloSendNeeds();
// Receiving and answering. The roster calls keep the stand-in's answers (a
// hello at a roster invite is refused).
std::shared_ptr<contacts::HelloReceiveNeeds> stateHelloReceiveNeeds();
// Hellos to old peers over the everyday database, the main Signal store, the
// invites and the outbox; the roster groups' facts keep the stand-in's answers.
std::shared_ptr<contacts::OldPeerNeeds> stateOldPeerNeeds();
// Accepting's neighbours; the profile photos' sweep is the media layer's.
std::shared_ptr<contacts::AcceptNeeds> stateAcceptNeeds();
// The reach's neighbours: the vault router's key marks, the main Signal
// store's keys and the core's held events.
std::shared_ptr<contacts::ReachNeeds> stateReachNeeds();

// The contact card of a hello's embedded invite, as a link's fields are read:
// the id of its Ed25519 key and the onion address of its onion key through
// the engine, its identity key without the type byte and its first-contact
// key, in hex. None when the invite lacks one of them or its bundle block
// (answering the hello opens the session from that bundle).
std::optional<contacts::HelloCard> helloCardOf(const signal::LsInvite& invite);

// Accepting a request: the contact row is written accepted (with the
// acknowledgement owed) in the database that serves the peer, then the
// acceptance runs (Accepting::afterAccept). The row's write failing reaches
// the caller; the acceptance's steps are best effort.
rt::Task<void> acceptRequest(std::string peer);

}  // namespace velmo::app

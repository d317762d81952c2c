#pragma once
// The trust side of the contacts layer in the composition root:
//   the doors (app/door.h) over the application state, the core and the
//     Signal layer: sealing's SealFrames::doorFor, the Signal layer's
//     IdentityStore (identOfPeer from the doors; the everyday database and the
//     core's identity keys) and listening's ListenIdentities (loadIdents,
//     identOfPeer, the Signal store's readiness);
//   the scam shield of message requests (contacts/scam_shield.h) for filing.
// The device pair seeds and the post-quantum upkeep belong to layers the
// state does not hold yet: they stay at their stand-ins.
#include <memory>

#include "app/door.h"
#include "messaging/inbound_ports.h"
#include "signal/ports.h"

namespace velmo::app {

// The doors' needs over the current application state, the live databases,
// the core and the Signal layer.
std::shared_ptr<DoorNeeds> stateDoorNeeds();
// The process-wide doors (their peer → identity map lives as long as the process).
std::shared_ptr<StateDoor> stateDoor();

// The Signal layer's identity store over the doors and the live everyday database.
std::shared_ptr<signal::IdentityStore> doorIdentityStore(std::shared_ptr<StateDoor> door);
// Listening's identities over the doors and the state's Signal readiness.
std::shared_ptr<messaging::ListenIdentities> doorListenIdentities(std::shared_ptr<StateDoor> door);

// Puts the doors in front of sealing (frames: the port the door's other
// members go to), the identity store and listening's identities, and the
// scam shield into filing. Call before the contacts' frames are wrapped.
void addTrustPorts(messaging::InboundPorts& inbound, signal::SignalPorts& signalPorts);

}  // namespace velmo::app

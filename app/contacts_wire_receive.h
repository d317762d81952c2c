#pragma once
// The receive pipeline's first-contact hooks served by the contacts layer of
// the current application state (read at each call: the layer is made at its
// first use, after the composition root is filled):
//   FirstContactIn::helloOfWire, receiveHello  → HelloReceiver (the first-contact
//     channel: no invite row)
//   FirstContactIn::receiveAtInvite            → StateInvites::receiveAtInvite
//   FirstContactIn::backPairFromCipher, keepFirst → FirstContactState
//   FirstContactIn::refreshContacts            → AppState::refreshContacts
//   Strikes::strike                             → FirstContactState's strikes
//   ReceivePorts::dropFirstOpened               → FirstContactState's opened copies
//   ContactArrivals::forgetPeerFc               → FirstContactState's keys
//   ContactArrivals::applyIntro                 → StateIntro::applyIntro
// Bundle control, heals and removals belong to units the layer does not hold
// yet: they go to the stand-in given (it traces once and refuses where it
// guards safety). Without a state every call goes there too, and a strike
// fails (the arrival comes again, nothing is struck unheard).
//
// Inside the arrival at an own invite, the hello and the opener it carries go
// from StateInvites through the invites' needs (InviteNeeds) to the same
// HelloReceiver and FirstContactState.
#include <memory>

#include "messaging/filing/filing_ports.h"
#include "messaging/receive/receive_ports.h"

namespace velmo::app {

// FirstContactIn over the current state's contacts layer; rest serves the
// members the layer does not hold (none: messaging's stand-in).
std::shared_ptr<messaging::FirstContactIn> contactsFirstContactIn(std::shared_ptr<messaging::FirstContactIn> rest = {});
// The strikes against first-contact wires that never open, counted by the
// current state's first contact (the third buries the hash in the everyday database).
std::shared_ptr<messaging::Strikes> contactsStrikes();
// Empties the current state's cache of opened first contacts (none: nothing to drop).
void dropContactsFirstOpened();

// Filing's contacts upkeep over the current state's first contact; rest serves
// introductions and resends (none: messaging's stand-in).
std::shared_ptr<messaging::ContactArrivals> contactsArrivals(std::shared_ptr<messaging::ContactArrivals> rest = {});

// Installs the three into the receive ports (the first-contact hooks over
// what ports.first held before, when anything).
void addContactsReceive(messaging::ReceivePorts& ports);

}  // namespace velmo::app

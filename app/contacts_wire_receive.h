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
// Bundle control, heals and removals belong to units the layer does not hold
// yet: they go to the stand-in given (it traces once and refuses where it
// guards safety). Without a state every call goes there too, and a strike
// fails (the arrival comes again, nothing is struck unheard).
//
// The invite path's parts, for the invites' needs (InviteNeeds): the opener at
// an own invite goes to FirstContactState with the invite's arrival, a hello
// at an own invite to HelloReceiver with the invite's row.
#include <memory>
#include <optional>
#include <string>

#include "app/db/invite_rows.h"
#include "contacts/first_contact.h"
#include "contacts/hello_wire.h"
#include "contacts/invites.h"
#include "messaging/receive/receive_ports.h"
#include "runtime/task.h"

namespace velmo::app {

// FirstContactIn over the current state's contacts layer; rest serves the
// members the layer does not hold (none: messaging's stand-in).
std::shared_ptr<messaging::FirstContactIn> contactsFirstContactIn(std::shared_ptr<messaging::FirstContactIn> rest = {});
// The strikes against first-contact wires that never open, counted by the
// current state's first contact (the third buries the hash in the everyday database).
std::shared_ptr<messaging::Strikes> contactsStrikes();
// Empties the current state's cache of opened first contacts (none: nothing to drop).
void dropContactsFirstOpened();

// Installs the three into the receive ports (the first-contact hooks over
// what ports.first held before, when anything).
void addContactsReceive(messaging::ReceivePorts& ports);

// The invite arrival as first contact's opener takes it: the identity slot,
// the row's id and kind, and the relay address of the invite ("f<slot>:<id>").
contacts::AtInvite atInviteOf(const contacts::InviteArrival& arrival);
// The row of an own invite as the hello receiver checks a hello against it.
contacts::HelloInviteRow helloRowOf(const db::InviteRow& row);

// InviteNeeds::backPairFromCipher: the opener at an own invite, through the
// current state's first contact; throws messaging::FirstRefused.
rt::Task<std::optional<messaging::BackPaired>> backPairAtInvite(std::string wire,
                                                                std::optional<messaging::Reached> reached,
                                                                contacts::InviteArrival arrival);
// InviteNeeds::receiveHello: a hello at an own invite, through the current
// state's hello receiver.
rt::Task<void> receiveHelloAtInvite(int slot, db::InviteRow row, std::string senderKey, messaging::HelloWire hello,
                                    std::string hash, messaging::Arrived ack);

}  // namespace velmo::app

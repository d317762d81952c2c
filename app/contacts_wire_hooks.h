#pragma once
// The hooks of the other layers that the contacts layer serves: the send
// side's reach and upkeep (messaging), listening on first contact and the
// invite opener's fields and once-only wait (Signal), the boot's first-contact
// calls (the application core), the route's listener check and
// acknowledgements (engine) and the vault's first-contact calls. Each adapter
// reads the units at call time through the application state's contacts layer
// (made at its first use); what it does not serve goes to the port it wraps,
// so a member whose unit is not wired keeps its stand-in.
#include <functional>
#include <memory>

#include "app/ports.h"
#include "engine/ports.h"
#include "messaging/ports.h"
#include "signal/ports.h"
#include "vault/ports.h"

namespace velmo::signal {
class SignalSession;
}
namespace velmo::vault {
class VaultRouter;
}

namespace velmo::app {

// The containers with the vault router's cards and blocks of hidden chats read
// from the router itself (none: the process's one); every other call goes to
// `rest`.
std::shared_ptr<messaging::Containers> routerCardContainers(
    std::shared_ptr<messaging::Containers> rest, std::function<const vault::VaultRouter&()> router = nullptr);

// How a peer is reached and whether it is blocked come from `rows` (the
// contact rows, then the vault router's cards and blocks); the first-contact
// addresses and pair marks from first contact; whether an opener of the
// peer's invite waits from the invites.
std::shared_ptr<messaging::ContactReach> contactsReach(std::shared_ptr<messaging::ContactReach> rows);

// Hellos owed, the invites' upkeep, the accept acknowledgements, the own
// handle's repoint, starting afresh, heals, bundle asks and the ask-afresh
// passes, all the contacts layer's.
std::shared_ptr<messaging::ContactUpkeep> contactsUpkeep();

// Listening on first contact (retries, forgetting, loaded, the listener); the
// other calls go to `rest`.
std::shared_ptr<signal::ChatListens> contactsChatListens(std::shared_ptr<signal::ChatListens> rest);

// The v4 opener fields of the invites; the screenshot word and the door go to
// `rest`.
std::shared_ptr<signal::SealFrames> contactsSealFrames(std::shared_ptr<signal::SealFrames> rest);

// Installs the invites' once-only opener wait as the store's hook for
// pre-key messages (false while no application state runs).
void connectContactsSignalHooks(signal::SignalSession& main);

// Outside links through the contacts layer's own intake, held arrivals let in
// from the live database, the first-contact listener and its trace, and the
// handle's repoint.
std::shared_ptr<FirstContact> contactsFirstContact();

// The own handle's load at boot; the avatar and the photos go to `rest`
// (none: their stand-in).
std::shared_ptr<Profile> contactsProfile(std::shared_ptr<Profile> rest);

// The route's first-listener check and acknowledgement drain; the rest goes to
// `rest`.
std::shared_ptr<engine::RouteEvents> contactsRouteEvents(std::shared_ptr<engine::RouteEvents> rest);

// The vault's first-contact calls: retries, held arrivals of the vault, the
// shelf's trim, pair marks and first-contact entries forgotten; the marks at
// open, the restore's calls and the decoy's invite go to `rest`.
std::shared_ptr<vault::FirstContacts> contactsVaultFirsts(std::shared_ptr<vault::FirstContacts> rest);

}  // namespace velmo::app

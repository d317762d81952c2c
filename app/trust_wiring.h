#pragma once
// The safety-number page and the changed-key holds as the application serves
// them: the contact rows and holds of the database session, the own key of
// the identity that serves the peer (the one the peer holds for this user),
// the verified mark written in the peer's lane, accepting a new key through
// the outbox, and the application state's changes. The not-them fold stands
// empty (said once) until the chat parts serve it.
//
// Beside them: the blocked page over the database session, the way to it
// (a "Blocked" row on the settings page; the settings have no page of their
// own yet, so their stand-in carries that one row), and the face view's
// window secrecy.
#include <memory>
#include <string>

#include "app/ports.h"
#include "runtime/task.h"
#include "screens/blocked_screen_model.h"
#include "screens/key_verification_screen_ports.h"

namespace velmo::app {

// The neighbours the application gives the trust pages (one object for the process).
std::shared_ptr<screens::TrustNeighbours> appTrustNeighbours();

// The blocked page's neighbours (one object for the process).
std::shared_ptr<screens::BlockedNeighbours> appBlockedNeighbours();

// The settings page's stand-in with its "Blocked" row, over the screens beneath.
std::shared_ptr<Screens> blockedEntryScreens(std::shared_ptr<Screens> rest);

// Installs the face view's port: the faces' photos open full screen under the
// application's window secrecy count.
void installTrustWiring();

}  // namespace velmo::app

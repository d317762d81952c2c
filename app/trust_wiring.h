#pragma once
// The safety-number page and the changed-key holds as the application serves
// them: the contact rows and holds of the database session, the own key of
// the identity that serves the peer (the one the peer holds for this user),
// the verified mark written in the peer's lane, accepting a new key through
// the outbox, and the application state's changes. The not-them fold stands
// empty until the chat parts serve it.
#include <memory>
#include <string>

#include "runtime/task.h"
#include "screens/key_verification_screen_ports.h"

namespace velmo::app {

// The neighbours the application gives the trust pages (one object for the process).
std::shared_ptr<screens::TrustNeighbours> appTrustNeighbours();

}  // namespace velmo::app

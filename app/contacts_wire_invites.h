#pragma once
// The invites' core calls served by the network engine.
#include <memory>

#include "app/invites_app.h"

namespace velmo::app {

// InviteCore over the engine's key calls and its first-contact workers; the
// own onion key is read out of the state's onion address.
std::shared_ptr<InviteCore> engineInviteCore();

}  // namespace velmo::app

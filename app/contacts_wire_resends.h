#pragma once
// The one-to-one resends after a peer's restore in the composition root: the
// blocks and key changes of the database, its outbox rows sent again, the
// chat's revision and the outbox run. The group resends and the resend owed
// to a chat hidden in the shut vault wait for the groups and the vault's
// sealed inbox (their stand-in answers them).
#include <memory>

#include "contacts/restore_follow.h"

namespace velmo::app {

std::shared_ptr<contacts::ResendNeeds> stateResendNeeds();

}  // namespace velmo::app

#pragma once
// The heal exchange's neighbours in the composition root: the peer's reach,
// blocks and Signal store, the identity's door and the relay send, the
// outbox's holds and card waits, the database's heal hold and seen list, and
// the restore preference. The developers' seat card and the groups' resends
// after a peer's restore wait for their layers (their stand-in refuses them).
#include <memory>

#include "contacts/heal_exchange.h"

namespace velmo::app {

std::shared_ptr<contacts::HealNeeds> stateHealNeeds();

}  // namespace velmo::app

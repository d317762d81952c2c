#pragma once
// The boot's Signal step in the composition root: the main Signal store opened
// over the everyday database with the identity's X25519 key pair and the
// preferences' restore marks. The restore's landing (its cut and the held
// outbox) belongs to the backups and goes to the port wrapped.
#include <memory>

#include "app/ports.h"

namespace velmo::app {

// SignalBoot with openSignalStore and mainSignalReady served; the other
// members go to `rest` (none: the stand-in).
std::shared_ptr<SignalBoot> mainStoreSignalBoot(std::shared_ptr<SignalBoot> rest);

}  // namespace velmo::app

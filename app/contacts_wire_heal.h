#pragma once
// The restore follow-up of the contacts layer in the composition root: the
// boot's calls while "restore.after" is set (the device links of the everyday
// database cut before the main Signal store opens, the identities' restored
// sessions marked, then their invites and session pre-keys made again), the
// vault's cut at its opening and the cut a vault made after a restore records,
// and the Signal entry's vault cut. The other members of the boot's Signal
// and device ports go to the ports wrapped.
#include <memory>

#include "app/ports.h"
#include "contacts/restore_follow.h"
#include "signal/ports.h"

namespace velmo::app {

// The identities and their Signal stores as settling after a restore reads them.
std::shared_ptr<contacts::RestoreIdentities> stateRestoreIdentities();

// SignalBoot with markRestoredIdentities and afterRestore served; none: the stand-in.
std::shared_ptr<SignalBoot> restoreSignalBoot(std::shared_ptr<SignalBoot> rest);
// Devices with restoreCutsLinkedDevices served (the everyday database); none: the stand-in.
std::shared_ptr<Devices> restoreDevices(std::shared_ptr<Devices> rest);
// The Signal entry's vault cut.
std::shared_ptr<signal::RestoreCuts> restoreCuts();

}  // namespace velmo::app

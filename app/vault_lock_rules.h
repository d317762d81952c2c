#pragma once
// The lock rules the secret-entry controls ask, served by the vault layer's
// pass rules and its PIN engine's check.
#include <memory>

#include "controls/lock_rules.h"

namespace velmo::app {

std::shared_ptr<const controls::LockRules> vaultLockRules();

}  // namespace velmo::app

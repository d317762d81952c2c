#pragma once
// The own key a peer holds for this user: that of the identity that serves
// the peer's chat (another door or the vault may serve it under an identity
// other than the one of the container in use). Safety numbers are computed
// from it, so both sides compute theirs from the same two keys.
#include <string>

#include "runtime/task.h"

namespace velmo::app {

// The X25519 key (64 lower-case hex digits) of the identity whose store
// serves the peer; empty when that store is not ready or holds no key of
// that form.
rt::Task<std::string> servingXPub(std::string peer);

}  // namespace velmo::app

#pragma once
// First-contact listening on the core: an invite's first-contact key (its
// arrivals come tagged "f" + slot + ":" + invite id, as the sender's key, "|"
// and the frame) and the own first-contact address (arrivals tagged
// "firstcontact"), and how many relays hear the address. The calls wait on the
// core's network, so each runs on a worker of its own with a time limit; a
// call that reaches its limit is not stopped, and the core may still take it.
#include <cstdint>
#include <string>

#include "engine/wrem_engine.h"
#include "runtime/task.h"

namespace velmo::engine {

// The limit of each listening call, and what it answers when the limit passes.
inline constexpr std::int64_t kFirstContactListenLimitMs = 30'000;
inline constexpr const char* kFirstContactListenTimeout = "error: listen timeout";

// Listens on an invite's first-contact key (WremNostrSubscribeFcKey); the
// core's text. The copies of the secret are zeroed before they are freed.
rt::Task<std::string> subscribeFcKey(std::int32_t ident, std::string inviteId, std::string secretHex);
// Stops that listening (WremNostrUnsubscribeFcKey); the core's text.
rt::Task<std::string> unsubscribeFcKey(std::int32_t ident, std::string inviteId);

// Listens on the identity's first-contact address of the counter
// (WremNostrSubscribeFirstContact, bound at first use): the core's text, or
// the timeout text. One core call is in flight at a time, also after its
// caller stopped waiting: a call for the address of the call in flight waits
// on that one (with a limit of its own), a call for another address starts when
// it has ended. A missing export fails the task with its LookupError.
rt::Task<std::string> subscribeFirstContact(WremEngine& e, std::int32_t slot, std::int32_t counter);
// The relays on which the main identity's first-contact address is heard
// (WremFirstContactRelays, bound at first use); a quick call. Throws
// LookupError when the export is missing.
std::int32_t firstContactRelays(WremEngine& e);

// Tests: forgets the call in flight (its answer still comes to its waiters).
void forgetFirstContactListenForTesting();

}  // namespace velmo::engine

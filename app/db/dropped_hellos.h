#pragma once
// The invite ids whose outgoing hellos of identity 0 a roster drop removed:
// their first-contact listening can end. The network layer listens and ends it
// (the rows make no network call). Interface thread.
#include <string>

#include "runtime/notifier.h"

namespace velmo::db {

rt::Subject<std::string>& droppedHelloInvites();

}  // namespace velmo::db

#pragma once
// The link intake's neighbours served by the application state: the invite
// link readers, handles, the developers' card, peer keys, names and tombs
// over the session and the vault router, the hellos, the invites' start from
// an invite, the hello-path add, the pair-code add, first contact's keys and
// accepting. Each call reads the contacts layer at call time; rooms,
// releasing a name and the support inbox stay at the intake's stand-in.
#include <memory>
#include <optional>
#include <string>

#include "contacts/link_intake.h"

namespace velmo::app {

// The intake's needs over the state (the standing ones included).
std::shared_ptr<contacts::IntakeNeeds> stateIntakeNeeds();

// The first "velmo://room?" or "velmo://share?" link in a text, up to the
// first white space or direction mark; none when there is none (or the prefix
// stands alone).
std::optional<std::string> firstVelmoLinkIn(const std::string& text);

}  // namespace velmo::app

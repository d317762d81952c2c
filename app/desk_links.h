#pragma once
// Links that reach the running application from outside while it runs: on the
// desktop, a second start of the program with a launch link among its
// arguments hands the link over to this one (the runner's "launchLink"). They
// are the platform's stream of links that the boot listens to; a link that
// comes before the boot listens is kept as the start's launch link, so that
// the boot's first read takes it.
#include <functional>
#include <optional>
#include <string>

#include "runtime/codec.h"
#include "runtime/notifier.h"

namespace velmo::app {

// Listens to the links handed over from now on (the boot's link source).
rt::Subscription listenDeskLinks(std::function<void(const std::string&)> fn);

// Takes the argument of the runner's "launchLink": a text that qualifies as a
// launch link goes to the listeners when there are any, else it is kept as
// the launch link of the start (a later one replaces an earlier one not yet
// taken). Anything else is dropped. Answers whether the link was taken.
bool takeLaunchLink(const codec::Value& argument);

// The application's side of "velmo/desktop" for a run without the desktop
// entry: "launchLink" as above, every method answered with null.
void installDesktopLinkHandler();

}  // namespace velmo::app

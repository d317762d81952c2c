#pragma once
// While a desktop wide home exists, the pages of its pane are watched by the
// pane's own page registry and route stack, and watchOf answers for them:
// the home's route as their host, the pane's registry and stack. Every other
// route keeps the process's (_appWatch). When the home goes, the default
// comes back.
#include "app/route_stack.h"
#include "ui/element.h"

namespace velmo::app {

// Hooks the watch onto every wide home to come (once, at start).
void installPaneWatch();
// The NavRoute of the page ctx is built in: on the pane of a wide home, or
// on the root navigator; none elsewhere.
NavRoute* navRouteOf(ui::BuildContext& ctx);

}  // namespace velmo::app

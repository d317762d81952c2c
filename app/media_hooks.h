#pragma once
// The media layer's reach to its neighbours, filled by the application entry:
// the trace, the temporary folder, the document saver, the quiet share test,
// the launcher of web addresses (for the media layer and the design system),
// the poster wipe when pictures shut, the voice changer for voice takes and
// the picker sweeps of the start-up.
#include "app/ports.h"

namespace velmo::app {

void installMediaHooks(const EntryHooks& hooks);

}  // namespace velmo::app

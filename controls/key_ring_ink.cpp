#include "controls/key_ring.h"
#include "controls/theme_colors.h"

namespace velmo::controls {

// The ring in the accent, the wash of the text colour, the tip on the surface:
// read from the palette in force at each build.
RingInk ringInk() { return RingInk{WremColors::amber(), WremColors::text(), WremColors::surface()}; }

}  // namespace velmo::controls

#include "controls/key_ring.h"

namespace velmo::controls {

// The ring, the wash and the tip in the dark palette with the yellow accent,
// the palette every start begins in. Joined to the process-wide palette
// (its accent, text and surface colours) where that palette is defined.
RingInk ringInk() { return RingInk{ui::Color(0xFFF59E0B), ui::Color(0xFFF5F1EA), ui::Color(0xFF161310)}; }

}  // namespace velmo::controls

#pragma once
// The onion emblem that marks the private route: the onion drawn complete,
// without its faint base, thickened so that its lines keep the same width on
// screen at any size.
#include "ui/element.h"
#include "ui/paint.h"

namespace velmo::controls {

// The painter's stroke factor for an emblem `size` tall: the structure lines
// come out 2.2 / 1.5 pixels and the layer lines 1 pixel wide.
double onionMarkWeight(double size);

// The emblem `size` tall and size × 120 / 162 wide, structure in colour and
// layers in colour at 0.8.
ui::El OnionMark(double size, ui::Color colour);
// The emblem beside a private route: an OnionMark 28 tall.
ui::El PrivateRouteMark(ui::Color colour);

}  // namespace velmo::controls

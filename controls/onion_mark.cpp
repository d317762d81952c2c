#include "controls/onion_mark.h"

#include <memory>

#include "controls/onion_paint.h"
#include "ui/basic.h"

namespace velmo::controls {

using namespace velmo::ui;

namespace {
constexpr double kPrivateRouteSize = 28;
}  // namespace

double onionMarkWeight(double size) { return kOnionHeight / (1.5 * size); }

El OnionMark(double size, Color colour) {
  const double width = size * kOnionWidth / kOnionHeight;
  return sizedBox(width, size,
                  make<CustomPaint>({.painter = std::make_shared<OnionPainter>(1.0, colour, colour, onionMarkWeight(size)),
                                     .size = {width, size}}));
}

El PrivateRouteMark(Color colour) { return OnionMark(kPrivateRouteSize, colour); }

}  // namespace velmo::controls

#include "wide/wide_rules.h"

#include <algorithm>
#include <cmath>

namespace velmo::wide {

bool chooseWide(bool wasWide, double width) {
  return wasWide ? width >= WideMetrics::narrowBelow : width >= WideMetrics::wideFrom;
}

double listWidthIn(double body, double wanted) {
  using M = WideMetrics;
  const double room = std::isfinite(body) ? body - M::railWidth - M::minPaneWidth : M::listMax;
  const double upper = std::max(M::listMin, std::min(M::listMax, room));
  const double w = std::isfinite(wanted) ? wanted : M::listDefault;
  return std::clamp(w, M::listMin, upper);
}

std::optional<double> storedListWidth(std::optional<double> stored) {
  if (!stored || !std::isfinite(*stored)) return std::nullopt;
  return stored;
}

int arrowStep(bool arrowRight, bool rightToLeft) { return arrowRight != rightToLeft ? 1 : -1; }

}  // namespace velmo::wide

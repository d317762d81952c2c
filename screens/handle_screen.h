#pragma once
// The public handle page's parts that the onboarding's name step shares: the
// availability line under the name field, read from the claimer's state text
// and its slow flag.
#include <string>

#include "controls/theme_colors.h"

namespace velmo::screens {

// The line's words (empty: an empty space of the line's height) and its colour.
struct HandleAvailabilityLine {
  std::string text;
  enum class Tone { muted, green, rose, accent } tone = Tone::muted;
  bool operator==(const HandleAvailabilityLine&) const = default;
};
// "" nothing; "checking" Checking… or, slow, the still-reaching line; "free"
// available; "taken" already taken; "shape" the name rule; any other answer
// the registry line.
HandleAvailabilityLine handleAvailability(const std::string& state, bool slow);
controls::Color handleAvailabilityColour(HandleAvailabilityLine::Tone tone);

}  // namespace velmo::screens

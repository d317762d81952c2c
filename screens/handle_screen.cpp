#include "screens/handle_screen.h"

#include "l10n/l10n.h"

namespace velmo::screens {

HandleAvailabilityLine handleAvailability(const std::string& state, bool slow) {
  using Tone = HandleAvailabilityLine::Tone;
  const auto& l = loc::l10n();
  if (state.empty()) return {"", Tone::muted};
  if (state == "checking") return {slow ? l.handleStillReaching() : l.donateChecking(), Tone::muted};
  if (state == "free") return {l.handleAvailable(), Tone::green};
  if (state == "taken") return {l.handleAlreadyTaken(), Tone::rose};
  if (state == "shape") return {l.handleNameRule(), Tone::accent};
  return {l.handleRegistryFailed(), Tone::accent};
}

controls::Color handleAvailabilityColour(HandleAvailabilityLine::Tone tone) {
  using controls::WremColors;
  switch (tone) {
    case HandleAvailabilityLine::Tone::muted: return WremColors::text3();
    case HandleAvailabilityLine::Tone::green: return WremColors::greenText();
    case HandleAvailabilityLine::Tone::rose: return WremColors::roseText();
    case HandleAvailabilityLine::Tone::accent: return WremColors::amber();
  }
  return WremColors::text3();
}

}  // namespace velmo::screens

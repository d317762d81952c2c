#include "screens/onboarding_screen.h"

#include <algorithm>
#include <cmath>

#include "l10n/numbers.h"
#include "ui/animation.h"

namespace velmo::screens {

namespace {

double onboardClamp01(double v) { return std::clamp(v, 0.0, 1.0); }

}  // namespace

std::vector<OnboardStep> onboardingSteps(bool desk) {
  return {OnboardStep::welcome, OnboardStep::identity, OnboardStep::name, OnboardStep::route,
          desk ? OnboardStep::desk : OnboardStep::delivery, OnboardStep::invite};
}

std::optional<int> OnboardingFlow::go(int index) {
  if (index < 0 || index >= static_cast<int>(steps_.size())) return std::nullopt;
  shown_ = index;
  return index;
}

std::optional<int> OnboardingFlow::back(int at, bool claimInFlight) {
  if (at == 0 || claimInFlight) return std::nullopt;
  return go(at - 1);
}

void OnboardingFlow::pageChanged(int page) {
  if (settled_ >= 0 && settled_ < static_cast<int>(steps_.size())) visited_.insert(steps_[settled_]);
  settled_ = page;
  shown_ = page;
}

std::string OnboardingFlow::counter() const {
  return loc::twoDigits(shown_ + 1) + " / " + loc::twoDigits(static_cast<std::int64_t>(steps_.size()));
}

double stepFrameShift(double d, double viewport, bool rtl) {
  const double shift = d * (viewport - kStepTravel);
  return rtl ? -shift : shift;
}

double stepFrameOpacity(double d, bool incoming) {
  const double a = onboardClamp01(std::fabs(d));
  if (incoming) return ui::curves::easeOut->transform(onboardClamp01((0.7 - a) / 0.7));
  return 1 - ui::curves::easeIn->transform(onboardClamp01(a / 0.3));
}

bool stepFrameTakesTaps(double d) { return onboardClamp01(std::fabs(d)) <= 0.01; }

double stepBarOpacity(double page) { return onboardClamp01(page); }

double stepTrackFill(double page, int segment) { return onboardClamp01(page + 1 - segment); }

std::array<std::string, 3> identityWords(std::string_view id) {
  std::array<std::string, 3> words{"...", "...", "..."};
  if (id.empty()) return words;
  std::size_t from = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::size_t at = id.find('-', from);
    words[i] = std::string(id.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) {
      // An id of fewer pieces: the missing words show as "...".
      return words;
    }
    from = at + 1;
  }
  return words;
}

double revealStartMs(RevealPart part) {
  switch (part) {
    case RevealPart::label: return 300;
    case RevealPart::word1: return 350;
    case RevealPart::word2: return 600;
    case RevealPart::word3: return 850;
    case RevealPart::separators: return 1150;
    case RevealPart::line: return 1300;
    case RevealPart::note: return 1450;
    case RevealPart::foot: return 1650;
  }
  return 0;
}

double revealProgress(double t, RevealPart part) {
  return onboardClamp01((t * kRevealMs - revealStartMs(part)) / kRevealPartMs);
}

double wordBlur(double b) {
  const double sigma = 6 * (1 - b);
  return sigma > 0.05 ? sigma : 0;
}

RevealLook revealLook(double t, RevealPart part) {
  const double p = revealProgress(t, part);
  const bool word = part == RevealPart::word1 || part == RevealPart::word2 || part == RevealPart::word3;
  const double b = word ? p : ui::curves::easeOutCubic->transform(p);
  return RevealLook{b, 10 * (1 - b), word ? wordBlur(b) : 0};
}

double sigilProgress(double t) { return ui::curves::easeOutCubic->transform(onboardClamp01(t * kRevealMs / 1000)); }

double sigilAvatarScale(double t) {
  return 0.72 + 0.28 * ui::curves::easeOutBack->transform(onboardClamp01(t * kRevealMs / 1000));
}

}  // namespace velmo::screens

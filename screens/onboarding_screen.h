#pragma once
// The first-run walk-through: six steps shown one at a time in a page view
// that never scrolls by gesture, under a step bar (back, progress track and a
// counter such as "02 / 06"). Here: the steps, the flow's plain state (which
// page is settled, which one is being moved to, which steps were left once,
// when back is refused), the step frame's and the step bar's formulas, and
// the identity step's words and reveal timing. The screens are built from
// these.
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::screens {

enum class OnboardStep { welcome, identity, name, route, delivery, desk, invite };

// Always six: welcome, identity, name, route, the desktop-run step on the
// desktop with its run service (the delivery step elsewhere), invite.
std::vector<OnboardStep> onboardingSteps(bool desk);

// The page move: 320 ms, then a settle 620 ms after the move began that puts
// the view on its step even when the animation was cut short.
inline constexpr int kStepMoveMs = 320;
inline constexpr int kStepSettleMs = 620;
// A step's content travels only this far while the pages change.
inline constexpr double kStepTravel = 28;

// The flow's decisions, without painting.
class OnboardingFlow {
 public:
  explicit OnboardingFlow(bool desk) : steps_(onboardingSteps(desk)) {}
  const std::vector<OnboardStep>& steps() const { return steps_; }
  int settled() const { return settled_; }
  int shown() const { return shown_; }
  // The step is new to the user: it was never left.
  bool firstVisit(OnboardStep step) const { return !visited_.count(step); }
  // The page to move to for a move to `index`; none when out of range. The
  // shown index follows at once.
  std::optional<int> go(int index);
  std::optional<int> next(int at) { return go(at + 1); }
  // None on the first step and while a handle claim is in flight.
  std::optional<int> back(int at, bool claimInFlight);
  // The page view reports a new current page.
  void pageChanged(int page);
  // A system back may leave the screen only from the first step.
  bool mayLeave() const { return settled_ == 0; }
  // "02 / 06": the shown step and the number of steps, two digits each.
  std::string counter() const;

 private:
  std::vector<OnboardStep> steps_;
  int settled_ = 0;
  int shown_ = 0;
  std::set<OnboardStep> visited_;
};

// The step frame for d = page - the frame's index and the viewport width v.
double stepFrameShift(double d, double viewport, bool rtl);
double stepFrameOpacity(double d, bool incoming);
bool stepFrameTakesTaps(double d);
// The step bar: its opacity at the page, and segment i's filled fraction.
double stepBarOpacity(double page);
double stepTrackFill(double page, int segment);

// ---- The identity step ------------------------------------------------------------------------------------------

inline constexpr double kRevealMs = 2400;
inline constexpr double kRevealPartMs = 650;
// The id's words: the first three pieces at "-"; a piece the id lacks reads "...".
std::array<std::string, 3> identityWords(std::string_view id);

enum class RevealPart { label, word1, word2, word3, separators, line, note, foot };
// When each part starts, in ms into the reveal.
double revealStartMs(RevealPart part);
// A part's progress for the reveal's value t: it takes 650 ms from its start.
double revealProgress(double t, RevealPart part);
// How a part shows: its opacity and how far below its place it is drawn.
struct RevealLook {
  double opacity = 1;
  double below = 0;
  double blur = 0;  // a Gaussian sigma; 0 when none is drawn
};
RevealLook revealLook(double t, RevealPart part);
// The sigil (glow, ring and avatar) over the first second.
double sigilProgress(double t);
double sigilAvatarScale(double t);
// A word's blur for its opacity b: none at or below sigma 0.05.
double wordBlur(double b);

}  // namespace velmo::screens

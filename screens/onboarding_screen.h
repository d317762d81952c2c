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
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/notifier.h"
#include "runtime/task.h"
#include "ui/element.h"
#include "ui/text_input.h"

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
// The shimmer: a sweep of light across the word pill, twice on a first visit
// and once when new words land; the band is the accent at 18 %.
inline constexpr double kShimmerMs = 2400;
inline constexpr int kShimmerSweeps = 2;
inline constexpr double kShimmerAlpha = 0.18;
struct ShimmerBand {
  double left = 0, right = 0;
};
// The band at the shimmer's value s over a pill `width` wide: one width long,
// from -width + 3 width s to 3 width s.
ShimmerBand shimmerBand(double s, double width);

// ---- The steps as drawn -----------------------------------------------------------------------------------------

// The walk-through's sizes.
struct OnboardMetrics {
  static constexpr double side = 28;          // the step page's body and foot, from the sides
  static constexpr double bodyBelow = 16;
  static constexpr double footAbove = 4;
  static constexpr double footBelow = 20;
  static constexpr double topWelcome = 20;    // the step page's tops
  static constexpr double topWelcomeCompact = 12;
  static constexpr double topIdentity = 8;
  static constexpr double topOther = 16;
  static constexpr double compactBelow = 720;  // a window less tall than this shows the compact welcome
  static constexpr double deskColumn = 520;
  static constexpr double barHeight = 56;
  static constexpr double barSide = 8;
  static constexpr double segment = 3;
  static constexpr double segmentGap = 4;
  static constexpr double ctaHeight = 52;
  static constexpr double ctaPress = 0.97;
  static constexpr double linkPress = 0.95;
  static constexpr double pathPress = 0.98;
  static constexpr double headline = 30;
  static constexpr double welcomeHeadline = 38;
  static constexpr double welcomeHeadlineCompact = 34;
  static constexpr double orb = 70;
  static constexpr double orbCompact = 58;
  static constexpr double lead = 14;
  static constexpr double label = 10;
  static constexpr double labelTrack = 4;
  static constexpr double counterTrack = 2;
  static constexpr double cta = 15;
  static constexpr double link = 13;
  static constexpr double note = 12.5;
  static constexpr double word = 15;
  static constexpr double wordTrack = 0.4;
  static constexpr double line = 20;
  static constexpr double sigil = 88;
  static constexpr double avatar = 56;
  static constexpr double pillPadX = 18;
  static constexpr double pillPadY = 10;
  static constexpr double cardRadius = 14;
  static constexpr double cardPad = 14;
  static constexpr double badge = 34;
  static constexpr double badgeRadius = 10;
  static constexpr double hairline = 0.5;
  static constexpr double dot = 6;
  static constexpr double arrow = 18;
  static constexpr double gap = 12;
  static constexpr double gapWide = 20;
  static constexpr double gapCompact = 8;
  static constexpr double rise = 14;
  static constexpr int welcomeInMs = 1100;
};

// The route choices: "private" first, then "balanced" (shown as Fast) unless
// the bridge setup skips direct connections and the route is not already
// "balanced". A list of one shows the route step blocked, as information.
std::vector<std::string> onboardingRoutes(bool skipDirect, bool currentBalanced);

// The name step's call to action: its label and whether it claims (else it skips).
struct NameAction {
  std::string label;
  bool claims = false;
  bool skipLink = false;  // the separate "Skip for now →" under it
  bool operator==(const NameAction&) const = default;
};
NameAction nameAction(const std::string& state, bool claiming, const std::string& typed);

// The handle claimer as the name step sees it; the program's claimer serves it.
class OnboardClaimer {
 public:
  virtual ~OnboardClaimer() = default;
  virtual rt::Notifier& changes() = 0;
  virtual void onTyped(const std::string& text) = 0;
  virtual std::string typed() const = 0;
  // "", "shape", "checking", "free", "taken" or an error text.
  virtual const std::string& state() const = 0;
  virtual bool claiming() const = 0;
  virtual bool slow() const = 0;
  // "ok", a refusal, or none when nothing was started.
  virtual rt::Task<std::optional<std::string>> claim() = 0;
  // The toast for a refused claim.
  virtual std::string refusal(const std::string& answer, const std::string& handle) const = 0;
};

// What the walk-through asks of the rest of the program.
struct OnboardingNeighbours {
  bool desk = true;  // the desktop program with its run service: the desktop-run step, "Link to my phone"
  rt::Notifier* changes = nullptr;  // the application state's notices
  std::function<std::string()> identityId;
  std::function<rt::Task<void>()> regenerate;
  // Keeps the identity: stores the avatar face the id selects as the own avatar.
  std::function<rt::Task<void>(std::string id)> keepName;
  std::function<std::optional<std::string>()> myHandle;
  std::function<bool()> claimInFlight;
  std::function<std::unique_ptr<OnboardClaimer>(ui::TextEditingController& field)> claimer;
  std::function<bool()> skipDirect;
  std::function<std::string()> sendMode;
  std::function<rt::Task<void>(std::string mode)> setSendMode;
  // The tray and start-with-the-computer switches; none where they are not there.
  std::function<ui::El()> deskRunSection;
  // Opens the own address page and answers once the user has left it.
  std::function<rt::Task<void>(ui::BuildContext& ctx)> openAddress;
  std::function<void(ui::BuildContext& ctx)> restore;
  std::function<void(ui::BuildContext& ctx)> linkPhone;
  std::function<void(ui::BuildContext& ctx, std::string text)> toast;
};

class OnboardingScreen final : public ui::StatefulElement {
 public:
  struct Props {
    std::shared_ptr<OnboardingNeighbours> n;
    std::function<void()> done;
  };
  explicit OnboardingScreen(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

}  // namespace velmo::screens

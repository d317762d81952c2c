#pragma once
// The root of the screen tree: WremApp (rebuilt on the theme, language and
// navigation revisions), the application frame around the root navigator,
// the gates inside it (app lock, language scope, onboarding gate) and the root
// shell with the home screen. Every decision the gates make lives in the plain
// models below, so that the elements only draw what the models say.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "runtime/notifier.h"
#include "ui/element.h"

namespace velmo::app {

// ---- The splash deadline: one process-wide time, set once ----------------------------------------------------

inline constexpr std::int64_t kSplashMs = 2500;
// The monotonic time until which the start splash stays; none until the first
// onboarding gate made while not booted sets it.
std::optional<std::int64_t>& splashDeadline();
void resetSplashDeadlineForTesting();

// ---- The onboarding gate's decisions ---------------------------------------------------------------------------

enum class GateOutcome { failed, splash, moved, home, onboarding };
const char* gateOutcomeName(GateOutcome o);

struct GateFacts {
  bool bootError = false;
  bool booted = false;
  bool hold = false;
  bool choicePending = false;
  bool movedAway = false;
  bool keptToRead = false;
  bool onboarded = false;
};
// The first rule that applies wins.
GateOutcome gateOutcome(const GateFacts& f);

class GateModel {
 public:
  struct Start {
    bool askBoot = false;
    std::optional<std::int64_t> holdMs;  // how long the splash stays from now
  };
  // At the gate's start (monotonic now).
  Start start(std::int64_t nowMs, bool booted);

  // What one decision shows.
  struct Shown {
    GateOutcome outcome = GateOutcome::splash;
    // The switcher's key of the screen (every outcome but home).
    std::string key;
    // The generation of the onboarding screen's global key (a new one after
    // another screen replaced it).
    int onboardingGeneration = 0;
    // Home only: the onboarding screen fading out over the shell.
    std::optional<int> leaving;
  };
  Shown decide(GateOutcome o);

  bool hold = false;
  int onboardingGeneration = 1;
  std::optional<std::string> shownKey;  // none while the root shell is shown
  std::optional<int> leaving;
};

// ---- The language scope's decisions --------------------------------------------------------------------------

inline constexpr std::int64_t kLanguageFadeMs = 240;
struct LocaleSwitchPlan {
  bool renewNavigator = false;  // the lock is shut: the whole navigator goes
  bool popToFirst = false;      // otherwise the pages go back to the first one
  bool fadeIn = false;          // the content fades in (not under reduced motion)
};
LocaleSwitchPlan localeSwitchPlan(bool lockShut, bool reduceMotion);

// ---- The frame ---------------------------------------------------------------------------------------------------

// The platform's text scale as the screens get it: at least 0.85, at most 2.0;
// no text scale counts as 1.0.
double clampTextScale(std::optional<double> platform);

inline constexpr std::int64_t kGateSwapMs = 440;

// ---- ReadyEdge ---------------------------------------------------------------------------------------------------

// Runs an action each time a readiness test turns from false to true.
class ReadyEdge {
 public:
  ReadyEdge(rt::Notifier& state, std::function<bool()> test, std::function<void()> action);
  ~ReadyEdge();
  ReadyEdge(const ReadyEdge&) = delete;
  ReadyEdge& operator=(const ReadyEdge&) = delete;
  void dispose();
  void _look();
  bool last() const { return last_; }

 private:
  rt::ListenerHandle handle_;
  std::function<bool()> test_;
  std::function<void()> action_;
  bool last_ = false;
};

// ---- The launcher-icon face (its notifiers; the tools set them) ----------------------------------------------

rt::ValueNotifier<std::optional<std::string>>& appFaceNow();
rt::ValueNotifier<std::optional<std::string>>& appFaceLabel();

// ---- Elements -----------------------------------------------------------------------------------------------------

// The root screen.
ui::El wremApp();
// The frame: the text scale clamp, the lock gate's wrap around the root
// navigator, and the navigator whose first page is given.
ui::El wremAppShell(std::optional<std::string> face, std::optional<std::string> label, ui::El firstPage,
                    std::function<ui::El(ui::El)> wrap, ui::GlobalKey navKey);
ui::El localeScope(ui::El child);
ui::El onboardingGate(ui::El child);
ui::El rootShell();

}  // namespace velmo::app

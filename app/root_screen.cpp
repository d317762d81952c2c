#include "app/root_screen.h"

#include <algorithm>

#include "app/appearance.h"
#include "app/boot_failure.h"
#include "app/placeholders.h"
#include "app/root_nav.h"
#include "app/watchdog.h"
#include "controls/fade_over.h"
#include "controls/theme.h"
#include "controls/theme_refresh.h"
#include "l10n/l10n.h"
#include "runtime/clock.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"

namespace velmo::app {

using namespace ui;

// ---- Decisions ----------------------------------------------------------------------------------------------------

std::optional<std::int64_t>& splashDeadline() {
  static std::optional<std::int64_t> d;
  return d;
}
void resetSplashDeadlineForTesting() { splashDeadline().reset(); }

const char* gateOutcomeName(GateOutcome o) {
  switch (o) {
    case GateOutcome::failed: return "failed";
    case GateOutcome::splash: return "splash";
    case GateOutcome::moved: return "moved";
    case GateOutcome::home: return "home";
    case GateOutcome::onboarding: return "onboarding";
  }
  return "splash";
}

GateOutcome gateOutcome(const GateFacts& f) {
  if (f.bootError) return GateOutcome::failed;
  if (!f.booted || f.hold || f.choicePending) return GateOutcome::splash;
  if (f.movedAway && !f.keptToRead) return GateOutcome::moved;
  if (f.onboarded) return GateOutcome::home;
  return GateOutcome::onboarding;
}

GateModel::Start GateModel::start(std::int64_t nowMs, bool booted) {
  Start s;
  auto& deadline = splashDeadline();
  if (!booted) {
    s.askBoot = true;
    if (!deadline) deadline = nowMs + kSplashMs;
  }
  if (deadline && *deadline > nowMs) {
    hold = true;
    s.holdMs = *deadline - nowMs;
  }
  return s;
}

GateModel::Shown GateModel::decide(GateOutcome o) {
  const bool onboardingShown = shownKey && shownKey->rfind("onboarding", 0) == 0;
  Shown out;
  out.outcome = o;
  if (o != GateOutcome::home) {
    if (onboardingShown && o != GateOutcome::onboarding) ++onboardingGeneration;
    out.key = o == GateOutcome::onboarding ? "onboarding" + std::to_string(onboardingGeneration) : gateOutcomeName(o);
    shownKey = out.key;
    leaving.reset();
  } else {
    if (onboardingShown) leaving = onboardingGeneration;
    shownKey.reset();
    out.leaving = leaving;
  }
  out.onboardingGeneration = onboardingGeneration;
  return out;
}

LocaleSwitchPlan localeSwitchPlan(bool lockShut, bool reduceMotion) {
  LocaleSwitchPlan p;
  p.renewNavigator = lockShut;
  p.popToFirst = !lockShut;
  p.fadeIn = !reduceMotion;
  return p;
}

double clampTextScale(std::optional<double> platform) { return std::clamp(platform.value_or(1.0), 0.85, 2.0); }

ReadyEdge::ReadyEdge(rt::Notifier& state, std::function<bool()> test, std::function<void()> action)
    : test_(std::move(test)), action_(std::move(action)) {
  last_ = test_();
  handle_ = rt::listen(state, [this] { _look(); });
}
ReadyEdge::~ReadyEdge() { dispose(); }
void ReadyEdge::dispose() { handle_.reset(); }
void ReadyEdge::_look() {
  const bool now = test_();
  if (now && !last_) action_();
  last_ = now;
}

rt::ValueNotifier<std::optional<std::string>>& appFaceNow() {
  static auto* n = new rt::ValueNotifier<std::optional<std::string>>();
  return *n;
}
rt::ValueNotifier<std::optional<std::string>>& appFaceLabel() {
  static auto* n = new rt::ValueNotifier<std::optional<std::string>>();
  return *n;
}

namespace {

// A subtree that is replaced whole (a new key) sits in a stack of its own, so
// that its render object always has a render parent to join.
El swapHost(El child) {
  return make<Stack>({Alignment::topStart, StackFit::expand, false, std::nullopt, {std::move(child)}});
}

// ---- Root shell ----------------------------------------------------------------------------------------------------

class RootShellElement final : public StatefulElement {
 public:
  std::unique_ptr<StateBase> createState() const override;
};

class RootShellState final : public State<RootShellElement> {
 public:
  void initState() override { handle_ = rt::listen(appState(), [this] { setState(); }); }
  void dispose() override { handle_.reset(); }
  El build(BuildContext&) override {
    auto& app = appState();
    const AppPorts& s = ports();
    HomeFacts f;
    f.sessionId = servingId();
    f.contacts = app.contacts;
    f.groups.reserve(app.groups.size());
    for (const auto& g : app.groups) f.groups.push_back(summaryOf(g));
    f.requests = app.requestCount;
    f.expiredRoom = app.endedRoomName;
    f.devRow = app.devRow;
    if (app.devMode) f.supportCount = app.supportWaiting;
    return swapHost(keyed(Key::of(s.containers->sessionRevision()), s.screens->homeScreen(f)));
  }

 private:
  rt::ListenerHandle handle_;
};
std::unique_ptr<StateBase> RootShellElement::createState() const { return std::make_unique<RootShellState>(); }

// ---- Onboarding gate -----------------------------------------------------------------------------------------------

class GateElement final : public StatefulElement {
 public:
  explicit GateElement(El child) : child_(std::move(child)) {}
  El child_;
  std::unique_ptr<StateBase> createState() const override;
};

class GateState final : public State<GateElement> {
 public:
  void initState() override {
    auto& app = appState();
    const auto start = model_.start(rt::appClock().monoMs(), app.booted);
    if (start.askBoot) rt::detach(app.bootWhenWanted(), "boot");
    if (start.holdMs) {
      holdTimer_ = rt::Timer::once(*start.holdMs, [this] {
        if (!mounted()) return;
        setState([this] { model_.hold = false; });
      });
    }
    handle_ = rt::listen(app, [this] { setState(); });
  }
  void dispose() override {
    handle_.reset();
    holdTimer_.cancel();
  }
  El build(BuildContext&) override {
    auto& app = appState();
    const AppPorts& s = ports();
    GateFacts f;
    f.bootError = app.bootError.has_value();
    f.booted = app.booted;
    f.hold = model_.hold;
    f.choicePending = app.bridgeChoicePending;
    f.movedAway = s.containers->movedAway();
    f.keptToRead = app.movedKeptToRead;
    f.onboarded = app.onboarded;
    const GateModel::Shown shown = model_.decide(gateOutcome(f));
    if (shown.outcome == GateOutcome::home) {
      El over;
      if (shown.leaving) over = keyed(Key(keyOf(*shown.leaving)), onboarding());
      return swapHost(make<controls::FadeOver>({element().child_, over}));
    }
    El screen;
    switch (shown.outcome) {
      case GateOutcome::failed: screen = failed(app); break;
      case GateOutcome::splash:
        screen = s.screens->splashScreen(SplashFacts{app.bootLine, app.bridgeChoicePending});
        break;
      case GateOutcome::moved:
        screen = s.screens->movedScreen();
        break;
      default: screen = onboarding(); break;
    }
    Key key = shown.outcome == GateOutcome::onboarding ? Key(keyOf(shown.onboardingGeneration)) : Key(shown.key);
    AnimatedSwitcher::Props p;
    p.child = keyed(std::move(key), screen);
    p.duration = Duration(double(kGateSwapMs));
    p.switchInCurve = interval(0.35, 1.0, curves::easeOutCubic);
    p.switchOutCurve = interval(0.65, 1.0, curves::easeIn);
    p.layoutBuilder = [](El current, const std::vector<El>& previous) {
      std::vector<El> kids(previous.begin(), previous.end());
      if (current) kids.push_back(current);
      return make<Stack>({Alignment::topStart, StackFit::expand, false, std::nullopt, std::move(kids)});
    };
    return swapHost(make<AnimatedSwitcher>(std::move(p)));
  }

 private:
  const GlobalKey& keyOf(int generation) {
    if (generation != keyGen_) {
      onbKey_ = GlobalKey("onboarding");
      keyGen_ = generation;
    }
    return onbKey_;
  }
  El onboarding() {
    return ports().screens->onboardingScreen(
        [] { rt::detach(ports().basics->markOnboardingComplete(), "onboarding done"); });
  }
  El failed(AppState& app) {
    BootFailedActions a;
    a.retry = [this] {
      setState([this] { model_.hold = false; });
      rt::detach(appState().retryBoot(), "retry boot");
    };
    if (app.bootStuck) a.reopen = [] { rt::detach(reopenApp(), "reopen"); };
    a.restore = [] {
      if (auto* nav = rootNavigator()) rt::detach(nav->push(ports().screens->restoreScreen()), "restore");
    };
    a.startFresh = [] { return ports().containers->wipeWrem(); };
    return make<BootFailedScreen>({*app.bootError, std::move(a)});
  }

  GateModel model_;
  rt::Timer holdTimer_;
  rt::ListenerHandle handle_;
  GlobalKey onbKey_{"onboarding"};
  int keyGen_ = 1;
};
std::unique_ptr<StateBase> GateElement::createState() const { return std::make_unique<GateState>(); }

// ---- Language scope ------------------------------------------------------------------------------------------------

class LocaleScopeElement final : public StatefulElement {
 public:
  explicit LocaleScopeElement(El child) : child_(std::move(child)) {}
  El child_;
  std::unique_ptr<StateBase> createState() const override;
};

class LocaleScopeState final : public State<LocaleScopeElement> {
 public:
  void initState() override {
    fade_ = AnimationController::create(vsync(), {1.0, Duration(double(kLanguageFadeMs))});
    shown_ = curved(fade_, curves::easeOutCubic);
    handle_ = rt::listen(loc::localeRevision(), [this] { _switched(); });
  }
  void dispose() override {
    handle_.reset();
    fade_->dispose();
  }
  El build(BuildContext&) override {
    Container::Props p;
    p.color = controls::WremColors::surface();
    p.child = make<FadeTransition>({shown_, swapHost(keyed(Key::of(loc::localeRevision().value()), element().child_))});
    return make<Container>(std::move(p));
  }

 private:
  void _switched() {
    const auto plan = localeSwitchPlan(ports().lock->lockShut(), screenInfoOf(context()).disableAnimations);
    if (plan.renewNavigator) {
      renewRootNavigator();
    } else if (auto* nav = rootNavigator()) {
      nav->popToFirst();
    }
    setState();
    if (plan.fadeIn) rt::detach(fade_->forward(0.0), "language fade");
    rt::detach(ports().drafts->languageChanged(), "language changed");
  }
  Controller fade_;
  Anim shown_;
  rt::ListenerHandle handle_;
};
std::unique_ptr<StateBase> LocaleScopeElement::createState() const { return std::make_unique<LocaleScopeState>(); }

// ---- WremApp ---------------------------------------------------------------------------------------------------------

class WremAppElement final : public StatefulElement {
 public:
  std::unique_ptr<StateBase> createState() const override;
};

class WremAppState final : public State<WremAppElement> {
 public:
  void initState() override {
    theme_ = rt::listen(themeRevision(), [this] { setState(); });
    locale_ = rt::listen(loc::localeRevision(), [this] { setState(); });
    nav_ = rt::listen(navRevision(), [this] { setState(); });
  }
  void dispose() override {
    theme_.reset();
    locale_.reset();
    nav_.reset();
  }
  El build(BuildContext&) override {
    ListenableBuilder::Props faced;
    faced.listenables = {&appFaceNow(), &appFaceLabel()};
    faced.builder = [](BuildContext&, const El&) {
      El scope = localeScope(onboardingGate(rootShell()));
      return wremAppShell(
          appFaceNow().value(), appFaceLabel().value(), scope,
          [](El nav) { return ports().lock->lockGate(std::move(nav)); }, _rootNavKey());
    };
    // Every element below rebuilds on a theme change, also those whose own
    // inputs stay the same (they read the palette while they build).
    return controls::themeRefresh(themeRevision(), make<ListenableBuilder>(std::move(faced)));
  }

 private:
  rt::ListenerHandle theme_, locale_, nav_;
};
std::unique_ptr<StateBase> WremAppElement::createState() const { return std::make_unique<WremAppState>(); }

}  // namespace

El wremApp() { return create<WremAppElement>(); }

El wremAppShell(std::optional<std::string>, std::optional<std::string>, El firstPage, std::function<El(El)> wrap,
                GlobalKey navKey) {
  El navigator = swapHost(make<RootNavigator>(Key(navKey), {std::move(firstPage)}));
  return builder([navigator, wrap](BuildContext& ctx) {
    ScreenInfo info = screenInfoOf(ctx);
    info.textScaleFactor = clampTextScale(info.textScaleFactor);
    El inner = wrap ? wrap(navigator) : navigator;
    return controls::wremThemed(controls::buildWremTheme(),
                                screenScope(info, inner ? inner : sizedBox(std::nullopt, std::nullopt)));
  });
}

El localeScope(El child) { return create<LocaleScopeElement>(std::move(child)); }
El onboardingGate(El child) { return create<GateElement>(std::move(child)); }
El rootShell() { return create<RootShellElement>(); }

}  // namespace velmo::app

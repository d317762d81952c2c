// The root screen's gates: their decisions as plain models, and the screens
// they show, drawn headless on the virtual clock.
#include "app/placeholders.h"
#include "app/root_nav.h"
#include "controls/theme_colors.h"
#include "core_fixture.h"
#include "l10n/l10n.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"

namespace coretest {

using ui::El;

// ---- Models --------------------------------------------------------------------------------------------------------

TEST(GateOutcome, TheFirstRuleThatAppliesWins) {
  struct Case {
    GateFacts f;
    GateOutcome o;
  };
  auto facts = [](auto change) {
    GateFacts f;
    f.booted = true;
    f.onboarded = true;
    change(f);
    return f;
  };
  const std::vector<Case> cases = {
      {facts([](GateFacts&) {}), GateOutcome::home},
      {facts([](GateFacts& f) { f.bootError = true; }), GateOutcome::failed},  // even though booted
      {facts([](GateFacts& f) { f.booted = false; }), GateOutcome::splash},
      {facts([](GateFacts& f) { f.hold = true; }), GateOutcome::splash},
      {facts([](GateFacts& f) { f.choicePending = true; }), GateOutcome::splash},
      {facts([](GateFacts& f) { f.movedAway = true; }), GateOutcome::moved},  // even though onboarded
      {facts([](GateFacts& f) {
         f.movedAway = true;
         f.keptToRead = true;
       }),
       GateOutcome::home},
      {facts([](GateFacts& f) { f.onboarded = false; }), GateOutcome::onboarding},
      {facts([](GateFacts& f) {
         f.bootError = true;
         f.hold = true;
         f.movedAway = true;
       }),
       GateOutcome::failed},
  };
  for (const auto& c : cases) EXPECT_EQ(gateOutcome(c.f), c.o) << gateOutcomeName(c.o);
}

TEST(SplashDeadline, SharedByEveryGateOfTheProcess) {
  resetSplashDeadlineForTesting();
  GateModel first;
  auto s1 = first.start(10'000, false);
  EXPECT_TRUE(s1.askBoot);
  EXPECT_EQ(s1.holdMs, std::optional<std::int64_t>(2500));
  GateModel second;  // made 1 s later (a language change)
  auto s2 = second.start(11'000, true);
  EXPECT_FALSE(s2.askBoot);
  EXPECT_EQ(s2.holdMs, std::optional<std::int64_t>(1500));
  EXPECT_TRUE(second.hold);
  GateModel late;
  auto s3 = late.start(12'600, false);
  EXPECT_FALSE(s3.holdMs);
  EXPECT_FALSE(late.hold);
  EXPECT_EQ(splashDeadline(), std::optional<std::int64_t>(12'500));  // never moved
  resetSplashDeadlineForTesting();
}

TEST(GateModelSwaps, TheOnboardingKeyIsRenewedOnlyAfterAnotherScreenTookItsPlace) {
  GateModel m;
  auto a = m.decide(GateOutcome::onboarding);
  auto b = m.decide(GateOutcome::onboarding);
  EXPECT_EQ(a.onboardingGeneration, b.onboardingGeneration);  // rebuilds keep its state
  m.decide(GateOutcome::failed);
  auto c = m.decide(GateOutcome::onboarding);
  EXPECT_EQ(c.onboardingGeneration, a.onboardingGeneration + 1);

  // Finishing onboarding: the screen fades out over home and stays the same
  // leaving one across rebuilds.
  auto home = m.decide(GateOutcome::home);
  EXPECT_EQ(home.leaving, std::optional<int>(c.onboardingGeneration));
  EXPECT_EQ(m.decide(GateOutcome::home).leaving, home.leaving);
  EXPECT_FALSE(m.decide(GateOutcome::splash).leaving);
  EXPECT_FALSE(m.decide(GateOutcome::home).leaving);  // the splash was no onboarding
}

TEST(LocaleSwitch, LockedRenewsOtherwisePops) {
  auto locked = localeSwitchPlan(true, false);
  EXPECT_TRUE(locked.renewNavigator);
  EXPECT_FALSE(locked.popToFirst);
  EXPECT_TRUE(locked.fadeIn);
  auto open = localeSwitchPlan(false, true);
  EXPECT_FALSE(open.renewNavigator);
  EXPECT_TRUE(open.popToFirst);
  EXPECT_FALSE(open.fadeIn);
}

TEST(TextScale, ClampedToTheRangeTheScreensAreMadeFor) {
  EXPECT_EQ(clampTextScale(3.0), 2.0);
  EXPECT_EQ(clampTextScale(0.5), 0.85);
  EXPECT_EQ(clampTextScale(1.3), 1.3);
  EXPECT_EQ(clampTextScale(std::nullopt), 1.0);
}

TEST(ReadyEdgeTest, RunsOnlyOnARise) {
  rt::Notifier n;
  bool ready = true;
  int runs = 0;
  ReadyEdge edge(n, [&] { return ready; }, [&] { ++runs; });
  n.notifyListeners();
  EXPECT_EQ(runs, 0);  // made while true: waits for a fall first
  ready = false;
  n.notifyListeners();
  ready = true;
  n.notifyListeners();
  n.notifyListeners();
  EXPECT_EQ(runs, 1);
  ready = false;
  n.notifyListeners();
  ready = true;
  n.notifyListeners();
  EXPECT_EQ(runs, 2);
  edge.dispose();
  ready = false;
  n.notifyListeners();
  ready = true;
  n.notifyListeners();
  EXPECT_EQ(runs, 2);
}

// ---- Screens ------------------------------------------------------------------------------------------------------

// A page whose state counts its lives.
struct Lives {
  int made = 0;
  int gone = 0;
  bool alive() const { return made > gone; }
};

class ProbePage final : public ui::StatefulElement {
 public:
  ProbePage(std::string label, Lives* lives) : label_(std::move(label)), lives_(lives) {}
  std::string label_;
  Lives* lives_;
  std::unique_ptr<ui::StateBase> createState() const override {
    class S : public ui::State<ProbePage> {
     public:
      void initState() override { element().lives_->made++; }
      void dispose() override { element().lives_->gone++; }
      El build(ui::BuildContext&) override { return placeholderPage(element().label_, ""); }
    };
    return std::make_unique<S>();
  }
};

class GateScreenTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    auto& s = fakes();
    s.splashScreen = [](const SplashFacts&) { return placeholderPage("SPLASH", ""); };
    s.homeScreen = [](const HomeFacts&) { return placeholderPage("HOME", ""); };
    s.movedScreen = [] { return placeholderPage("MOVED", ""); };
    s.onboardingScreen = [this](std::function<void()>) { return ui::create<ProbePage>("ONBOARDING", &onboarding); };
    s.languageChanged = [this] {
      note("languageChanged");
      return rt::ready();
    };
    host = std::make_unique<ui::HeadlessHost>(ui::Size{400, 700});
  }
  void TearDown() override {
    host.reset();
    CoreTest::TearDown();
  }
  bool shows(const std::string& label) { return host->rectOfLabel(label).has_value(); }
  void run(double ms) { host->advance(ms); }

  Lives onboarding;
  std::unique_ptr<ui::HeadlessHost> host;
};

TEST_F(GateScreenTest, AQuickBootStillShowsTheSplashForItsTime) {
  storeOnboarded();
  host->setRoot(wremApp());
  run(400);  // the boot is done by now
  EXPECT_TRUE(app->booted);
  EXPECT_TRUE(shows("SPLASH"));
  run(2000);
  EXPECT_TRUE(shows("SPLASH"));
  EXPECT_FALSE(shows("HOME"));
  run(700);
  EXPECT_TRUE(shows("HOME"));
  EXPECT_FALSE(shows("SPLASH"));
}

TEST_F(GateScreenTest, AFailureShowsTheFailureScreenEvenWhenBooted) {
  app->booted = true;
  app->onboarded = true;
  host->setRoot(wremApp());
  run(3000);
  EXPECT_TRUE(shows("HOME"));
  app->bootError = "disk I/O error";
  app->notifyListeners();
  run(600);
  EXPECT_TRUE(shows("Velmo could not start"));
  EXPECT_TRUE(shows("disk I/O error"));
  EXPECT_FALSE(shows("HOME"));
}

TEST_F(GateScreenTest, FinishingOnboardingFadesTheScreenOutOverHome) {
  app->booted = true;
  host->setRoot(wremApp());
  run(3000);
  EXPECT_TRUE(shows("ONBOARDING"));
  EXPECT_EQ(onboarding.made, 1);
  app->onboarded = true;
  app->notifyListeners();
  run(100);
  EXPECT_TRUE(shows("HOME"));
  EXPECT_TRUE(onboarding.alive());   // still fading, the same screen
  EXPECT_EQ(onboarding.made, 1);
  run(400);
  EXPECT_FALSE(onboarding.alive());
}

TEST_F(GateScreenTest, UnderReducedMotionOnboardingGoesAtOnce) {
  host->view().setMotionStillOverride(true);
  app->booted = true;
  host->setRoot(wremApp());
  run(3000);
  EXPECT_TRUE(onboarding.alive());
  app->onboarded = true;
  app->notifyListeners();
  run(16);
  EXPECT_TRUE(shows("HOME"));
  EXPECT_FALSE(onboarding.alive());
}

TEST_F(GateScreenTest, TheMovedScreenComesFirstUntilTheUserKeepsReading) {
  bool moved = true;
  fakes().movedAway = [&] { return moved; };
  app->booted = true;
  app->onboarded = true;
  host->setRoot(wremApp());
  run(3000);
  EXPECT_TRUE(shows("MOVED"));
  app->movedKeptToRead = true;
  app->notifyListeners();
  run(600);
  EXPECT_TRUE(shows("HOME"));
}

TEST_F(GateScreenTest, ALanguageChangeWhileLockedRenewsTheNavigator) {
  bool shut = true;
  fakes().lockShut = [&] { return shut; };
  app->booted = true;
  app->onboarded = true;
  host->setRoot(wremApp());
  run(3000);
  const int nav = navRevision().value();
  loc::raiseLocaleRevision();
  run(300);
  EXPECT_EQ(navRevision().value(), nav + 1);
  EXPECT_TRUE(saw("languageChanged"));
  EXPECT_TRUE(shows("HOME"));
}

TEST_F(GateScreenTest, ALanguageChangeWhileOpenPopsToTheFirstPageAndFadesIn) {
  app->booted = true;
  app->onboarded = true;
  // A home that stands out from the scope's ground, so that its fade shows.
  fakes().homeScreen = [](const HomeFacts&) {
    return ui::semanticsLabel("HOME", ui::coloredBox(controls::WremColors::amber()));
  };
  host->setRoot(wremApp());
  run(3000);
  ASSERT_TRUE(rootNavigator());
  rt::detach(rootNavigator()->push(placeholderPage("PUSHED", "")), "push");
  run(300);  // the standard route's 280 ms entrance
  EXPECT_TRUE(shows("PUSHED"));
  const ui::Color home = controls::WremColors::amber(), surface = controls::WremColors::surface();
  EXPECT_EQ(host->pixel(3, 3), plainColors().background);  // the pushed page
  const int nav = navRevision().value();
  loc::raiseLocaleRevision();
  run(16);
  EXPECT_EQ(navRevision().value(), nav);
  EXPECT_EQ(rootNavigator()->depth(), 1u);
  EXPECT_FALSE(shows("PUSHED"));
  // The content starts transparent over the surface and is whole after 240 ms.
  EXPECT_NE(host->pixel(3, 3), home);
  EXPECT_NE(host->pixel(3, 3), surface);
  EXPECT_NE(host->pixel(3, 3), ui::Color(0));
  run(260);
  EXPECT_EQ(host->pixel(3, 3), home);
}

TEST_F(GateScreenTest, AThemeChangeRepaintsTheShownScreenInOneFrame) {
  app->booted = true;
  app->onboarded = true;
  host->setRoot(wremApp());
  run(3000);
  ASSERT_TRUE(shows("HOME"));
  EXPECT_EQ(host->pixel(3, 3), controls::darkPalette().surface);
  ports().palette->setLight(true);
  raiseThemeRevision();
  ASSERT_TRUE(host->frameRequested());
  host->pump();
  EXPECT_EQ(host->pixel(3, 3), controls::lightPalette().surface);
  EXPECT_TRUE(shows("HOME"));
}

TEST_F(GateScreenTest, TheFrameClampsTheTextScale) {
  double seen = 0;
  El probe = ui::builder([&](ui::BuildContext& ctx) {
    seen = ui::screenInfoOf(ctx).textScaleFactor;
    return ui::sizedBox(10, 10);
  });
  ui::DesktopSettings big;
  big.textScale = 3.0;
  host->view().setSettings(big);
  host->setRoot(wremAppShell(std::nullopt, std::nullopt, probe, nullptr, ui::GlobalKey("nav")));
  host->frame();
  EXPECT_EQ(seen, 2.0);
  ui::DesktopSettings small;
  small.textScale = 0.5;
  host->view().setSettings(small);
  host->frame();
  EXPECT_EQ(seen, 0.85);
}

}  // namespace coretest

// Chat atmospheres: names, labels, accents and moods per palette, the bubble
// mix under a scope, the wash clock on the virtual clock (in front, drifting,
// motion on; paced at 30 or 20 frames a second; stopping when hidden), the
// painters' geometry and repeatability, and the backdrop's choice of layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "controls/atmo_painters.h"
#include "controls/atmo_wash.h"
#include "controls/atmosphere.h"
#include "controls/chat_backdrop.h"
#include "controls/motion_theme.h"
#include "runtime/clock.h"
#include "runtime/task.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

// The palette and accent for one test.
struct AtmoTheme {
  AtmoTheme(bool light, WremAccent accent = WremAccent::yellow) {
    WremColors::setLight(light);
    WremColors::setAccent(accent);
  }
  ~AtmoTheme() {
    WremColors::resetForTesting();
    appFront().resetForTesting();
  }
};

// A wash of one atmosphere filling a 320 × 480 window, its state behind a key.
struct WashRig {
  explicit WashRig(Atmo a, bool still = false) {
    host.view().setMotionStillOverride(still);
    show(a);
  }
  void show(Atmo a) {
    host.setRoot(make<AtmosphereWash>(Key(key), {.atmo = a}));
    host.pump();
  }
  AtmosphereWashState& state() { return *key.currentState<AtmosphereWashState>(); }
  rt::ScopedVirtualClock clock;
  GlobalKey key;
  HeadlessHost host{{320, 480}};
};

// Counts the phase's changes.
struct PhaseSteps {
  explicit PhaseSteps(AtmosphereWashState& s) : h(rt::listen(s.phaseNotifier(), [this] { ++n; })) {}
  int n = 0;
  rt::ListenerHandle h;
};

bool near(double a, double b, double eps = 1e-9) { return std::abs(a - b) < eps; }

}  // namespace

// ---- Names, labels, accents, moods ---------------------------------------------------------------------------

TEST(Atmospheres, NamesReadExactlyAndEveryStoredNameGivesItsValue) {
  struct Case {
    const char* name;
    Atmo want;
  };
  const Case cases[] = {{"Ember", Atmo::none}, {"", Atmo::none},   {"none", Atmo::none},  {"ember ", Atmo::none},
                        {"LATENIGHT", Atmo::none}, {"late_night", Atmo::none}, {"image:wallpapers/a.jpg", Atmo::none}};
  for (const Case& c : cases) EXPECT_EQ(atmoFromName(c.name), c.want) << '"' << c.name << '"';
  const char* stored[] = {"none", "ember", "dusk", "moss",      "rose",          "dots", "grid",
                          "waves", "rain", "lateNight", "warmAfternoon", "snow", "desert", "paper"};
  for (std::size_t i = 0; i < kAtmoCount; ++i) {
    EXPECT_EQ(static_cast<std::size_t>(kAtmos[i]), i) << "the order is the stored index";
    EXPECT_EQ(atmoName(kAtmos[i]), stored[i]);
    EXPECT_EQ(atmoFromName(stored[i]), kAtmos[i]) << stored[i];
  }
}

TEST(Atmospheres, LabelsKindsAndAccents) {
  AtmoTheme theme(false);
  EXPECT_EQ(atmoLabel(Atmo::lateNight), "Late night");
  EXPECT_EQ(atmoLabel(Atmo::warmAfternoon), "Warm afternoon");
  EXPECT_EQ(atmoLabel(Atmo::none), "None");
  int tints = 0, patterns = 0, moods = 0;
  for (Atmo a : kAtmos) {
    tints += atmoIsTint(a);
    patterns += atmoIsPattern(a);
    moods += atmoIsMood(a);
    EXPECT_LE(int(atmoIsTint(a)) + int(atmoIsPattern(a)) + int(atmoIsMood(a)), 1) << atmoName(a);
  }
  EXPECT_EQ(tints, 4);
  EXPECT_EQ(patterns, 3);
  EXPECT_EQ(moods, 6);
  EXPECT_FALSE(atmoIsMood(Atmo::ember));
  EXPECT_EQ(atmoAccent(Atmo::none), WremColors::surface());
  EXPECT_EQ(atmoAccent(Atmo::dusk), WremColors::violet());
  EXPECT_EQ(atmoAccent(Atmo::moss), WremColors::green());
  EXPECT_EQ(atmoAccent(Atmo::rose), WremColors::rose());
  EXPECT_EQ(atmoAccent(Atmo::grid), WremColors::text2());
  EXPECT_EQ(atmoAccent(Atmo::rain), Color(0xFF2E3B4A));
  // Ember follows the chosen accent, on either palette.
  for (bool light : {false, true}) {
    for (WremAccent a : kAccents) {
      AtmoTheme t(light, a);
      EXPECT_EQ(atmoAccent(Atmo::ember), accentTones(a, light).accent) << accentName(a);
    }
  }
}

TEST(Atmospheres, TheMoodTableOfEachPalette) {
  struct Row {
    Atmo atmo;
    std::uint32_t tone;
    AtmoDrift drift;
    double light[3], dark[3];  // wash, bubble mix, veil
  };
  const Row rows[] = {
      {Atmo::rain, 0xFF2E3B4A, AtmoDrift::rain, {0.12, 0.04, 0}, {0.52, 0.27, 0.12}},
      {Atmo::lateNight, 0xFF1D1B33, AtmoDrift::none, {0.10, 0.04, 0}, {0.68, 0.45, 0.30}},
      {Atmo::warmAfternoon, 0xFF6B4416, AtmoDrift::glow, {0.12, 0.05, 0}, {0.26, 0.05, 0}},
      {Atmo::snow, 0xFF9FB3C8, AtmoDrift::snow, {0.10, 0.16, 0}, {0.10, 0, 0}},
      {Atmo::desert, 0xFF9A7040, AtmoDrift::none, {0.18, 0.08, 0}, {0.20, 0, 0}},
      {Atmo::paper, 0xFFE9DEC6, AtmoDrift::none, {0.07, 0.12, 0}, {0.07, 0, 0}},
  };
  for (bool light : {false, true}) {
    AtmoTheme theme(light);
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(atmoName(r.atmo)) + (light ? " light" : " dark"));
      const AtmoMood* m = moodOf(r.atmo);
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(m, moodOn(r.atmo, light));
      const double* want = light ? r.light : r.dark;
      EXPECT_EQ(m->tone, Color(r.tone));
      EXPECT_EQ(m->drift, r.drift);
      EXPECT_DOUBLE_EQ(m->wash, want[0]);
      EXPECT_DOUBLE_EQ(m->bubbleMix, want[1]);
      EXPECT_DOUBLE_EQ(m->veil, want[2]);
    }
    for (Atmo a : {Atmo::none, Atmo::ember, Atmo::dusk, Atmo::moss, Atmo::rose, Atmo::dots, Atmo::grid, Atmo::waves}) {
      EXPECT_EQ(moodOf(a), nullptr) << atmoName(a);
      EXPECT_EQ(driftOf(a), AtmoDrift::none);
    }
  }
}

TEST(Atmospheres, BubblesMixTowardsAMoodOnlyUnderAMoodScope) {
  for (bool light : {false, true}) {
    AtmoTheme theme(light);
    const Color base = WremColors::bubbleIn();
    struct Case {
      std::optional<Atmo> scope;
      std::optional<Color> given;
      Color want;
    };
    const AtmoMood& snow = *moodOf(Atmo::snow);
    const Color custom(0xFF406080);
    const Case cases[] = {
        {std::nullopt, std::nullopt, base},
        {Atmo::dusk, std::nullopt, base},
        {Atmo::grid, custom, custom},
        {Atmo::none, std::nullopt, base},
        {Atmo::snow, std::nullopt, lerp(base, snow.tone, snow.bubbleMix)},
        {Atmo::snow, custom, lerp(custom, snow.tone, snow.bubbleMix)},
    };
    for (const Case& c : cases) {
      Color got;
      El probe = builder([&](BuildContext& ctx) {
        got = atmoBubbleIn(ctx, c.given);
        return shrink();
      });
      rt::ScopedVirtualClock clock;
      HeadlessHost host({10, 10});
      host.setRoot(c.scope ? atmoScope(*c.scope, probe) : probe);
      host.pump();
      EXPECT_EQ(got, c.want) << (c.scope ? atmoName(*c.scope) : "no scope") << (light ? " light" : " dark");
    }
    if (light) {
      EXPECT_NE(lerp(base, snow.tone, snow.bubbleMix), base) << "the light snow mood moves bubbles";
    }
  }
}

TEST(Atmospheres, TheScopeTellsItsDependantsOnlyOfAnotherAtmosphere) {
  AtmoTheme theme(false);
  rt::ScopedVirtualClock clock;
  HeadlessHost host({10, 10});
  int builds = 0;
  // The probe is made once, so only the scope's notice rebuilds it.
  El probe = builder([&](BuildContext& ctx) {
    ++builds;
    (void)AtmoScope::of(ctx);
    return shrink();
  });
  host.setRoot(atmoScope(Atmo::rain, probe));
  host.pump();
  ASSERT_EQ(builds, 1);
  host.setRoot(atmoScope(Atmo::rain, probe));
  host.pump();
  EXPECT_EQ(builds, 1) << "the same atmosphere again";
  host.setRoot(atmoScope(Atmo::snow, probe));
  host.pump();
  EXPECT_EQ(builds, 2);
}

// ---- The wash clock ------------------------------------------------------------------------------------------

TEST(WashClock, RunsOnlyInFrontWithADriftAndMotionOn) {
  AtmoTheme theme(false);
  struct Case {
    Atmo atmo;
    bool still;
    std::optional<bool> front;
    bool runs;
  };
  const Case cases[] = {
      {Atmo::rain, false, std::nullopt, true}, {Atmo::rain, false, true, true},
      {Atmo::rain, false, false, false},       {Atmo::rain, true, true, false},
      {Atmo::snow, false, true, true},         {Atmo::warmAfternoon, false, true, true},
      {Atmo::desert, false, true, false},      {Atmo::lateNight, false, true, false},
      {Atmo::paper, false, true, false},       {Atmo::ember, false, true, false},
      {Atmo::dots, false, true, false},        {Atmo::none, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(atmoName(c.atmo)) + (c.still ? " still" : "") +
                 (c.front ? (*c.front ? " front" : " behind") : " unknown"));
    appFront().resetForTesting();
    if (c.front) appFront().set(*c.front);
    WashRig rig(c.atmo, c.still);
    EXPECT_EQ(rig.state().runs(), c.runs);
    EXPECT_EQ(rig.state().ticking(), c.runs) << "the ticker waits for a frame exactly when the clock runs";
    PhaseSteps steps(rig.state());
    rig.host.advance(1000);
    EXPECT_EQ(steps.n > 0, c.runs);
    if (!c.runs) {
      EXPECT_EQ(rig.state().phase(), 0.0);
      EXPECT_FALSE(rig.state().pausing());
    }
  }
}

TEST(WashClock, PacesRainAt30AndSnowAndGlowAt20FramesASecond) {
  AtmoTheme theme(false);
  EXPECT_EQ(driftPauseMs(AtmoDrift::rain), 25);  // 25,333 µs on a millisecond clock
  EXPECT_EQ(driftPauseMs(AtmoDrift::snow), 42);
  EXPECT_EQ(driftPauseMs(AtmoDrift::glow), 42);
  struct Case {
    Atmo atmo;
    int low, high;  // steps in 2 s of display frames 16 ms apart
  };
  for (const Case& c : {Case{Atmo::rain, 56, 64}, Case{Atmo::snow, 38, 43}, Case{Atmo::warmAfternoon, 38, 43}}) {
    SCOPED_TRACE(atmoName(c.atmo));
    WashRig rig(c.atmo);
    PhaseSteps steps(rig.state());
    const int framesBefore = rig.host.view().framesRun();
    rig.host.advance(2000);
    EXPECT_GE(steps.n, c.low);
    EXPECT_LE(steps.n, c.high);
    EXPECT_LE(rig.host.view().framesRun() - framesBefore, c.high + 2) << "frames are asked for only at the paced rate";
    // Each frame added a sixtieth of the seconds that passed.
    EXPECT_NEAR(rig.state().phase(), 2.0 / 60, 0.05 / 60);
  }
}

TEST(WashClock, StepsAddASixtiethOfAtMostATenthOfASecond) {
  AtmoTheme theme(false);
  WashRig rig(Atmo::rain);
  AtmosphereWashState& s = rig.state();
  rig.host.advance(100);
  const double first = s.phase();
  EXPECT_GT(first, 0);
  EXPECT_LE(first, 0.1 / 60 + 1e-12);
  // Hidden for a minute, then in front again: the first step adds at most 0.1 s.
  appFront().set(false);
  EXPECT_FALSE(s.ticking());
  EXPECT_FALSE(s.pausing());
  rig.host.advance(60'000);
  EXPECT_EQ(s.phase(), first) << "nothing moves while hidden";
  PhaseSteps steps(s);
  appFront().set(true);
  EXPECT_TRUE(s.ticking());
  rig.host.advance(16);
  ASSERT_EQ(steps.n, 1);
  EXPECT_TRUE(near(s.phase(), first + 0.1 / 60)) << s.phase() - first;
  // Frames 32 ms apart add 0.032 / 60 each.
  const double before = s.phase();
  rig.host.advance(32);
  EXPECT_TRUE(near(s.phase(), before + 0.032 / 60, 1e-12)) << (s.phase() - before) * 60;
}

TEST(WashClock, ThePhaseWrapsAtOneCycle) {
  AtmoTheme theme(false);
  WashRig rig(Atmo::rain);
  // 61 s of running time: one whole cycle and a second.
  rig.host.advance(61'000);
  EXPECT_GT(rig.state().phase(), 0.0);
  EXPECT_LT(rig.state().phase(), 1.5 / 60);
}

TEST(WashClock, StopsWhenHiddenResumesInFrontAndReducedMotionHoldsItStill) {
  AtmoTheme theme(false);
  WashRig rig(Atmo::snow);
  rig.host.advance(500);
  EXPECT_TRUE(rig.state().runs());
  appFront().set(false);
  const double held = rig.state().phase();
  const int frames = rig.host.view().framesRun();
  rig.host.advance(2000);
  EXPECT_EQ(rig.state().phase(), held);
  EXPECT_EQ(rig.host.view().framesRun(), frames) << "no frame is asked for while hidden";
  appFront().set(true);
  rig.host.advance(500);
  EXPECT_GT(rig.state().phase(), held);
  // Reduced motion: the wash stays drawn, unmoving.
  rig.host.view().setMotionStillOverride(true);
  rig.host.pump();
  EXPECT_TRUE(rig.state().still());
  EXPECT_FALSE(rig.state().ticking());
  const double still = rig.state().phase();
  rig.host.advance(2000);
  EXPECT_EQ(rig.state().phase(), still);
  EXPECT_NE(rig.host.pixel(160, 240), Color::transparent()) << "the still wash is drawn";
  rig.host.view().setMotionStillOverride(false);
  rig.host.advance(500);
  EXPECT_GT(rig.state().phase(), still);
}

TEST(WashClock, AnotherAtmosphereSyncsTheClockAndRemovalReleasesIt) {
  AtmoTheme theme(false);
  WashRig rig(Atmo::rain);
  rig.host.advance(200);
  rig.show(Atmo::desert);
  EXPECT_FALSE(rig.state().runs());
  EXPECT_FALSE(rig.state().ticking());
  EXPECT_FALSE(rig.state().pausing());
  rig.show(Atmo::snow);
  EXPECT_TRUE(rig.state().ticking());
  rig.host.advance(10);
  rig.host.setRoot(shrink());
  rig.host.pump();
  EXPECT_EQ(rig.key.currentState<AtmosphereWashState>(), nullptr);
  EXPECT_EQ(rig.clock->pendingTimers(), 0u) << "the pause timer went with the wash";
  appFront().set(false);  // nobody listens any more
  rig.host.advance(1000);
}

// ---- Painters --------------------------------------------------------------------------------------------------

TEST(AtmoPainters, PatternGeometryStopsBeforeItsBounds) {
  {
    PatternPainter grid(Atmo::grid, 1, Color(0xFF808080));
    const PatternShapes sh = grid.shapes({100, 50});
    std::vector<double> xs, ys;
    for (const auto& [a, b] : sh.lines) (a.dx == b.dx ? xs : ys).push_back(a.dx == b.dx ? a.dx : a.dy);
    EXPECT_EQ(xs, (std::vector<double>{0, 34, 68}));
    EXPECT_EQ(ys, (std::vector<double>{0, 34}));
  }
  {
    PatternPainter grid(Atmo::grid, 1, Color(0xFF808080));
    std::vector<double> xs;
    for (const auto& [a, b] : grid.shapes({103, 10}).lines) {
      if (a.dx == b.dx) xs.push_back(a.dx);
    }
    EXPECT_EQ(xs, (std::vector<double>{0, 34, 68, 102}));
  }
  {
    PatternPainter dots(Atmo::dots, AtmoDraw::swatchScale, Color(0xFF808080));
    const PatternShapes sh = dots.shapes({AtmoDraw::swatchSide, AtmoDraw::swatchSide});
    ASSERT_EQ(sh.dots.size(), 9u);
    EXPECT_NEAR(sh.dotRadius, 0.66, 1e-12);
    const double at[] = {7.15, 21.45, 35.75};
    for (int j = 0; j < 3; ++j) {
      for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(sh.dots[std::size_t(j * 3 + i)].dx, at[i], 1e-9);
        EXPECT_NEAR(sh.dots[std::size_t(j * 3 + i)].dy, at[j], 1e-9);
      }
    }
  }
  {
    PatternPainter waves(Atmo::waves, 1, Color(0xFF808080));
    const PatternShapes sh = waves.shapes({100, 60});
    // Rows at 15 and 45 (60 < 65 too): 15, 45 are below 65; 75 is not.
    ASSERT_EQ(sh.waves.size(), 2u);
    ASSERT_EQ(sh.waves[0].size(), 26u) << "x = 0, 4, ..., 100";
    EXPECT_EQ(sh.waves[0].front(), (Offset{0, 15}));
    EXPECT_NEAR(sh.waves[0][3].dy, 15 + 5 * std::sin(2 * 3.14159265358979323846 * 12 / 48), 1e-9);
    EXPECT_EQ(sh.waves[1].front().dy, 45);
  }
  for (Atmo other : {Atmo::none, Atmo::ember, Atmo::rain}) {
    const PatternShapes sh = PatternPainter(other, 1, Color(0xFF808080)).shapes({100, 100});
    EXPECT_TRUE(sh.lines.empty() && sh.dots.empty() && sh.waves.empty()) << atmoName(other);
  }
}

TEST(AtmoPainters, RepaintRules) {
  const Color c(0xFF808080), d(0xFF818181);
  PatternPainter base(Atmo::grid, 1, c);
  EXPECT_FALSE(PatternPainter(Atmo::grid, 1, c).shouldRepaint(base));
  EXPECT_TRUE(PatternPainter(Atmo::dots, 1, c).shouldRepaint(base));
  EXPECT_TRUE(PatternPainter(Atmo::grid, 0.55, c).shouldRepaint(base));
  EXPECT_TRUE(PatternPainter(Atmo::grid, 1, d).shouldRepaint(base));
  PatternPainter nan(Atmo::grid, std::nan(""), c);
  EXPECT_TRUE(PatternPainter(Atmo::grid, std::nan(""), c).shouldRepaint(nan)) << "NaN counts as another scale";
  EXPECT_FALSE(GrainPainter(c).shouldRepaint(GrainPainter(c)));
  EXPECT_TRUE(GrainPainter(d).shouldRepaint(GrainPainter(c)));
  rt::ValueNotifier<double> p1(0), p2(0.5);
  const AtmoMood* rain = moodOn(Atmo::rain, false);
  const AtmoMood* snow = moodOn(Atmo::snow, false);
  EXPECT_FALSE(DriftPainter(rain, &p2).shouldRepaint(DriftPainter(rain, &p1))) << "the phase repaints by itself";
  EXPECT_TRUE(DriftPainter(snow, &p1).shouldRepaint(DriftPainter(rain, &p1)));
  DriftPainter drift(rain, &p1);
  EXPECT_EQ(drift.repaint, &p1);
}

TEST(AtmoPainters, TheSamePhasePaintsTheSamePicture) {
  const Size box{240, 160};
  auto draw = [&](const AtmoMood* mood, double phase) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(box.width), int(box.height));
    cairo_t* cr = cairo_create(s);
    Canvas canvas(cr);
    rt::ValueNotifier<double> p(phase);
    DriftPainter(mood, &p).paint(canvas, box);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    const int stride = cairo_image_surface_get_stride(s);
    std::vector<unsigned char> bytes(cairo_image_surface_get_data(s),
                                     cairo_image_surface_get_data(s) + stride * int(box.height));
    cairo_surface_destroy(s);
    return bytes;
  };
  for (Atmo a : {Atmo::rain, Atmo::snow, Atmo::warmAfternoon}) {
    SCOPED_TRACE(atmoName(a));
    const AtmoMood* m = moodOn(a, false);
    const auto once = draw(m, 0.25);
    EXPECT_EQ(draw(m, 0.25), once);
    EXPECT_NE(draw(m, 0.5), once) << "another phase moves the drift";
    EXPECT_EQ(driftShapes(*m, 0.25, box).streaks, driftShapes(*m, 0.25, box).streaks);
  }
}

TEST(AtmoPainters, WrappingSendsStreaksAndFlakesBackWhileTheGlowMovesOn) {
  const Size box{300, 500};
  const double justBelow = 1 - 1e-9;
  {
    const AtmoMood& rain = *moodOn(Atmo::rain, false);
    const DriftShapes end = driftShapes(rain, justBelow, box), start = driftShapes(rain, 0, box);
    ASSERT_EQ(start.streaks.size(), 36u);
    int jumped = 0;
    for (std::size_t i = 0; i < start.streaks.size(); ++i) {
      jumped += std::abs(end.streaks[i].second.dy - start.streaks[i].second.dy) > 1;
      const double len = start.streaks[i].second.dy - start.streaks[i].first.dy;
      EXPECT_GE(len, 14);
      EXPECT_LE(len, 32);
    }
    EXPECT_GT(jumped, 30) << "the streaks go back to their starting places";
  }
  {
    const AtmoMood& snow = *moodOn(Atmo::snow, false);
    const DriftShapes end = driftShapes(snow, justBelow, box), start = driftShapes(snow, 0, box);
    ASSERT_EQ(start.flakes.size(), 28u);
    int jumped = 0;
    for (std::size_t i = 0; i < start.flakes.size(); ++i) {
      jumped += std::abs(end.flakes[i].centre.dy - start.flakes[i].centre.dy) > 1;
      EXPECT_GE(start.flakes[i].radius, 1.2);
      EXPECT_LE(start.flakes[i].radius, 3.0);
    }
    EXPECT_GT(jumped, 20);
  }
  {
    const AtmoMood& glow = *moodOn(Atmo::warmAfternoon, false);
    const DriftShapes end = driftShapes(glow, justBelow, box), start = driftShapes(glow, 0, box);
    ASSERT_TRUE(start.glowCentre && end.glowCentre);
    EXPECT_NEAR(end.glowCentre->dx, start.glowCentre->dx, 1e-6) << "the glow goes on smoothly";
    EXPECT_DOUBLE_EQ(start.glowCentre->dx, 0.5 * 300);
    EXPECT_DOUBLE_EQ(start.glowCentre->dy, 0.15 * 500);
    EXPECT_DOUBLE_EQ(start.glowRadius, 0.9 * 300);
    EXPECT_NEAR(driftShapes(glow, 0.25, box).glowCentre->dx, 0.8 * 300, 1e-9);
    EXPECT_NEAR(driftShapes(glow, 0.75, box).glowCentre->dx, 0.2 * 300, 1e-9);
  }
}

TEST(AtmoPainters, AMoodWithoutDriftDrawsNoDrift) {
  for (Atmo a : {Atmo::lateNight, Atmo::desert, Atmo::paper}) {
    const AtmoMood* m = moodOn(a, true);
    const std::uint64_t before = driftPaints(AtmoDrift::none);
    const DriftShapes sh = driftShapes(*m, 0.3, {100, 100});
    EXPECT_TRUE(sh.streaks.empty() && sh.flakes.empty() && !sh.glowCentre) << atmoName(a);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40);
    cairo_t* cr = cairo_create(s);
    Canvas canvas(cr);
    rt::ValueNotifier<double> p(0.3);
    DriftPainter(m, &p).paint(canvas, {40, 40});
    cairo_destroy(cr);
    cairo_surface_flush(s);
    const unsigned char* px = cairo_image_surface_get_data(s);
    bool blank = true;
    for (int i = 0; i < cairo_image_surface_get_stride(s) * 40; ++i) blank = blank && px[i] == 0;
    cairo_surface_destroy(s);
    EXPECT_TRUE(blank) << atmoName(a);
    EXPECT_EQ(driftPaints(AtmoDrift::none), before);
  }
  // The grain: 120 strokes from a fixed seed, 6 to 20 long, drifting −1..1.
  const auto strokes = grainStrokes({200, 100});
  ASSERT_EQ(strokes.size(), 120u);
  EXPECT_EQ(grainStrokes({200, 100}), strokes);
  for (const auto& [a, b] : strokes) {
    EXPECT_GE(b.dx - a.dx, 6);
    EXPECT_LE(b.dx - a.dx, 20);
    EXPECT_GE(b.dy - a.dy, -1);
    EXPECT_LE(b.dy - a.dy, 1);
  }
}

TEST(AtmoPainters, TheDriftRepaintsOnThePhaseAloneWithoutARebuild) {
  AtmoTheme theme(false);
  WashRig rig(Atmo::rain);
  rig.host.advance(100);
  const std::uint64_t paints = driftPaints(AtmoDrift::rain);
  const int rebuilt = rig.host.view().buildOwner().stats().rebuilt;
  rig.host.advance(500);
  EXPECT_GT(driftPaints(AtmoDrift::rain), paints);
  EXPECT_EQ(rig.host.view().buildOwner().stats().rebuilt, rebuilt) << "no element was rebuilt by the drift";
}

// ---- The backdrop ---------------------------------------------------------------------------------------------

namespace {

// A photo port whose answers the test gives, one at a time.
class AtmoTestPhotos final : public WallPhotos {
 public:
  rt::Task<std::optional<std::vector<Color>>> photoSamples(std::shared_ptr<const PhotoBytes>) override {
    ++samplesAsked;
    return samples.task();
  }
  rt::Task<std::optional<PhotoSize>> photoSize(std::shared_ptr<const PhotoBytes>) override {
    ++sizesAsked;
    return size.task();
  }
  double veilFor(const std::optional<std::vector<Color>>& s, Color, bool) override { return s ? 0.4 : 0.6; }
  El wallPicture(const std::string& key, std::shared_ptr<const PhotoBytes>, PhotoSize, Size screenPx) override {
    pictureKey = key;
    screen = screenPx;
    return coloredBox(Color(0xFF00FF00), expandBox());
  }
  rt::Completer<std::optional<std::vector<Color>>> samples;
  rt::Completer<std::optional<PhotoSize>> size;
  int samplesAsked = 0, sizesAsked = 0;
  std::string pictureKey;
  Size screen;
};

// Channel by channel within one step of rounding.
::testing::AssertionResult sameColour(Color a, Color b) {
  const int d = std::max({std::abs(a.alpha() - b.alpha()), std::abs(a.red() - b.red()),
                          std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
  if (d <= 2) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a.hex() << " is not " << b.hex();
}

// The backdrop over the page ground, in a 200 × 300 window.
struct BackdropRig {
  explicit BackdropRig(bool still = false) { host.view().setMotionStillOverride(still); }
  void show(ChatWall wall) {
    host.setRoot(coloredBox(WremColors::surface(),
                            make<ChatBackdrop>({.wall = std::move(wall), .memoKey = "peer-1"})));
    host.pump();
  }
  // The colour of layers laid over the ground, bottom first.
  static Color over(std::vector<Color> layers) {
    Color c = WremColors::surface();
    for (Color l : layers) c = alphaBlend(l, c);
    return c;
  }
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{200, 300}};
};

std::shared_ptr<const PhotoBytes> somePhoto() { return std::make_shared<const PhotoBytes>(PhotoBytes{1, 2, 3}); }

}  // namespace

TEST(ChatBackdrop, APhotoWinsOverAnAtmosphereAndItsVeilIsKnownLate) {
  AtmoTheme theme(false);
  auto photos = std::make_shared<AtmoTestPhotos>();
  installWallPhotos(photos);
  {
    BackdropRig rig;
    rig.show({.atmo = Atmo::rain, .photo = somePhoto()});
    rig.host.settle();
    EXPECT_EQ(photos->sizesAsked, 1);
    EXPECT_EQ(photos->samplesAsked, 1);
    // Before anything is known only the veil shows, at 0.6 of ink over the ground.
    const Color ink = WremColors::ink();
    EXPECT_TRUE(sameColour(rig.host.pixel(100, 150), BackdropRig::over({ink.withOpacity(0.6)})));
    photos->size.complete(PhotoSize{4000, 3000});
    rig.host.settle();
    EXPECT_EQ(photos->pictureKey, "peer-1");
    EXPECT_EQ(photos->screen, (Size{200, 300}));
    EXPECT_TRUE(sameColour(rig.host.pixel(100, 150), alphaBlend(ink.withOpacity(0.6), Color(0xFF00FF00))));
    // The samples bring veilFor's opacity, over 200 ms.
    photos->samples.complete(std::vector<Color>(64, Color(0xFF808080)));
    rig.host.pump();
    rig.host.advance(100);
    const Color mid = rig.host.pixel(100, 150);
    rig.host.settle();
    const Color end = alphaBlend(ink.withOpacity(0.4), Color(0xFF00FF00));
    EXPECT_TRUE(sameColour(rig.host.pixel(100, 150), end));
    EXPECT_FALSE(sameColour(mid, end)) << "the veil changes over time";
  }
  installWallPhotos(nullptr);
  // The stand-in: no size, no samples, nothing decoded: the ink veil at 0.6.
  {
    BackdropRig rig;
    rig.show({.atmo = Atmo::snow, .photo = somePhoto()});
    rig.host.settle();
    EXPECT_TRUE(rt::isNotYet(wallPhotos()));
    EXPECT_TRUE(sameColour(rig.host.pixel(100, 150), BackdropRig::over({WremColors::ink().withOpacity(0.6)})));
  }
}

TEST(ChatBackdrop, AFailedReadLeavesTheVeilAlone) {
  AtmoTheme theme(true);
  auto photos = std::make_shared<AtmoTestPhotos>();
  installWallPhotos(photos);
  BackdropRig rig;
  rig.show({.photo = somePhoto()});
  photos->size.failWith(std::runtime_error("unreadable"));
  photos->samples.failWith(std::runtime_error("unreadable"));
  rig.host.settle();
  EXPECT_TRUE(sameColour(rig.host.pixel(100, 150), BackdropRig::over({WremColors::ink().withOpacity(0.6)})));
  EXPECT_TRUE(photos->pictureKey.empty());
  installWallPhotos(nullptr);
}

TEST(ChatBackdrop, SwitchingCrossFadesOver260msAndIsInstantUnderReducedMotion) {
  AtmoTheme theme(true);
  const Color ground = WremColors::surface();
  {
    BackdropRig rig;
    rig.show({.atmo = Atmo::none});
    EXPECT_EQ(rig.host.pixel(100, 150), ground) << "none draws nothing";
    rig.show({.atmo = Atmo::desert});
    rig.host.advance(130);
    const Color mid = rig.host.pixel(100, 150);
    rig.host.advance(200);
    const AtmoMood& desert = *moodOf(Atmo::desert);
    const Color full = BackdropRig::over({desert.tone.withOpacity(desert.wash)});
    EXPECT_TRUE(sameColour(rig.host.pixel(100, 150), full));
    EXPECT_FALSE(sameColour(mid, full)) << "half way through the fade";
    EXPECT_FALSE(sameColour(mid, ground));
  }
  {
    BackdropRig rig(true);
    rig.show({.atmo = Atmo::desert});
    rig.show({.atmo = Atmo::lateNight});
    const AtmoMood& late = *moodOf(Atmo::lateNight);
    EXPECT_TRUE(sameColour(rig.host.pixel(100, 150), BackdropRig::over({late.tone.withOpacity(late.wash)})))
        << "at once, in the first frame";
    EXPECT_FALSE(rig.host.frameRequested());
  }
}

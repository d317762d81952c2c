// The onion painter (its two paths drawn share by share, the faint onion only
// at weight 1, the default golds), the send pill's spinner and pace, and the
// animated marks (the two checks, the lock trail, the hop link, the download
// arrow), each from its progress value, with its own repaint rule.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <numbers>
#include <optional>

#include "controls/marks.h"
#include "controls/motion_theme.h"
#include "controls/onion_paint.h"
#include "controls/theme_colors.h"
#include "runtime/clock.h"
#include "ui/animation.h"
#include "ui/headless.h"
#include "ui/scheduler.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

constexpr Color kMarkRed = Color::fromARGB(255, 255, 0, 0);
constexpr Color kMarkBlue = Color::fromARGB(255, 0, 0, 255);

// A painter drawn into an image of its box at a device scale, read back in
// logical pixels (colours un-premultiplied).
class MarkShot {
 public:
  MarkShot(CustomPainter& painter, Size box, double scale = 4, Offset at = {}, Size image = {})
      : scale_(scale) {
    const Size img = image.width > 0 ? image : box;
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(std::ceil(img.width * scale)),
                                          int(std::ceil(img.height * scale)));
    cairo_t* cr = cairo_create(surface_);
    cairo_scale(cr, scale, scale);
    cairo_translate(cr, at.dx, at.dy);
    Canvas canvas(cr);
    painter.paint(canvas, box);
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
  }
  ~MarkShot() { cairo_surface_destroy(surface_); }
  MarkShot(const MarkShot&) = delete;
  MarkShot& operator=(const MarkShot&) = delete;

  int width() const { return cairo_image_surface_get_width(surface_); }
  int height() const { return cairo_image_surface_get_height(surface_); }
  // The pixel at device coordinates.
  Color device(int x, int y) const {
    const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface_) +
                                                             y * cairo_image_surface_get_stride(surface_));
    const std::uint32_t v = row[x];
    const int a = int(v >> 24);
    if (a == 0) return Color::transparent();
    auto un = [a](std::uint32_t c) { return int(std::lround(double(c & 0xff) * 255 / a)); };
    return Color::fromARGB(a, un(v >> 16), un(v >> 8), un(v));
  }
  // The pixel at a point in logical units.
  Color at(double x, double y) const { return device(int(x * scale_), int(y * scale_)); }

 private:
  cairo_surface_t* surface_;
  double scale_;
};

bool marksNear(Color a, Color b, int tol = 3) {
  return std::abs(a.alpha() - b.alpha()) <= tol && std::abs(a.red() - b.red()) <= tol &&
         std::abs(a.green() - b.green()) <= tol && std::abs(a.blue() - b.blue()) <= tol;
}

// The onion drawn twice the size of its design space: a design point (x, y) is at (2x, 2y).
constexpr Size kOnionShotBox{2 * kOnionWidth, 2 * kOnionHeight};

}  // namespace

// ---- The onion --------------------------------------------------------------------------------------------------

TEST(OnionPaint, PathsAreMadeOnceWithTheirContoursInOrder) {
  const OnionPath& s = onionStructure();
  const OnionPath& l = onionLayers();
  EXPECT_EQ(&s, &onionStructure());
  ASSERT_EQ(s.lengths.size(), 11u) << "the bulb, five sprouts, five roots";
  ASSERT_EQ(l.lengths.size(), 5u);
  double sum = 0;
  for (double len : s.lengths) sum += len;
  EXPECT_DOUBLE_EQ(s.total, sum);
  // The bulb is the longest contour and closes; the centre line is the layers' last.
  EXPECT_TRUE(s.metrics.contours()[0].closed);
  for (std::size_t i = 1; i < s.lengths.size(); ++i) EXPECT_GT(s.lengths[0], s.lengths[i]);
  EXPECT_NEAR(l.metrics.positionAt(4, l.lengths[4]).dy, 128, 1e-6);
}

TEST(OnionPaint, SharesOfTheTwoPathsFollowTheProgress) {
  struct Case {
    double progress, structure, layers;
  };
  const Case cases[] = {{0, 0, 0},          {0.3, 0.3 / 0.55, 0},    {0.45, 0.45 / 0.55, 0},
                        {0.5, 0.5 / 0.55, 0.05 / 0.55}, {0.55, 1, 0.1 / 0.55}, {0.8, 1, 0.35 / 0.55},
                        {1, 1, 1},          {-0.2, 0, 0},            {1.4, 1, 1}};
  for (const Case& c : cases) {
    const OnionShares s = onionShares(c.progress);
    EXPECT_NEAR(s.structure, c.structure, 1e-12) << c.progress;
    EXPECT_NEAR(s.layers, c.layers, 1e-12) << c.progress;
  }
  // Half way, 91 % of the outline and 9 % of the layers.
  EXPECT_NEAR(onionShares(0.5).structure, 0.91, 0.005);
  EXPECT_NEAR(onionShares(0.5).layers, 0.09, 0.005);
}

TEST(OnionPaint, APartIsDrawnContourByContourFromEachStart) {
  const OnionPath& s = onionStructure();
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
  cairo_t* cr = cairo_create(img);
  Canvas canvas(cr);
  const Paint p = Paint::stroke(kMarkRed, 1);
  EXPECT_EQ(OnionPainter::drawPartial(canvas, s, 0, p), 0);
  EXPECT_EQ(OnionPainter::drawPartial(canvas, s, -1, p), 0);
  EXPECT_EQ(OnionPainter::drawPartial(canvas, s, std::nan(""), p), 0);
  EXPECT_DOUBLE_EQ(OnionPainter::drawPartial(canvas, s, 1, p), s.total);
  EXPECT_DOUBLE_EQ(OnionPainter::drawPartial(canvas, s, 3, p), s.total);
  EXPECT_NEAR(OnionPainter::drawPartial(canvas, s, 0.5, p), 0.5 * s.total, 1e-9);
  // A share that ends exactly after the bulb draws the bulb alone.
  EXPECT_NEAR(OnionPainter::drawPartial(canvas, s, s.lengths[0] / s.total, p), s.lengths[0], 1e-9);
  cairo_destroy(cr);
  cairo_surface_destroy(img);
}

TEST(OnionPaint, HalfWayTheOutlineIsNearlyDoneAndTheLayersJustBegun) {
  OnionPainter half(0.5, kMarkBlue, kMarkRed, 1);
  MarkShot shot(half, kOnionShotBox, 1);
  // The bulb's left side is drawn in the colour, over the faint onion.
  EXPECT_TRUE(marksNear(shot.at(2 * 26, 2 * 96), kMarkRed)) << shot.at(52, 192).hex();
  // The last root's end is not drawn yet: only the faint onion shows there.
  const Color root = shot.at(2 * 72, 2 * 151);
  EXPECT_GE(root.blue(), 245) << root.hex();
  EXPECT_EQ(root.red(), 0) << root.hex();
  EXPECT_NEAR(root.opacity(), OnionPainter::kGhostOpacity, 0.02);
  // The layers' first line has begun at its start, at 0.8 of the colour; the
  // outer right one has not.
  const Color outerLeft = shot.at(2 * 52, 2 * 58);
  EXPECT_GE(outerLeft.red(), 240) << outerLeft.hex();
  EXPECT_LT(outerLeft.blue(), 20) << outerLeft.hex();
  EXPECT_GT(outerLeft.opacity(), 0.8);
  EXPECT_EQ(shot.at(2 * 78, 2 * 122).red(), 0);
  // Finished, the root and the right layer are drawn too.
  OnionPainter whole(1, kMarkBlue, kMarkRed, 1);
  MarkShot done(whole, kOnionShotBox, 1);
  EXPECT_TRUE(marksNear(done.at(2 * 72, 2 * 151), kMarkRed, 40)) << done.at(144, 302).hex();
  EXPECT_GE(done.at(2 * 78, 2 * 122).red(), 240);
}

TEST(OnionPaint, TheFaintOnionShowsOnlyAtWeightExactlyOne) {
  struct Case {
    double weight;
    bool ghost;
  };
  for (Case c : {Case{1, true}, Case{27.0 / 7, false}, Case{1.0000001, false}, Case{0.5, false}}) {
    OnionPainter empty(0, kMarkBlue, kMarkRed, c.weight);
    MarkShot shot(empty, kOnionShotBox, 1);
    const Color bulb = shot.at(2 * 26, 2 * 96);
    if (c.ghost) {
      EXPECT_GE(bulb.blue(), 245) << c.weight;
      EXPECT_NEAR(bulb.opacity(), OnionPainter::kGhostOpacity, 0.02) << c.weight;
    } else {
      EXPECT_TRUE(bulb.isTransparent()) << c.weight << " " << bulb.hex();
    }
  }
  // The mark (finished, weight 27/7, one colour) shows its lines and no ghost
  // beside them: between the outline and the outer layer nothing is drawn.
  OnionPainter mark(1, kMarkBlue, kMarkBlue, 27.0 / 7);
  MarkShot shot(mark, kOnionShotBox, 1);
  EXPECT_TRUE(marksNear(shot.at(2 * 26, 2 * 96), kMarkBlue));
}

// The faint onion is copied from a sprite; it must be the onion drawn directly,
// wherever it stands on the pixel grid, at any scale, for each colour.
TEST(OnionPaint, TheFaintOnionFromItsSpriteIsTheOnionDrawnDirectly) {
  struct Case {
    double scale, dx, dy;
    Color ghost;
  };
  const Case cases[] = {{1, 0, 0, kMarkBlue}, {1, 0.3, 0.7, kMarkBlue}, {2, 5.25, 3.5, kMarkRed}, {1.5, 0.5, 0, kMarkRed},
                        {1, 0, 0, kMarkRed}};
  const Size box{90, 90 * kOnionHeight / kOnionWidth};
  for (const Case& c : cases) {
    const int w = int(std::ceil((box.width + 8) * c.scale)), h = int(std::ceil((box.height + 8) * c.scale));
    auto draw = [&](bool direct) {
      cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
      cairo_t* cr = cairo_create(img);
      cairo_scale(cr, c.scale, c.scale);
      cairo_translate(cr, c.dx, c.dy);
      Canvas canvas(cr);
      if (direct) {
        canvas.scale(box.width / kOnionWidth, box.height / kOnionHeight);
        const Color faint = c.ghost.withOpacity(OnionPainter::kGhostOpacity);
        canvas.drawPath(onionStructure().path,
                        Paint::stroke(faint, OnionPainter::kGhostStructureWidth, StrokeCap::round, StrokeJoin::round));
        canvas.drawPath(onionLayers().path,
                        Paint::stroke(faint, OnionPainter::kGhostLayersWidth, StrokeCap::round, StrokeJoin::round));
      } else {
        OnionPainter ghostOnly(0, c.ghost, kMarkRed, 1);
        ghostOnly.paint(canvas, box);
      }
      cairo_destroy(cr);
      cairo_surface_flush(img);
      return img;
    };
    // Twice from the sprite (drawn, then found again), once directly.
    for (int round = 0; round < 2; ++round) {
      cairo_surface_t* sprite = draw(false);
      cairo_surface_t* direct = draw(true);
      const ImageDiff d = compareImages(sprite, direct, 2);
      EXPECT_TRUE(d.sizeMatches);
      EXPECT_EQ(d.differing, 0) << "scale " << c.scale << " at " << c.dx << "," << c.dy << " max delta " << d.maxDelta;
      cairo_surface_destroy(sprite);
      cairo_surface_destroy(direct);
    }
  }
}

TEST(OnionPaint, WithoutAColourItDrawsInTheDefaultGolds) {
  OnionPainter gold(1, kMarkBlue, std::nullopt, 1);
  MarkShot shot(gold, kOnionShotBox, 1);
  EXPECT_TRUE(marksNear(shot.at(2 * 26, 2 * 96), artColor("onionGold"))) << shot.at(52, 192).hex();
  // The centre line at its middle: the layers' gold.
  EXPECT_TRUE(marksNear(shot.at(2 * 59.25, 2 * 96.25), artColor("onionLayerGold"), 6)) << shot.at(118.5, 192.5).hex();
}

TEST(OnionPaint, RepaintsForEachInputAndOnlyForThem) {
  const OnionPainter base(0.5, kMarkBlue, kMarkRed, 1);
  EXPECT_FALSE(OnionPainter(0.5, kMarkBlue, kMarkRed, 1).shouldRepaint(base));
  EXPECT_TRUE(OnionPainter(0.515625, kMarkBlue, kMarkRed, 1).shouldRepaint(base));
  EXPECT_TRUE(OnionPainter(0.5, kMarkRed, kMarkRed, 1).shouldRepaint(base));
  EXPECT_TRUE(OnionPainter(0.5, kMarkBlue, std::nullopt, 1).shouldRepaint(base));
  EXPECT_TRUE(OnionPainter(0.5, kMarkBlue, kMarkBlue, 1).shouldRepaint(base));
  EXPECT_TRUE(OnionPainter(0.5, kMarkBlue, kMarkRed, 2).shouldRepaint(base));
}

// ---- The spinner and the send pill's pace -----------------------------------------------------------------------

TEST(OnionSpin, ThreeSpinnersAreAThirdOfATurnApart) {
  const double turn = 0.8;
  const double a0 = OnionSpinPainter::arcStart(turn, 0.0 / 3);
  const double a1 = OnionSpinPainter::arcStart(turn, 1.0 / 3);
  const double a2 = OnionSpinPainter::arcStart(turn, 2.0 / 3);
  const double third = 2 * std::numbers::pi / 3, full = 2 * std::numbers::pi;
  auto apart = [full](double a, double b) { return std::fmod(b - a + full, full); };
  EXPECT_NEAR(apart(a0, a1), third, 1e-9);
  EXPECT_NEAR(apart(a1, a2), third, 1e-9);
  EXPECT_NEAR(apart(a2, a0), third, 1e-9);
  // One onion: the arc starts at the clock's angle; every start lies in one turn.
  EXPECT_NEAR(OnionSpinPainter::arcStart(0.25, 0), std::numbers::pi / 2, 1e-12);
  for (double a : {a0, a1, a2}) {
    EXPECT_GE(a, 0);
    EXPECT_LT(a, full);
  }
}

TEST(OnionSpin, TheQuarterArcRunsClockwiseFromItsStart) {
  const Color c = kMarkRed;
  OnionSpinPainter spin(0, 0, c);  // the arc from the positive x axis down to the positive y axis
  const double size = 40, r = 20;
  MarkShot shot(spin, {size, size}, 4);
  auto onRing = [&](double angle) {
    return shot.at(r + 0.85 * r * std::cos(angle), r + 0.85 * r * std::sin(angle));
  };
  // Inside the quarter: the full colour; elsewhere on the ring: the ring's 0.3.
  EXPECT_GT(onRing(std::numbers::pi / 4).opacity(), 0.9);
  EXPECT_LT(onRing(-std::numbers::pi / 4).opacity(), 0.4);
  EXPECT_LT(onRing(std::numbers::pi).opacity(), 0.4);
  // The core: filled, full colour.
  EXPECT_TRUE(marksNear(shot.at(r, r), c));
  // Repaints for another turn, offset or colour only.
  EXPECT_FALSE(OnionSpinPainter(0, 0, c).shouldRepaint(spin));
  EXPECT_TRUE(OnionSpinPainter(0.1, 0, c).shouldRepaint(spin));
  EXPECT_TRUE(OnionSpinPainter(0, 1.0 / 3, c).shouldRepaint(spin));
  EXPECT_TRUE(OnionSpinPainter(0, 0, kMarkBlue).shouldRepaint(spin));
}

namespace {
// A frame scheduler driven by hand for the send pill's clock.
struct PillFrames {
  std::shared_ptr<FrameScheduler> sched = FrameScheduler::create();
  std::shared_ptr<SchedulerTickerProvider> vsync = std::make_shared<SchedulerTickerProvider>(sched);
  rt::VirtualClock& clock;
  explicit PillFrames(rt::VirtualClock& c) : clock(c) {}
  void run(int ms) {
    for (int t = 0; t < ms; t += 16) {
      clock.advance(std::min(16, ms - t));
      if (sched->frameRequested()) sched->handleFrame(FrameScheduler::nowMs());
    }
  }
};
}  // namespace

TEST(SendPillPace, AWaitingPillStopsAtHalfATurnAndSpinsAgainAfter) {
  rt::ScopedVirtualClock clock;
  PillFrames f(clock.get());
  auto ctl = AnimationController::create(f.vsync, {.duration = motion::sendPillSpinPrivate});
  paceSendPill(*ctl, false, false);
  EXPECT_TRUE(ctl->isAnimating());
  f.run(350);
  const double spun = ctl->value();
  EXPECT_NEAR(spun, 350.0 / 1400, 0.02);
  // Pacing again while it runs leaves it alone.
  paceSendPill(*ctl, false, false);
  f.run(32);
  EXPECT_GT(ctl->value(), spun);
  // Waiting for the other side: still at half a turn, frame after frame.
  paceSendPill(*ctl, false, true);
  EXPECT_FALSE(ctl->isAnimating());
  EXPECT_EQ(ctl->value(), 0.5);
  f.run(1000);
  EXPECT_EQ(ctl->value(), 0.5);
  // The wait ends: it spins again, through the end of the turn and round.
  paceSendPill(*ctl, false, false);
  EXPECT_TRUE(ctl->isAnimating());
  f.run(1400 + 200);
  EXPECT_TRUE(ctl->isAnimating()) << "it repeats";
  EXPECT_NE(ctl->value(), 0.5);
}

TEST(SendPillPace, ReducedMotionHoldsTheSpinnersAtHalfATurn) {
  rt::ScopedVirtualClock clock;
  PillFrames f(clock.get());
  auto ctl = AnimationController::create(f.vsync, {.duration = motion::sendPillSpin});
  paceSendPill(*ctl, false, false);
  f.run(100);
  EXPECT_TRUE(ctl->isAnimating());
  paceSendPill(*ctl, true, false);
  EXPECT_FALSE(ctl->isAnimating());
  EXPECT_EQ(ctl->value(), 0.5);
  f.run(800);
  EXPECT_EQ(ctl->value(), 0.5);
  // Still and waiting both: still at half a turn.
  paceSendPill(*ctl, true, true);
  EXPECT_EQ(ctl->value(), 0.5);
}

// ---- The checks -------------------------------------------------------------------------------------------------

TEST(CleanerCheck, TheTickGrowsAlongItsTwoLegsAndEndsAtItsLastPoint) {
  const Offset c(48, 48);
  const double r = 0.42 * 96;
  const Offset p1(c.dx - 0.42 * r, c.dy + 0.02 * r), p2(c.dx - 0.10 * r, c.dy + 0.34 * r),
      p3(c.dx + 0.46 * r, c.dy - 0.30 * r);
  EXPECT_TRUE(CleanerCheckPainter::tick(c, r, 0).empty());
  EXPECT_TRUE(CleanerCheckPainter::tick(c, r, std::nan("")).empty());
  const auto full = CleanerCheckPainter::tick(c, r, 1);
  ASSERT_EQ(full.size(), 3u);
  EXPECT_EQ(full[0], p1);
  EXPECT_EQ(full[1], p2);
  EXPECT_NEAR(full[2].dx, p3.dx, 1e-9);
  EXPECT_NEAR(full[2].dy, p3.dy, 1e-9);
  // Just past the first leg's share the tick turns the corner; before it, it does not.
  const double a = (p2 - p1).distance(), b = (p3 - p2).distance();
  const auto first = CleanerCheckPainter::tick(c, r, a / (a + b) * 0.5);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_NEAR(first[1].dx, (p1.dx + p2.dx) / 2, 1e-9);
  EXPECT_EQ(CleanerCheckPainter::tick(c, r, a / (a + b) + 0.01).size(), 3u);
}

TEST(CleanerCheck, NoCheckDrawsNoTickAndNoDisc) {
  CleanerCheckPainter none(1, 0, kMarkRed);
  MarkShot shot(none, {96, 96}, 1);
  EXPECT_TRUE(shot.at(48, 48).isTransparent()) << "no disc";
  EXPECT_TRUE(shot.at(48 - 0.10 * 40.32, 48 + 0.34 * 40.32).isTransparent()) << "no tick";
  EXPECT_TRUE(marksNear(shot.at(48, 48 - 40.32), kMarkRed, 60)) << "the ring's top";
  CleanerCheckPainter done(1, 1, kMarkRed);
  MarkShot full(done, {96, 96}, 1);
  EXPECT_NEAR(full.at(70, 60).opacity(), 0.1, 0.01) << "the soft disc";
  EXPECT_TRUE(marksNear(full.at(48 - 0.10 * 40.32, 48 + 0.34 * 40.32), kMarkRed, 10)) << "the tick's corner";
}

TEST(CleanerCheck, RepaintsForRingCheckOrColourAndAlwaysForANaN) {
  const CleanerCheckPainter base(0.5, 0.5, kMarkRed);
  EXPECT_FALSE(CleanerCheckPainter(0.5, 0.5, kMarkRed).shouldRepaint(base));
  EXPECT_TRUE(CleanerCheckPainter(0.6, 0.5, kMarkRed).shouldRepaint(base));
  EXPECT_TRUE(CleanerCheckPainter(0.5, 0.6, kMarkRed).shouldRepaint(base));
  EXPECT_TRUE(CleanerCheckPainter(0.5, 0.5, kMarkBlue).shouldRepaint(base));
  const double nan = std::nan("");
  EXPECT_TRUE(CleanerCheckPainter(nan, 0.5, kMarkRed).shouldRepaint(CleanerCheckPainter(nan, 0.5, kMarkRed)));
  EXPECT_TRUE(CleanerCheckPainter(0.5, nan, kMarkRed).shouldRepaint(CleanerCheckPainter(0.5, nan, kMarkRed)));
  // Painting a NaN draws nothing of its part and does not fail.
  CleanerCheckPainter odd(nan, nan, kMarkRed);
  MarkShot shot(odd, {96, 96}, 1);
  EXPECT_TRUE(shot.at(48, 48 - 40.32).isTransparent());
}

TEST(DonationCheck, TheRingClosesAtSixTenthsAndTheTickFollows) {
  const Size box{64, 64};
  struct Case {
    double t, ring;
    std::size_t tickPoints;
  };
  const Case cases[] = {{0, 0, 0}, {0.3, 0.5, 0}, {0.6, 1, 0}, {0.7, 1, 2}, {0.8, 1, 3}, {1, 1, 3}, {-1, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_NEAR(DonationCheckPainter::ringShare(c.t), c.ring, 1e-12) << c.t;
    EXPECT_EQ(DonationCheckPainter::tick(box, c.t).size(), c.tickPoints) << c.t;
  }
  const Offset a(0.30 * 64, 0.52 * 64), b(0.44 * 64, 0.66 * 64), c(0.72 * 64, 0.36 * 64);
  // At 0.8 the tick reaches B; at 1 it ends at C.
  const auto at08 = DonationCheckPainter::tick(box, 0.8);
  EXPECT_EQ(at08[0], a);
  EXPECT_NEAR(at08.back().dx, b.dx, 1e-9);
  EXPECT_NEAR(at08.back().dy, b.dy, 1e-9);
  const auto at1 = DonationCheckPainter::tick(box, 1);
  EXPECT_NEAR(at1.back().dx, c.dx, 1e-9);
  EXPECT_NEAR(at1.back().dy, c.dy, 1e-9);
  // At 0.6 the ring is closed (its left side drawn) and there is no tick.
  DonationCheckPainter closed(0.6, kMarkRed);
  MarkShot shot(closed, box, 2);
  EXPECT_GT(shot.at(3, 32).opacity(), 0.9);
  EXPECT_TRUE(shot.at(b.dx, b.dy).isTransparent());
}

TEST(DonationCheck, RepaintsOnlyForAnotherValue) {
  const DonationCheckPainter base(0.5, kMarkRed);
  EXPECT_FALSE(DonationCheckPainter(0.5, kMarkRed).shouldRepaint(base));
  EXPECT_FALSE(DonationCheckPainter(0.5, kMarkBlue).shouldRepaint(base)) << "a colour alone does not repaint";
  EXPECT_TRUE(DonationCheckPainter(0.6, kMarkRed).shouldRepaint(base));
}

// ---- The lock trail ---------------------------------------------------------------------------------------------

TEST(LockTrail, TheShackleDropsShutStaysAndLiftsWhileTheDotsSwell) {
  struct Case {
    double t, lift, dot0, dot1;
  };
  // dot i: 0.18 + 0.72 · (1 − 2 · |((t + 0.18 i) mod 1) − 0.5|)
  const Case cases[] = {
      {0, 3, 0.18, 0.18 + 0.72 * 0.36},
      {0.175, 1.5, 0.18 + 0.72 * 0.35, 0.18 + 0.72 * 0.71},
      {0.35, 0, 0.18 + 0.72 * 0.7, 0.18 + 0.72 * (1 - 2 * 0.03)},
      {0.5, 0, 0.9, 0.18 + 0.72 * (1 - 2 * 0.18)},
      {0.75, 0, 0.18 + 0.72 * 0.5, 0.18 + 0.72 * (1 - 2 * 0.43)},
      {0.875, 1.5, 0.18 + 0.72 * 0.25, 0.18 + 0.72 * (1 - 2 * 0.445)},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(LockTrailPainter::shackleLift(c.t), c.lift, 1e-9) << c.t;
    EXPECT_NEAR(LockTrailPainter::dotOpacity(c.t, 0), c.dot0, 1e-9) << c.t;
    EXPECT_NEAR(LockTrailPainter::dotOpacity(c.t, 1), c.dot1, 1e-9) << c.t;
  }
  EXPECT_NEAR(LockTrailPainter::dotOpacity(0.32, 1), 0.9, 1e-9) << "the second dot 0.18 of a cycle later";
  // Drawn: at 0.5 the first dot stands at 0.9 of the colour whatever its own opacity.
  LockTrailPainter half(0.5, kMarkRed.withOpacity(0.5));
  MarkShot shot(half, {24, 12}, 4);
  EXPECT_NEAR(shot.at(15.5, 8).opacity(), 0.9, 0.01);
  // At 0: the shackle's top is 3 higher than when shut.
  LockTrailPainter open(0, kMarkRed);
  MarkShot o(open, {24, 18}, 4);
  LockTrailPainter shut(0.5, kMarkRed);
  MarkShot s(shut, {24, 18}, 4);
  const double shutTop = 18 - 8 - 3.4;
  EXPECT_GT(s.at(5.5, shutTop).opacity(), 0.5);
  EXPECT_TRUE(s.at(5.5, shutTop - 2.5).isTransparent());
  EXPECT_GT(o.at(5.5, shutTop - 3).opacity(), 0.5);
}

TEST(LockTrail, RepaintsForAnotherValueOrColour) {
  const LockTrailPainter base(0.2, kMarkRed);
  EXPECT_FALSE(LockTrailPainter(0.2, kMarkRed).shouldRepaint(base));
  EXPECT_TRUE(LockTrailPainter(0.3, kMarkRed).shouldRepaint(base));
  EXPECT_TRUE(LockTrailPainter(0.2, kMarkBlue).shouldRepaint(base));
}

// ---- The hop link -----------------------------------------------------------------------------------------------

TEST(HopLink, WithoutTravelOnlyTheHairlineAndWithItADotThatFades) {
  LinkPainter idle(std::nullopt, kMarkBlue, kMarkRed, false);
  MarkShot line(idle, {28, 4}, 4);
  bool red = false;
  for (int y = 0; y < line.height(); ++y) {
    for (int x = 0; x < line.width(); ++x) red = red || line.device(x, y).red() > 0;
  }
  EXPECT_FALSE(red) << "no dot";
  EXPECT_TRUE(marksNear(line.at(14, 2), kMarkBlue, 8));
  struct Case {
    double travel;
    bool reverse;
    double x;
  };
  for (Case c : {Case{0.25, false, 7}, Case{0.25, true, 21}, Case{0.5, false, 14}, Case{0.5, true, 14}}) {
    LinkPainter moving(c.travel, kMarkBlue, kMarkRed, c.reverse);
    EXPECT_NEAR(moving.dotAt() * 28, c.x, 1e-9);
    MarkShot shot(moving, {28, 4}, 4);
    // Read just off the hairline, inside the dot.
    const Color dot = shot.at(c.x, 3.1);
    EXPECT_EQ(dot.red(), 255) << c.travel << " " << c.reverse;
    EXPECT_NEAR(dot.opacity(), std::sin(std::numbers::pi * c.travel), 0.02);
  }
}

TEST(HopLink, RepaintsByValueOfEachInput) {
  const LinkPainter base(std::nullopt, kMarkBlue, kMarkRed, false);
  EXPECT_FALSE(LinkPainter(std::nullopt, kMarkBlue, kMarkRed, false).shouldRepaint(base)) << "both absent are equal";
  EXPECT_TRUE(LinkPainter(0.0, kMarkBlue, kMarkRed, false).shouldRepaint(base));
  EXPECT_FALSE(LinkPainter(0.4, kMarkBlue, kMarkRed, false).shouldRepaint(LinkPainter(0.4, kMarkBlue, kMarkRed, false)));
  EXPECT_TRUE(LinkPainter(std::nullopt, kMarkRed, kMarkRed, false).shouldRepaint(base));
  EXPECT_TRUE(LinkPainter(std::nullopt, kMarkBlue, kMarkBlue, false).shouldRepaint(base));
  EXPECT_TRUE(LinkPainter(std::nullopt, kMarkBlue, kMarkRed, true).shouldRepaint(base));
}

// ---- The download arrow -----------------------------------------------------------------------------------------

TEST(DownloadArrow, FallsIntoPlaceInvisibleAtFirstAndWhollyShownFromFourTenths) {
  EXPECT_EQ(ArrowPainter::drop(0), -9);
  EXPECT_EQ(ArrowPainter::fade(0), 0);
  EXPECT_EQ(ArrowPainter::fade(0.4), 1);
  EXPECT_EQ(ArrowPainter::fade(0.9), 1);
  EXPECT_EQ(ArrowPainter::drop(1), 0);
  EXPECT_GT(ArrowPainter::drop(0.7), 0) << "a slight overshoot below its place";
  EXPECT_EQ(ArrowPainter::drop(-1), -9);
  EXPECT_EQ(ArrowPainter::drop(2), 0);
  // At 0 only the tray shows: nothing where the stem would stand, at rest or 9 above.
  ArrowPainter start(0, kMarkRed);
  MarkShot shot(start, {40, 40}, 2);
  EXPECT_TRUE(shot.at(20, 20 - 3).isTransparent());
  EXPECT_TRUE(shot.at(20, 20 - 12).isTransparent());
  EXPECT_TRUE(marksNear(shot.at(13, 26), kMarkRed, 10)) << "the tray's left side";
  // At 1 the stem stands in place in the full colour.
  ArrowPainter done(1, kMarkRed);
  MarkShot end(done, {40, 40}, 2);
  EXPECT_TRUE(marksNear(end.at(20, 20 - 3), kMarkRed, 10));
  EXPECT_EQ(ArrowPainter(0.5, kMarkRed).shouldRepaint(ArrowPainter(0.5, kMarkRed)), false);
  EXPECT_TRUE(ArrowPainter(0.5, kMarkBlue).shouldRepaint(ArrowPainter(0.5, kMarkRed)));
  EXPECT_TRUE(ArrowPainter(0.6, kMarkRed).shouldRepaint(ArrowPainter(0.5, kMarkRed)));
}

TEST(DownloadArrow, NeverDrawsOutsideItsBox) {
  // A box too small for the arrow's fall and its tray, inside a larger image.
  const Size box{12, 12};
  const Offset at{10, 10};
  for (double t = 0; t <= 1.0001; t += 0.05) {
    ArrowPainter arrow(t, kMarkRed);
    MarkShot shot(arrow, box, 2, at, {32, 32});
    for (int y = 0; y < shot.height(); ++y) {
      for (int x = 0; x < shot.width(); ++x) {
        const bool inside = x >= 20 && x < 44 && y >= 20 && y < 44;
        if (!inside) {
          ASSERT_TRUE(shot.device(x, y).isTransparent()) << "t " << t << " at " << x << "," << y;
        }
      }
    }
  }
}

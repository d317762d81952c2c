#include "controls/atmo_wash.h"

#include <cmath>

#include "controls/atmo_painters.h"
#include "controls/motion_theme.h"
#include "ui/basic.h"
#include "ui/layout.h"

namespace velmo::controls {

namespace {

using namespace ui;

// The tint's two layers: a diagonal wash with three stops, and a glow near the
// top left of centre.
struct TintLook {
  static constexpr double topAlpha = 0.17, midAlpha = 0.05, endAlpha = 0.13;
  static constexpr double endTowardsInk = 0.55;
  static constexpr Alignment glowCentre{-0.6, -1};
  static constexpr double glowRadius = 1.2;
  static constexpr double glowAlpha = 0.15;
};

El fillPaint(PainterPtr p) { return make<CustomPaint>({.painter = std::move(p), .child = expandBox()}); }

El gradientBox(Gradient g) {
  BoxDecoration d;
  d.gradient = std::move(g);
  return make<DecoratedBox>({.decoration = d, .child = expandBox()});
}

std::uint64_t& stepCount() {
  static std::uint64_t n = 0;
  return n;
}

El layers(std::vector<El> children) {
  return make<IgnorePointer>({.child = make<Stack>({.fit = StackFit::expand, .children = std::move(children)})});
}

// The layers of an atmosphere; the drift is moved by `phase`.
El washLayers(Atmo a, rt::ValueNotifier<double>* phase, std::shared_ptr<rt::ValueNotifier<double>> keep) {
  if (a == Atmo::none) return shrink();
  if (atmoIsPattern(a)) return layers({fillPaint(std::make_shared<PatternPainter>(a, 1.0, WremColors::line2()))});
  if (atmoIsTint(a)) {
    const Color c = atmoAccent(a);
    const Color end = lerp(c, WremColors::ink(), TintLook::endTowardsInk);
    return layers({gradientBox(Gradient::linear(Alignment::topLeft, Alignment::bottomRight,
                                                {c.withOpacity(TintLook::topAlpha), c.withOpacity(TintLook::midAlpha),
                                                 end.withOpacity(TintLook::endAlpha)},
                                                {0, 0.5, 1})),
                   gradientBox(Gradient::radial(TintLook::glowCentre, TintLook::glowRadius,
                                                {c.withOpacity(TintLook::glowAlpha), c.withOpacity(0)}))});
  }
  const AtmoMood* m = moodOf(a);
  if (!m) return shrink();
  std::vector<El> out{coloredBox(m->tone.withOpacity(m->wash), expandBox())};
  if (m->veil > 0) out.push_back(coloredBox(WremColors::ink().withOpacity(m->veil), expandBox()));
  if (a == Atmo::paper) out.push_back(fillPaint(std::make_shared<GrainPainter>(WremColors::line2())));
  if (m->drift != AtmoDrift::none) out.push_back(fillPaint(std::make_shared<DriftPainter>(m, phase, std::move(keep))));
  return layers(std::move(out));
}

}  // namespace

// ---- AppFront ---------------------------------------------------------------------------------------------------

void AppFront::set(bool inFront) {
  if (now_ == inFront) return;
  now_ = inFront;
  changes_.add(inFront);
}

AppFront& appFront() {
  static auto* f = new AppFront();
  return *f;
}

// ---- The clock ---------------------------------------------------------------------------------------------------

double driftFps(AtmoDrift d) {
  switch (d) {
    case AtmoDrift::rain: return motion::rainFps;
    case AtmoDrift::snow: return motion::snowFps;
    case AtmoDrift::glow: return motion::glowFps;
    case AtmoDrift::none: break;
  }
  return 0;
}

std::int64_t driftPauseMs(AtmoDrift d) {
  const double fps = driftFps(d);
  if (fps <= 0) return 0;
  // The clock runs in whole milliseconds: 25,333 µs waits 25 ms, 42,000 µs 42.
  const double us = 1'000'000.0 / fps - motion::driftPauseSlackUs;
  return std::int64_t(std::floor(std::max(0.0, us) / 1000.0));
}

std::unique_ptr<StateBase> AtmosphereWash::createState() const { return std::make_unique<AtmosphereWashState>(); }

void AtmosphereWashState::initState() {
  const auto known = appFront().inFront();
  inFront_ = !known || *known;
  life_ = appFront().listen([this](bool f) { frontChanged(f); });
}

void AtmosphereWashState::didChangeDependencies() {
  still_ = motionStill(context());
  sync();
}

void AtmosphereWashState::didUpdateElement(const AtmosphereWash& old) {
  if (old.props.atmo != element().props.atmo) sync();
}

void AtmosphereWashState::dispose() {
  life_.cancel();
  pause_.cancel();
  if (clock_) clock_->dispose();
  clock_.reset();
}

AtmoDrift AtmosphereWashState::drift() const { return driftOf(element().props.atmo); }

bool AtmosphereWashState::runs() const { return drift() != AtmoDrift::none && inFront_ && !still_; }

bool AtmosphereWashState::ticking() const { return clock_ && clock_->isActive(); }

void AtmosphereWashState::frontChanged(bool inFront) {
  inFront_ = inFront;
  sync();
}

void AtmosphereWashState::sync() {
  if (runs()) {
    if (pause_.active() || ticking()) return;
    if (!clock_) clock_ = vsync()->createTicker([this](Duration elapsed) { step(elapsed); });
    clock_->start();
    return;
  }
  pause_.cancel();
  if (ticking()) clock_->stop();
}

void AtmosphereWashState::step(Duration elapsed) {
  const double stamp = clock_->startTimeMs() + elapsed.count();
  const double stepMs = lastFrame_ ? stamp - *lastFrame_ : elapsed.count();
  lastFrame_ = stamp;
  ++stepCount();
  const double seconds = std::min(std::max(0.0, stepMs) / 1000.0, motion::driftStepMaxSeconds);
  phase_.setValue(std::fmod(phase_.value() + seconds / motion::driftCycleSeconds, 1.0));
  clock_->stop();
  const AtmoDrift d = drift();
  if (driftFps(d) <= 0) return;
  pause_ = rt::Timer::once(driftPauseMs(d), [this] {
    if (!mounted() || !runs()) return;
    clock_->start();
  });
}

El AtmosphereWashState::build(BuildContext&) { return washLayers(element().props.atmo, &phase_, nullptr); }

std::uint64_t washSteps() { return stepCount(); }

El atmoWashAt(Atmo a, double phase) {
  auto held = std::make_shared<rt::ValueNotifier<double>>(phase);
  return washLayers(a, held.get(), held);
}

El atmoSwatch(Atmo a) {
  return sizedBox(AtmoDraw::swatchSide, AtmoDraw::swatchSide,
                  fillPaint(std::make_shared<PatternPainter>(a, AtmoDraw::swatchScale, WremColors::line2())));
}

}  // namespace velmo::controls

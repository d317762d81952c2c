#include "controls/tor_warmup.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "controls/motion.h"
#include "controls/motion_theme.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/l10n.h"
#include "l10n/marked.h"
#include "l10n/numbers.h"
#include "runtime/task.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text.h"
#include "ui/text_view.h"

namespace velmo::controls {

namespace {

using namespace ui;

constexpr const char* kWarmupDash = "\xE2\x80\x94";  // "—"

// The graph's layout.
constexpr double kWarmupDrawingHeight = 110;
constexpr double kWarmupAround = 24;
constexpr double kWarmupTextSides = 32;
constexpr double kWarmupRuleWidth = 56;
constexpr double kWarmupRuleHeight = 0.5;
constexpr double kWarmupFootSides = 4;

// The drawing's design space: the nodes, their labels and the line.
struct WarmupNode {
  Offset centre;
  const char* label;
};
constexpr WarmupNode kWarmupNodes[4] = {{{40, 60}, "SELF"}, {{110, 32}, "GUARD"}, {{180, 60}, "MIDDLE"}, {{250, 22}, "HSDIR"}};
constexpr double kWarmupNodeRadius = 11;
constexpr double kWarmupLabelTop = 84;

const Path& warmupZigZag() {
  static const Path p = [] {
    Path q;
    q.moveTo(40, 60);
    q.cubicTo(75, 60, 75, 32, 110, 32);
    q.cubicTo(145, 32, 145, 60, 180, 60);
    q.cubicTo(215, 60, 215, 22, 250, 22);
    return q;
  }();
  return p;
}

const PathMetrics& warmupZigZagMetrics() {
  static const PathMetrics m(warmupZigZag());
  return m;
}

}  // namespace

// ---- The decisions ------------------------------------------------------------------------------------------------

int warmupTargetPhase(const WarmupInputs& in) {
  const bool finishing = in.linkReady && in.hold == GraphHold::none && in.status != GraphStatus::reachable;
  return finishing ? 4 : static_cast<int>(in.status);
}

Color warmupStill() { return WremColors::isLight() ? artColor("warmupStillLight") : artColor("warmupStillDark"); }

Color warmupLabelInk(bool done, bool lit) {
  if (WremColors::isLight()) {
    if (!lit) return artColor("warmupStillLight");
    return done ? artColor("warmupInkDoneLight") : artColor("warmupInkLitLight");
  }
  if (!lit) return artColor("warmupInkIdleDark");
  return (done ? artColor("warmupGreen") : artColor("warmupAmber")).withOpacity(0.7);
}

WarmupLook warmupLook(const WarmupInputs& in, int phase) {
  phase = std::clamp(phase, 0, 4);
  WarmupLook l;
  l.finishing = in.linkReady && in.hold == GraphHold::none && in.status != GraphStatus::reachable;
  l.targetPhase = warmupTargetPhase(in);
  l.held = in.hold != GraphHold::none;
  l.green = (in.status == GraphStatus::reachable || l.finishing) && !l.held;
  l.standby = phase == 0 || in.hold == GraphHold::offline;
  l.accent = l.standby ? warmupStill() : l.green ? WremColors::greenText() : WremColors::warnText();
  static constexpr int kPhasePct[5] = {0, 15, 45, 78, 100};
  l.displayPct = in.percent > 0 ? in.percent : kPhasePct[phase];

  const auto& w = loc::l10n();
  auto set = [&](std::string label, std::string headline, std::string help, std::string circuit) {
    l.label = std::move(label);
    l.headline = std::move(headline);
    l.help = std::move(help);
    l.circuit = std::move(circuit);
  };
  if (in.hold == GraphHold::relay) {
    set(w.motionNoRelayYet(), w.motionTheRouteIsUp(), w.motionMessagesGoOnceARelay(), w.motionOpen());
  } else if (in.hold == GraphHold::offline) {
    set(w.motionOffline(), w.motionNoNetwork(), w.motionTorPicksUpAgain(), kWarmupDash);
  } else if (l.finishing) {
    set(w.motionReady(), w.motionReadyToChat(), w.motionAddressFinishing(), w.motionOpen());
  } else {
    switch (in.status) {
      case GraphStatus::off:
        set(w.motionStandby(), w.motionPreparingToConnect(), w.motionTorIsStartingIn(), kWarmupDash);
        break;
      case GraphStatus::starting:
        set(w.motionConnecting(), w.motionFindingAPrivatePath(), w.motionMakingAFreshRoute(), w.motionBuilding2());
        break;
      case GraphStatus::bootstrapped:
        set(w.motionBuilding(), w.motionCarvingThePath(), w.motionBouncingThroughRelaysSo(), w.motionOpen());
        break;
      case GraphStatus::publishing:
        set(w.motionPublishing(), w.motionAnnouncingYourArrival(), w.motionTellingTheNetworkYou(), w.motionOpen());
        break;
      case GraphStatus::reachable:
        set(w.motionReady(), w.motionYouReAnonymous(), w.motionYourIpIsHidden(), w.motionLive());
        break;
    }
  }

  l.active = phase - 1;
  if (phase == 4) {
    l.lit = {0, 1, 2, 3};
  } else {
    for (int i = 0; i + 1 < phase; ++i) l.lit.push_back(i);
  }
  static constexpr double kProgress[5] = {0, 0, 0.33, 0.66, 1.0};
  l.progress = kProgress[phase];
  return l;
}

// ---- The walk -------------------------------------------------------------------------------------------------

void WarmupWalk::walkTo(int target, bool jump) {
  timer_.cancel();
  if (jump) {
    if (phase_ != target) {
      phase_ = target;
      if (onStep_) onStep_();
    }
    return;
  }
  if (phase_ == target) return;
  const int delay = phase_ < target ? motion::warmupStepUpMs : motion::warmupStepDownMs;
  timer_ = rt::Timer::once(delay, [this, target] {
    phase_ += phase_ < target ? 1 : -1;
    if (onStep_) onStep_();
    walkTo(target, false);
  });
}

// ---- The painter ----------------------------------------------------------------------------------------------

ZigZagWarmupPainter::ZigZagWarmupPainter(int active, std::vector<int> reached, double progress, bool done,
                                         double pulse, double glow)
    : active(active), reached(std::move(reached)), progress(progress), done(done), pulse(pulse), glow(glow) {}

double ZigZagWarmupPainter::fitScale(Size size) { return std::min(size.width / kWidth, size.height / kHeight); }

void ZigZagWarmupPainter::paint(Canvas& canvas, Size size) {
  const double s = fitScale(size);
  if (!(s > 0)) return;
  const Color rest = artColor("warmupRest");
  const Color lit = done ? artColor("warmupGreen") : artColor("warmupAmber");
  canvas.save();
  canvas.translate((size.width - kWidth * s) / 2, (size.height - kHeight * s) / 2);
  canvas.scale(s);
  canvas.drawPath(warmupZigZag(), Paint::stroke(rest, 0.5));
  if (progress > 0) {
    const PathMetrics& m = warmupZigZagMetrics();
    double total = 0;
    for (const auto& c : m.contours()) total += c.length;
    double budget = std::min(progress, 1.0) * total;
    Path cut;
    for (std::size_t i = 0; i < m.contours().size() && budget > 0; ++i) {
      const double take = std::min(m.contours()[i].length, budget);
      cut.addPath(m.extract(i, 0, take));
      budget -= take;
    }
    Paint glowPaint = Paint::stroke(lit.withOpacity(0.45), 1.8);
    glowPaint.blurSigma = 2;
    canvas.drawPath(cut, glowPaint);
    canvas.drawPath(cut, Paint::stroke(lit.withOpacity(0.95), 0.9));
  }
  for (int i = 0; i < 4; ++i) drawOnion(canvas, i, kWarmupNodes[i].centre, lit);
  const bool anyLit = done || active >= 0 || !reached.empty();
  const Color ink = warmupLabelInk(done, anyLit);
  for (const WarmupNode& n : kWarmupNodes) drawLabel(canvas, n.label, n.centre.dx, ink);
  canvas.restore();
}

void ZigZagWarmupPainter::drawPulse(Canvas& canvas, Offset c, double t, double g, Color lit) {
  const double o = (1 - t) * 0.7 * g;
  if (!(o > 0)) return;
  canvas.drawCircle(c, (0.7 + 1.5 * t) * kWarmupNodeRadius, Paint::stroke(lit.withOpacity(o), 0.7));
}

void ZigZagWarmupPainter::drawOnion(Canvas& canvas, int i, Offset c, Color lit) const {
  const double g = i == active ? glow : 0;
  if (g > 0) {
    drawPulse(canvas, c, pulse, g, lit);
    drawPulse(canvas, c, std::fmod(pulse + 0.5, 1.0), g, lit);
  }
  const bool reachedHere = std::find(reached.begin(), reached.end(), i) != reached.end();
  if (i != active && !reachedHere && !done) {
    canvas.drawCircle(c, kWarmupNodeRadius, Paint::stroke(artColor("warmupRest").withOpacity(0.5), 0.6));
    return;
  }
  double b = 1;
  if (done) b = 0.55 + 0.45 * (0.5 + 0.5 * std::sin(2 * std::numbers::pi * std::fmod(pulse + 0.075 * i, 1.0)));
  struct Ring {
    double radius, opacity;
  };
  for (const Ring r : {Ring{kWarmupNodeRadius, 1.0}, Ring{7.5, 0.85}, Ring{4.2, 0.7}}) {
    canvas.drawCircle(c, r.radius, Paint::stroke(lit.withOpacity(r.opacity * b * (0.6 + 0.4 * g)), 0.6));
  }
  if (g > 0) {
    Paint core = Paint::fill(lit.withOpacity(0.5 * b * g));
    core.blurSigma = 5;
    canvas.drawCircle(c, 5.8, core);
  }
  canvas.drawCircle(c, 1.8, Paint::fill(lit.withOpacity(b)));
}

void ZigZagWarmupPainter::drawLabel(Canvas& canvas, const char* text, double x, Color ink) const {
  TextSpan span;
  span.text = text;
  Paragraph para(span, WremType::mono(7, {.color = ink, .letter = 1.3, .weight = FontWeight::medium}), {});
  para.layout(kInfinity);
  canvas.drawParagraph(para, Offset(x - para.width() / 2, kWarmupLabelTop));
}

bool ZigZagWarmupPainter::shouldRepaint(const CustomPainter& old) const {
  const auto& o = static_cast<const ZigZagWarmupPainter&>(old);
  return active != o.active || progress != o.progress || done != o.done || glow != o.glow || pulse != o.pulse ||
         reached.size() != o.reached.size();
}

// ---- The control -------------------------------------------------------------------------------------------------

std::unique_ptr<StateBase> TorWarmupGraph::createState() const { return std::make_unique<TorWarmupGraphState>(); }

void TorWarmupGraphState::initState() {
  ctl_ = AnimationController::create(vsync(), {.duration = motion::warmupPulse, .debugLabel = "warm-up pulse"});
  walk_ = std::make_unique<WarmupWalk>(warmupTargetPhase(element().props), [this] {
    if (mounted()) setState();
  });
}

void TorWarmupGraphState::didChangeDependencies() {
  reduced_ = motionStill(context());
  if (reduced_) {
    ctl_->stop();
    walk_->walkTo(warmupTargetPhase(element().props), true);
  } else if (!ctl_->isAnimating()) {
    rt::detach(ctl_->repeat(), "warm-up pulse");
  }
}

void TorWarmupGraphState::didUpdateElement(const TorWarmupGraph&) {
  const int target = warmupTargetPhase(element().props);
  if (reduced_) {
    walk_->walkTo(target, true);
  } else if (target != walk_->phase()) {
    walk_->walkTo(target, false);
  }
}

void TorWarmupGraphState::dispose() {
  walk_->cancel();
  ctl_->dispose();
}

namespace {

// A text that cross-fades to another when its content changes.
El warmupCrossFade(bool reduced, El child) {
  return make<AnimatedSwitcher>({.child = std::move(child),
                                 .duration = reduced ? Duration{0} : motion::warmupTextSwap,
                                 .switchInCurve = curves::easeOutCubic,
                                 .switchOutCurve = curves::easeInCubic});
}

El warmupText(const std::string& s, TextStyle st) {
  return keyed(Key(s), make<Text>({.text = s, .style = std::move(st), .align = TextAlign::center}));
}

}  // namespace

El TorWarmupGraphState::build(BuildContext&) {
  const WarmupInputs in = element().props;
  const WarmupLook look = warmupLook(in, walk_->phase());
  const bool glowUp = walk_->phase() < 4 || look.finishing;
  const auto ctl = ctl_;
  const Color still = warmupStill();

  El drawing = make<TweenAnimationBuilder<double>>(
      {.end = glowUp ? 1.0 : 0.0,
       .duration = reduced_ ? Duration{0} : motion::warmupPulseStrength,
       .curve = curves::easeOutCubic,
       .builder = [ctl, look, still](BuildContext&, const double& glow, const El&) {
         return make<AnimatedBuilder>({.animation = ctl, .builder = [ctl, look, glow, still](BuildContext&, const El&) {
                                         El paint = make<CustomPaint>(
                                             {.painter = std::make_shared<ZigZagWarmupPainter>(
                                                  look.active, look.lit, look.progress, look.green, ctl->value(), glow),
                                              .size = {ZigZagWarmupPainter::kWidth, kWarmupDrawingHeight}});
                                         return make<ColorFiltered>(
                                             {.filter = look.standby ? std::optional<ColorFilter>(ColorFilter::blend(
                                                                           still, BlendMode::srcIn))
                                                                     : std::nullopt,
                                              .child = sizedBox(std::nullopt, kWarmupDrawingHeight, std::move(paint))});
                                       }});
       }});

  TextStyle word = WremType::mono(11, {.color = look.accent, .letter = 4, .weight = FontWeight::medium});
  TextStyle head = WremType::serif(22, {.color = WremColors::text(),
                                        .height = 1.15,
                                        .letter = -0.3,
                                        .weight = FontWeight::light});
  head.fontStyle = slant();
  head.letterSpacing = track(-0.3);
  TextStyle help = WremType::sans({.color = WremColors::text(), .height = 1.55, .size = 11.5});
  TextStyle foot = WremType::mono(10.5, {.color = WremColors::text(), .letter = 0.4, .weight = FontWeight::normal});
  TextStyle footLit = WremType::mono(10.5, {.color = look.accent, .letter = 0.4, .weight = FontWeight::medium});

  TextSpan circuit;
  circuit.style = foot;
  for (const auto& piece : loc::markedPieces(loc::l10n().motionCircuit(look.circuit))) {
    TextSpan run;
    run.text = piece.text;
    if (piece.emphasised) run.style = footLit;
    circuit.children.push_back(std::move(run));
  }

  BoxDecoration rule;
  rule.color = WremColors::line2();
  return padding(
      EdgeInsets::symmetric(0, kWarmupAround),
      Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
              .children = {
                  std::move(drawing),
                  vgap(16),
                  warmupCrossFade(reduced_, warmupText(look.label, word)),
                  vgap(10),
                  padding(EdgeInsets::symmetric(kWarmupTextSides, 0), warmupCrossFade(reduced_, warmupText(look.headline, head))),
                  vgap(16),
                  center(sizedBox(kWarmupRuleWidth, kWarmupRuleHeight, make<DecoratedBox>({.decoration = rule}))),
                  vgap(12),
                  padding(EdgeInsets::symmetric(kWarmupTextSides, 0), warmupCrossFade(reduced_, warmupText(look.help, help))),
                  vgap(18),
                  padding(EdgeInsets::symmetric(kWarmupFootSides, 0),
                          Row({.mainAxisAlignment = MainAxisAlignment::spaceBetween,
                               .children = {make<Text>({.text = circuit.toPlainText(), .style = foot, .span = circuit}),
                                            make<Text>({.text = loc::percent(look.displayPct / 100.0),
                                                        .style = footLit})}})),
              }}));
}

}  // namespace velmo::controls

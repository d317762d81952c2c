#include "controls/voice_bars.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "controls/atmo_wash.h"
#include "controls/motion.h"
#include "controls/press_scale.h"
#include "controls/stroke_icon.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "controls/voice_theme.h"
#include "l10n/l10n.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::controls {

namespace {

using namespace ui;
namespace vt = voicetheme;

El voiceIcon(std::vector<std::string> paths, double size, Color colour, bool mirror = false) {
  return make<StrokeIcon>({.paths = strokePaths(std::move(paths)), .size = size, .colour = colour, .mirror = mirror});
}

El monoClock(const std::string& text, Color colour) {
  return make<Text>({.text = text, .style = WremType::mono(13, {.color = colour}), .maxLines = 1});
}

// A swap of keyed faces: the new one fades in and scales up from 0.4 (only the
// fade, and shorter, under reduced motion).
El popSwap(BuildContext& ctx, El child) {
  const bool still = motionStill(ctx);
  return make<AnimatedSwitcher>(
      {.child = std::move(child),
       .duration = still ? vt::iconSwapStill : vt::iconSwap,
       .switchInCurve = houseCurve(),
       .switchOutCurve = curves::easeInCubic,
       .transitionBuilder = [still](El c, Anim a) -> El {
         El faded = make<FadeTransition>({.opacity = a, .child = c});
         if (still) return faded;
         return make<ScaleTransition>({.scale = DoubleTween{vt::popFrom, 1}.animate(a), .child = faded});
       }});
}

// A bar's way in and out: it rises into place and fades in, and sinks and
// fades out when leaving (then it takes no touches).
El barShell(const std::shared_ptr<AnimationController>& show, bool leaving, double bottomInset, Color edge, El row) {
  BoxDecoration d;
  d.color = WremColors::surface2();
  Border b;
  b.top = BorderSide{edge, vt::barEdge};
  d.border = b;
  El bar = make<Container>({.padding = EdgeInsets{vt::barPadH, 0, vt::barPadH, bottomInset},
                            .decoration = d,
                            .child = sizedBox(std::nullopt, vt::barHeight, std::move(row))});
  return make<IgnorePointer>({.ignoring = leaving, .child = make<AnimatedBuilder>(
                                  {.animation = show, .builder = [show, bar](BuildContext& ctx, const El&) -> El {
                                     const double v = show->value();
                                     const double rise = motionStill(ctx) ? 0 : (1 - v) * vt::barRise;
                                     return make<Transform>({.transform = Matrix::translation(0, rise),
                                                             .child = opacity(v, bar)});
                                   }})});
}

void runShow(const std::shared_ptr<AnimationController>& show, bool leaving) {
  if (leaving) {
    rt::detach(show->animateTo(0, vt::barOut, curves::easeInCubic), "voice bar out");
  }
}

}  // namespace

// ---- The mic glyph ------------------------------------------------------------------------------------------------

El MicGlyph::build(BuildContext& ctx) const {
  const bool still = motionStill(ctx);
  El badge = make<AnimatedOpacity>(
      {.opacity = props.disguised ? 1.0 : 0.0,
       .duration = still ? vt::badgeFadeStill : vt::badgeFade,
       .child = make<AnimatedScale>({.scale = props.disguised || still ? 1.0 : vt::badgeFrom,
                                     .duration = vt::badgeScale,
                                     .curve = props.disguised ? houseCurve() : curves::easeInCubic,
                                     .child = make<Container>({.decoration = [] {
                                                                 BoxDecoration d;
                                                                 d.color = WremColors::amber();
                                                                 d.shape = BoxShape::circle;
                                                                 return d;
                                                               }(),
                                                               .child = sizedBox(vt::badgeSize, vt::badgeSize,
                                                                                 center(voiceIcon(voiceicons::masks(),
                                                                                                  vt::badgeSize - 3,
                                                                                                  WremColors::onAmber())))})})});
  return sizedBox(vt::glyphSize + vt::badgeSize / 2, vt::glyphSize + vt::badgeSize / 2,
                  make<Stack>({.children = {make<Positioned>({.left = 0, .top = 0,
                                                              .child = voiceIcon(voiceicons::mic(), vt::glyphSize,
                                                                                 WremColors::text2())}),
                                            make<Positioned>({.bottom = 0, .end = 0, .child = badge})}}));
}

// ---- The level meter -------------------------------------------------------------------------------------------------

int LevelsPainter::room(double width) { return std::max(0, int(std::floor((width + 2) / vt::levelStep))); }

std::vector<Rect> LevelsPainter::bars(Size size) const {
  std::vector<Rect> out;
  const int fit = room(size.width);
  const int n = std::min<int>(fit, int(levels.size()));
  const std::size_t first = levels.size() - std::size_t(n);
  for (int i = 0; i < n; ++i) {
    double v = levels[first + std::size_t(i)];
    if (std::isnan(v)) v = 0;
    v = std::clamp(v, 0.0, 1.0);
    const double h = v * (size.height - vt::levelBar) + vt::levelBar;
    const double back = (n - i - 1) * vt::levelStep;
    const double left = rtl ? back : size.width - vt::levelBar - back;
    out.push_back(Rect::fromLTWH(left, (size.height - h) / 2, vt::levelBar, h));
  }
  return out;
}

void LevelsPainter::paint(Canvas& canvas, Size size) {
  Paint p;
  p.color = colour;
  for (const auto& r : bars(size)) {
    canvas.drawRRect(RRect::fromRect(r, BorderRadius::circular(vt::levelBar / 2)), p);
  }
}

bool LevelsPainter::shouldRepaint(const CustomPainter& old) const {
  const auto* o = dynamic_cast<const LevelsPainter*>(&old);
  return !o || o->levels != levels || o->colour != colour || o->rtl != rtl;
}

El VoiceLevels::build(BuildContext& ctx) const {
  const bool rtl = directionOf(ctx) == TextDirection::rtl;
  return sizedBox(props.width, vt::levelsHeight,
                  make<CustomPaint>({.painter = std::make_shared<LevelsPainter>(props.levels, props.colour, rtl),
                                     .size = {props.width, vt::levelsHeight}}));
}

// ---- The record dot --------------------------------------------------------------------------------------------------

std::unique_ptr<StateBase> RecordDot::createState() const { return std::make_unique<RecordDotState>(); }

void RecordDotState::initState() {
  c_ = AnimationController::create(vsync(), {.value = 1, .duration = vt::dotPulse, .debugLabel = "record dot"});
  front_ = appFront().listen([this](bool) {
    if (mounted()) decide();
  });
}

void RecordDotState::didChangeDependencies() { decide(); }

void RecordDotState::didUpdateElement(const RecordDot& old) {
  if (old.props.active != element().props.active) decide();
}

void RecordDotState::decide() {
  const auto front = appFront().inFront();
  const bool pulse = element().props.active && (!front || *front) && !motionStill(context());
  if (pulse == pulsing_) return;
  pulsing_ = pulse;
  if (pulse) {
    rt::detach(c_->repeat(0.0, 1.0, true), "record dot");
  } else {
    c_->stop();
    c_->setValue(1);
  }
}

double RecordDotState::opacity() const {
  if (!pulsing_) return 1;
  return vt::dotLow + (1 - vt::dotLow) * curves::easeInOut->transform(c_->value());
}

void RecordDotState::dispose() {
  front_.cancel();
  c_->dispose();
}

El RecordDotState::build(BuildContext&) {
  BoxDecoration d;
  d.color = element().props.colour;
  d.shape = BoxShape::circle;
  El dot = sizedBox(vt::dotSize, vt::dotSize, make<DecoratedBox>({.decoration = d}));
  return make<AnimatedBuilder>(
      {.animation = c_, .builder = [this, dot](BuildContext&, const El&) { return ui::opacity(opacity(), dot); }});
}

// ---- The held bar ----------------------------------------------------------------------------------------------------

std::unique_ptr<StateBase> VoiceRecordBar::createState() const { return std::make_unique<VoiceRecordBarState>(); }

void VoiceRecordBarState::initState() {
  show_ = AnimationController::create(vsync(), {.duration = vt::barIn, .debugLabel = "voice record bar"});
  if (element().props.leaving) return;
  rt::detach(show_->animateTo(1, vt::barIn, curves::easeOutCubic), "voice bar in");
}

void VoiceRecordBarState::didUpdateElement(const VoiceRecordBar& old) {
  if (element().props.leaving && !old.props.leaving) runShow(show_, true);
}

void VoiceRecordBarState::dispose() { show_->dispose(); }

El VoiceRecordBarState::build(BuildContext& ctx) {
  const auto& p = element().props;
  const bool still = motionStill(ctx);
  const bool rtl = directionOf(ctx) == TextDirection::rtl;
  const Color meter = p.disguised ? WremColors::amber() : WremColors::rose();
  const double d = std::clamp(p.slide, 0.0, vt::slideMax);
  El slideHint = Row({.mainAxisSize = MainAxisSize::min,
                      .spacing = 6,
                      .children = {p.disguised ? voiceIcon(voiceicons::masks(), vt::smallIcon, WremColors::amber())
                                               : voiceIcon(voiceicons::chevronStart(), vt::smallIcon,
                                                           WremColors::text2(), true),
                                   make<Flexible>({.child = make<Text>({.text = p.disguised ? p.disguisedSlideText
                                                                                            : p.slideText,
                                                                        .style = WremType::sans({.color = WremColors::text2()}),
                                                                        .overflow = TextOverflow::ellipsis,
                                                                        .maxLines = 1})})}});
  const double shift = still ? 0 : (rtl ? d / 2 : -d / 2);
  slideHint = make<Transform>({.transform = Matrix::translation(shift, 0),
                               .child = opacity(1 - vt::hintFade * std::min(1.0, d / vt::cancelAt), center(slideHint))});
  El releaseHint = center(make<Text>({.text = p.releaseText,
                                      .style = WremType::sans({.color = WremColors::rose(), .weight = FontWeight::medium}),
                                      .maxLines = 1}));
  El hints = make<Stack>({.children = {make<AnimatedOpacity>({.opacity = p.armed ? 0.0 : 1.0,
                                                              .duration = vt::hintSwap,
                                                              .child = slideHint}),
                                       make<AnimatedOpacity>({.opacity = p.armed ? 1.0 : 0.0,
                                                              .duration = vt::hintSwap,
                                                              .child = releaseHint})}});
  El close = make<PressScale>({.child = sizedBox(vt::roundSize, vt::roundSize,
                                                 center(voiceIcon(voiceicons::close(), vt::iconSize, WremColors::text2()))),
                               .onTap = p.onClose,
                               .scale = vt::closePressScale,
                               .label = p.closeLabel});
  El row = Row({.spacing = vt::barGap,
                .children = {make<RecordDot>({.active = !p.armed, .colour = WremColors::rose()}),
                             monoClock(p.clock, WremColors::text()),
                             make<AnimatedOpacity>({.opacity = p.armed ? 0.0 : 1.0,
                                                    .duration = vt::hintSwap,
                                                    .child = make<VoiceLevels>({.levels = p.levels,
                                                                                .colour = meter,
                                                                                .width = vt::meterWidth})}),
                             Expanded(std::move(hints)), std::move(close)}});
  return barShell(show_, p.leaving, p.bottomInset, p.armed ? WremColors::rose() : WremColors::line(), std::move(row));
}

// ---- The lock pill ---------------------------------------------------------------------------------------------------

bool VoiceLockPill::closedAt(double progress) { return progress >= vt::pillClosedAt; }

std::unique_ptr<StateBase> VoiceLockPill::createState() const { return std::make_unique<VoiceLockPillState>(); }

void VoiceLockPillState::initState() {
  nudge_ = AnimationController::create(vsync(), {.duration = vt::pillNudge, .debugLabel = "lock pill nudge"});
  show_ = AnimationController::create(vsync(), {.duration = vt::pillIn, .debugLabel = "lock pill"});
  rt::detach(show_->animateTo(1, vt::pillIn, houseCurve()), "lock pill in");
}

void VoiceLockPillState::didChangeDependencies() {
  if (motionStill(context())) {
    nudge_->stop();
    nudge_->setValue(0);
  } else if (!nudge_->isAnimating()) {
    rt::detach(nudge_->repeat(0.0, 1.0, true), "lock pill nudge");
  }
}

void VoiceLockPillState::didUpdateElement(const VoiceLockPill& old) {
  if (element().props.leaving && !old.props.leaving) {
    rt::detach(show_->animateTo(0, vt::pillOut, curves::easeInCubic), "lock pill out");
  }
}

void VoiceLockPillState::dispose() {
  nudge_->dispose();
  show_->dispose();
}

El VoiceLockPillState::build(BuildContext& ctx) {
  const auto& p = element().props;
  const double progress = std::clamp(p.progress, 0.0, 1.0);
  const bool still = motionStill(ctx);
  const Color tone = lerp(WremColors::text2(), WremColors::amber(), progress);
  const bool closed = VoiceLockPill::closedAt(progress);
  El lock = make<AnimatedSwitcher>(
      {.child = keyed(Key(closed ? "closed" : "open"),
                      voiceIcon(closed ? voiceicons::lockClosed() : voiceicons::lockOpen(), vt::iconSize, tone)),
       .duration = vt::lockSwap});
  auto nudge = nudge_;
  El arrow = make<AnimatedBuilder>(
      {.animation = nudge, .builder = [nudge, progress, still](BuildContext&, const El&) -> El {
         const double bob = still ? 0 : -vt::pillBob * curves::easeInOut->transform(nudge->value());
         return make<Transform>({.transform = Matrix::translation(0, bob),
                                 .child = opacity(1 - progress, voiceIcon(voiceicons::arrowUp(), vt::smallIcon,
                                                                          WremColors::text2()))});
       }});
  BoxDecoration d;
  d.color = WremColors::surface2();
  d.borderRadius = BorderRadius::circular(vt::pillWidth / 2);
  d.border = Border::all(lerp(WremColors::line(), WremColors::amber(), progress), 1);
  El pill = make<Semantics>(
      {.label = loc::l10n().voiceSlideUpToLock(),
       .excludeSemantics = true,
       .child = make<Container>({.decoration = d,
                                 .child = sizedBox(vt::pillWidth, vt::pillHeight,
                                                   Column({.mainAxisAlignment = MainAxisAlignment::spaceEvenly,
                                                           .children = {lock, arrow}}))})});
  auto show = show_;
  return make<IgnorePointer>({.ignoring = true, .child = make<AnimatedBuilder>(
                                                    {.animation = show, .builder = [show, pill, progress, still](
                                                                                       BuildContext&, const El&) -> El {
                                                       const double v = show->value();
                                                       const double up = still ? 0
                                                                               : (1 - v) * vt::barRise -
                                                                                     vt::pillTravel * progress;
                                                       return make<Transform>({.transform = Matrix::translation(0, up),
                                                                               .child = opacity(v, pill)});
                                                     }})});
}

// ---- Round buttons ---------------------------------------------------------------------------------------------------

std::unique_ptr<StateBase> VoiceRound::createState() const { return std::make_unique<VoiceRoundState>(); }

void VoiceRoundState::initState() {
  pop_ = AnimationController::create(vsync(), {.value = 0, .duration = vt::roundPop, .debugLabel = "voice round"});
}

void VoiceRoundState::dispose() { pop_->dispose(); }

El VoiceRoundState::build(BuildContext& ctx) {
  const auto& p = element().props;
  if (!popped_) {
    // The face pops in once, when the button is first built (at once under reduced motion).
    popped_ = true;
    if (motionStill(ctx)) {
      pop_->setValue(1);
    } else {
      rt::detach(pop_->animateTo(1, vt::roundPop, houseCurve()), "voice round pop");
    }
  }
  auto pop = pop_;
  El face = make<AnimatedBuilder>({.animation = pop, .builder = [pop](BuildContext&, const El& c) -> El {
                                     return make<Transform>({.transform = Matrix::scaling(
                                                                 vt::popFrom + (1 - vt::popFrom) * pop->value(),
                                                                 vt::popFrom + (1 - vt::popFrom) * pop->value()),
                                                             .alignment = Alignment::center,
                                                             .child = c});
                                   }, .child = p.child});
  return make<PressScale>({.child = make<ConstrainedBox>(
                               {BoxConstraints{std::max(p.width, vt::roundSize), kInfinity, vt::roundSize, vt::roundSize},
                                center(face)}),
                           .onTap = p.onTap,
                           .scale = vt::roundPressScale,
                           .label = p.label,
                           .radius = vt::roundSize / 2});
}

// ---- Rings -----------------------------------------------------------------------------------------------------------

void VoiceRingPainter::paint(Canvas& canvas, Size size) {
  const double stroke = std::max(1.5, size.width / 9);
  const Rect box = Rect::fromLTWH(stroke / 2, stroke / 2, size.width - stroke, size.height - stroke);
  Paint t;
  t.color = track;
  t.style = PaintStyle::stroke;
  t.strokeWidth = stroke;
  canvas.drawOval(box, t);
  Paint p = t;
  p.color = colour;
  p.cap = StrokeCap::round;
  const double start = -std::numbers::pi / 2;
  if (value) {
    const double sweep = std::clamp(*value, 0.0, 1.0) * 2 * std::numbers::pi;
    if (sweep > 0) canvas.drawArc(box, start, sweep, false, p);
  } else {
    canvas.drawArc(box, start + turn * 2 * std::numbers::pi, std::numbers::pi / 2, false, p);
  }
}

bool VoiceRingPainter::shouldRepaint(const CustomPainter& old) const {
  const auto* o = dynamic_cast<const VoiceRingPainter*>(&old);
  return !o || o->value != value || o->turn != turn || o->colour != colour || o->track != track;
}

namespace {

// An endless ring turning once a second.
class VoiceSpinner final : public StatefulElement {
 public:
  struct Props {
    double size;
    Color colour;
  };
  explicit VoiceSpinner(Props p) : props(p) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

class VoiceSpinnerState final : public State<VoiceSpinner> {
 public:
  void initState() override {
    turn_ = AnimationController::create(vsync(), {.duration = Duration{1000}, .debugLabel = "voice ring"});
    rt::detach(turn_->repeat(), "voice ring");
  }
  void dispose() override { turn_->dispose(); }
  El build(BuildContext&) override {
    const auto p = element().props;
    auto turn = turn_;
    return make<AnimatedBuilder>({.animation = turn, .builder = [turn, p](BuildContext&, const El&) -> El {
                                    return make<CustomPaint>(
                                        {.painter = std::make_shared<VoiceRingPainter>(std::nullopt, turn->value(),
                                                                                       p.colour,
                                                                                       p.colour.withOpacity(0.2)),
                                         .size = {p.size, p.size}});
                                  }});
  }

 private:
  std::shared_ptr<AnimationController> turn_;
};

std::unique_ptr<StateBase> VoiceSpinner::createState() const { return std::make_unique<VoiceSpinnerState>(); }

}  // namespace

El voiceRing(BuildContext& ctx, std::optional<double> value, double size, Color colour, double stillValue) {
  El ring;
  if (!value && !motionStill(ctx)) {
    ring = make<VoiceSpinner>({.size = size, .colour = colour});
  } else {
    ring = make<CustomPaint>({.painter = std::make_shared<VoiceRingPainter>(value ? value : std::optional(stillValue),
                                                                            0, colour, colour.withOpacity(0.2)),
                              .size = {size, size}});
  }
  return sizedBox(size, size, ring);
}

// ---- The chip --------------------------------------------------------------------------------------------------------

bool MaskChip::wordShows(double textScale, double screenWidth) {
  return vt::chipWordPt * textScale <= vt::chipWordMaxPt && screenWidth >= vt::chipNarrow;
}

El MaskChip::build(BuildContext& ctx) const {
  const bool still = motionStill(ctx);
  const auto screen = screenInfoOf(ctx);
  const Color ink = props.on ? WremColors::onAmber() : WremColors::text();
  El icon;
  if (props.busy) {
    icon = keyed(Key("busy"), voiceRing(ctx, props.progress, vt::chipRing, ink));
  } else {
    icon = keyed(Key(props.on ? "on" : "off"),
                 voiceIcon(voiceicons::masks(), vt::iconSize - 2, ink));
  }
  El iconSwap = make<AnimatedSwitcher>(
      {.child = icon,
       .duration = vt::chipChange,
       .transitionBuilder = [still](El c, Anim a) -> El {
         El faded = make<FadeTransition>({.opacity = a, .child = c});
         if (still) return faded;
         return make<AnimatedBuilder>({.animation = a, .builder = [a](BuildContext&, const El& ch) -> El {
                                         const double v = a->value();
                                         const double s = vt::popFrom + (1 - vt::popFrom) * v;
                                         const double r = vt::chipTurn * (1 - v) * 2 * std::numbers::pi;
                                         return make<Transform>({.transform = Matrix::rotation(r) * Matrix::scaling(s, s),
                                                                 .alignment = Alignment::center,
                                                                 .child = ch});
                                       }, .child = faded});
       }});
  const std::string word = props.on ? loc::l10n().voiceDisguised() : loc::l10n().voiceYourVoice();
  std::vector<El> inside{iconSwap};
  if (wordShows(screen.textScaleFactor, screen.size.width)) {
    inside.push_back(make<Flexible>({.child = make<AnimatedSwitcher>(
                                         {.child = keyed(Key(word), make<Text>({.text = word,
                                                                                .style = WremType::mono(
                                                                                    11, {.color = ink}),
                                                                                .overflow = TextOverflow::ellipsis,
                                                                                .maxLines = 1})),
                                          .duration = vt::chipChange})}));
  }
  El pill = make<AnimatedContainer>(
      {.padding = EdgeInsets::symmetric(vt::chipPadH, 0),
       .decoration = [&] {
         BoxDecoration d;
         d.color = props.on ? WremColors::amber() : WremColors::surface3();
         d.borderRadius = BorderRadius::circular(vt::chipHeight / 2);
         return d;
       }(),
       .duration = still ? Duration{0} : vt::chipChange,
       .curve = houseCurve(),
       .child = sizedBox(std::nullopt, vt::chipHeight,
                         Row({.mainAxisSize = MainAxisSize::min, .spacing = 6, .children = std::move(inside)}))});
  auto tap = props.onTap;
  return make<Semantics>(
      {.label = loc::l10n().voiceDisguiseThisNote(),
       .value = word,
       .hint = word,  // a button reads its value as its description
       .button = true,
       .toggled = props.on,
       .onTap = tap,
       .excludeSemantics = true,
       .child = make<GestureDetector>(
           {.onTap = tap,
            .behavior = HitTestBehavior::opaque,
            .child = make<ConstrainedBox>({BoxConstraints{vt::chipTap, kInfinity, vt::chipTap, kInfinity}, center(pill)})})});
}

// ---- The locked bar --------------------------------------------------------------------------------------------------

std::unique_ptr<StateBase> VoiceLockedBar::createState() const { return std::make_unique<VoiceLockedBarState>(); }

void VoiceLockedBarState::initState() {
  show_ = AnimationController::create(vsync(), {.value = 1, .duration = vt::barOut, .debugLabel = "voice locked bar"});
}

void VoiceLockedBarState::didUpdateElement(const VoiceLockedBar& old) {
  if (element().props.leaving && !old.props.leaving) runShow(show_, true);
}

void VoiceLockedBarState::dispose() { show_->dispose(); }

El VoiceLockedBarState::build(BuildContext& ctx) {
  const auto& p = element().props;
  const bool still = motionStill(ctx);
  const auto& l = loc::l10n();
  const Color meter = p.disguised ? WremColors::amber() : WremColors::rose();
  El del = make<VoiceRound>({.label = l.voiceDeleteNote(),
                             .onTap = p.onDelete,
                             .child = voiceIcon(voiceicons::trash(), vt::iconSize, WremColors::rose())});
  El middle;
  if (p.preview) {
    El playIcon = popSwap(ctx, keyed(Key(p.playing ? "pause" : "play"),
                                     voiceIcon(p.playing ? voiceicons::pause() : voiceicons::play(), vt::iconSize,
                                               WremColors::text())));
    middle = Row({.spacing = vt::barGap / 2,
                  .children = {make<VoiceRound>({.label = p.playing ? l.videoViewerPause() : l.videoViewerPlay(),
                                                 .onTap = p.onPlay,
                                                 .child = playIcon}),
                               Expanded(make<VoiceWave>({.peaks = p.peaks,
                                                         .progress = p.played,
                                                         .played = WremColors::amber(),
                                                         .base = WremColors::text3()})),
                               monoClock(p.clock, WremColors::text())}});
  } else {
    middle = Row({.spacing = vt::barGap,
                  .children = {make<RecordDot>({.active = true, .colour = WremColors::rose()}),
                               monoClock(p.clock, WremColors::text()),
                               Expanded(align(Alignment::centerStart,
                                              make<LayoutBuilder>({.builder = [p, meter](BuildContext&,
                                                                                         const BoxConstraints& c) -> El {
                                                return make<VoiceLevels>(
                                                    {.levels = p.levels,
                                                     .colour = meter,
                                                     .width = std::min(vt::meterMaxWidth, c.maxWidth)});
                                              }})))}});
  }
  El middleSwap = make<AnimatedSwitcher>(
      {.child = keyed(Key(p.preview ? "preview" : "recording"), middle),
       .duration = still ? vt::faceSwapStill : vt::faceSwap,
       .switchInCurve = curves::easeOutCubic,
       .transitionBuilder = [still](El c, Anim a) -> El {
         El faded = make<FadeTransition>({.opacity = a, .child = c});
         if (still) return faded;
         return make<AnimatedBuilder>({.animation = a, .builder = [a](BuildContext&, const El& ch) -> El {
                                         return make<Transform>(
                                             {.transform = Matrix::translation(0, (1 - a->value()) * vt::barRise / 2),
                                              .child = ch});
                                       }, .child = faded});
       }});
  El second;
  if (p.preview) {
    second = make<MaskChip>(
        {.on = p.disguised, .busy = p.disguising, .progress = p.disguiseProgress, .onTap = p.onChip});
  } else {
    BoxDecoration ring;
    ring.shape = BoxShape::circle;
    ring.border = Border::all(WremColors::rose(), 1.6);
    BoxDecoration square;
    square.color = WremColors::rose();
    square.borderRadius = BorderRadius::circular(2);
    second = make<VoiceRound>(
        {.label = l.voiceStopRecording(),
         .onTap = p.onStop,
         .child = make<Container>({.decoration = ring,
                                   .child = sizedBox(vt::roundFace - 8, vt::roundFace - 8,
                                                     center(make<Container>({.decoration = square,
                                                                             .child = sizedBox(10, 10, nullptr)})))})});
  }
  BoxDecoration sendFace;
  sendFace.color = WremColors::amber();
  sendFace.shape = BoxShape::circle;
  El send = make<VoiceRound>({.label = l.commonSend(),
                              .onTap = p.onSend,
                              .child = make<Container>({.decoration = sendFace,
                                                        .child = sizedBox(vt::roundFace, vt::roundFace,
                                                                          center(voiceIcon(voiceicons::arrowUp(),
                                                                                           vt::iconSize,
                                                                                           WremColors::onAmber())))})});
  El row = Row({.spacing = vt::barGap / 2, .children = {del, Expanded(middleSwap), second, send}});
  return barShell(show_, p.leaving, p.bottomInset, p.disguised ? WremColors::amber() : WremColors::line(),
                  std::move(row));
}

}  // namespace velmo::controls

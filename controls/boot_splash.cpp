#include "controls/boot_splash.h"

#include <algorithm>

#include "controls/marks.h"
#include "controls/motion.h"
#include "controls/motion_theme.h"
#include "controls/onion_loader.h"
#include "controls/press_scale.h"
#include "controls/rows.h"
#include "controls/theme.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/l10n.h"
#include "runtime/task.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::controls {

namespace {

using namespace ui;

constexpr double kSplashOnion = 132;
constexpr double kSplashSides = 32;
constexpr double kSplashBottomSpace = 28;
constexpr double kSplashHopBox = 14;
constexpr double kSplashHopDot = 9;
constexpr double kSplashLinkWidth = 28;
constexpr double kSplashLinkTop = 6.5;

// The part begin..end of the entrance, eased out cubic.
double splashPart(double v, double begin, double end) {
  return curves::easeOutCubic->transform(std::clamp((v - begin) / (end - begin), 0.0, 1.0));
}

El splashRise(const std::shared_ptr<AnimationController>& in, double begin, double end, El child) {
  return make<AnimatedBuilder>({.animation = in, .builder = [in, begin, end, child](BuildContext&, const El&) {
    const double t = splashPart(in->value(), begin, end);
    return ui::opacity(t, make<Transform>({.transform = Matrix::translation(0, (1 - t) * motion::splashRiseBy),
                                           .child = child}));
  }});
}

El splashText(const std::string& s, TextStyle st, const std::string& key = {}) {
  El t = make<Text>({.text = s, .style = std::move(st), .align = TextAlign::center});
  return key.empty() ? t : keyed(Key(key), t);
}

El splashHopDot(const std::string& label, double h) {
  BoxDecoration dot;
  dot.color = WremColors::amber().withOpacity(std::clamp(h, 0.0, 1.0));
  dot.shape = BoxShape::circle;
  dot.boxShadow = {BoxShadow{WremColors::amber().withOpacity(std::clamp(h - 0.4, 0.0, 1.0) * 0.6), {}, 8}};
  const double d = kSplashHopDot * (0.8 + 0.3 * h);
  return Column({.mainAxisSize = MainAxisSize::min,
                 .spacing = 6,
                 .children = {sizedBox(kSplashHopBox, kSplashHopBox,
                                       center(sizedBox(d, d, make<DecoratedBox>({.decoration = dot})))),
                              make<Text>({.text = label,
                                          .style = WremType::mono(10, {.color = WremColors::text()}),
                                          .softWrap = false,
                                          .maxLines = 1})}});
}

El splashLink(double clock, double offset, bool reduced, bool rtl) {
  return padding(EdgeInsets{0, kSplashLinkTop, 0, 0},
                 sizedBox(kSplashLinkWidth, 1,
                          make<CustomPaint>({.painter = std::make_shared<LinkPainter>(
                                                 splashTravel(clock, offset, reduced), WremColors::line2(),
                                                 WremColors::amber(), rtl),
                                             .size = {kSplashLinkWidth, 1}})));
}

}  // namespace

SplashBottom splashBottom(bool firstRunAsk, bool keyStoreSlow) {
  if (firstRunAsk) return SplashBottom::ask;
  return keyStoreSlow ? SplashBottom::slow : SplashBottom::first;
}

std::unique_ptr<StateBase> TorBootSplash::createState() const { return std::make_unique<TorBootSplashState>(); }

void TorBootSplashState::initState() {
  c_ = AnimationController::create(vsync(), {.duration = motion::splashHops, .debugLabel = "splash hops"});
  in_ = AnimationController::create(vsync(), {.duration = motion::splashEntrance, .debugLabel = "splash entrance"});
  if (auto* port = element().props.port) {
    listener_ = port->addListener([this] {
      if (mounted()) setState();
    });
  }
}

void TorBootSplashState::didChangeDependencies() {
  reduced_ = motionStill(context());
  if (const auto fixed = element().props.hopClock) {
    c_->stop();
    c_->setValue(*fixed);
    in_->stop();
    in_->setValue(1);
    return;
  }
  if (reduced_) {
    c_->stop();
    in_->stop();
    in_->setValue(1);
    return;
  }
  if (!c_->isAnimating()) rt::detach(c_->repeat(), "splash hops");
  if (!entered_) {
    entered_ = true;
    rt::detach(in_->forward(), "splash entrance");
  }
}

void TorBootSplashState::dispose() {
  if (auto* port = element().props.port) port->removeListener(listener_);
  c_->dispose();
  in_->dispose();
}

El TorBootSplashState::build(BuildContext& ctx) {
  SplashPort* port = element().props.port;
  const auto& w = loc::l10n();
  const std::string line = port ? port->bootLine() : std::string();
  const bool rtl = directionOf(ctx) == TextDirection::rtl;
  const bool reduced = reduced_;
  const Duration rise = reduced ? Duration{0} : motion::splashLineRise;
  const Duration swap = reduced ? Duration{0} : motion::splashBottomSwap;

  El status = Column(
      {.mainAxisSize = MainAxisSize::min,
       .children = {
           make<AnimatedSwitcher>(
               {.child = splashText(line, WremType::mono(12, {.color = WremColors::amberText()}), "line:" + line),
                .duration = rise,
                .switchInCurve = curves::easeOutCubic,
                .switchOutCurve = curves::easeInCubic,
                .transitionBuilder =
                    [](El child, Anim a) {
                      return make<FadeTransition>(
                          {.opacity = a,
                           .child = make<SlideTransition>(
                               {.position = std::make_shared<TweenAnimation<Offset>>(
                                    a, Tween<Offset>(Offset(0, 0.35), Offset(0, 0))),
                                .child = child})});
                    }}),
           vgap(8),
           padding(EdgeInsets::symmetric(8, 0),
                   splashText(line == w.appStartingTor() ? w.torBootSplashTheNetworkThatKeeps()
                                                          : w.torBootSplashMadeOnThisPhoneShown(),
                              WremType::sans({.color = WremColors::text(), .height = 1.5, .size = 12.5}))),
       }});

  const auto c = c_;
  // A fixed clock shows the lights where it stands, even with motion reduced.
  const bool stillHops = reduced && !element().props.hopClock;
  El hops = excludeSemantics(make<AnimatedBuilder>(
      {.animation = c, .builder = [c, reduced = stillHops, rtl](BuildContext&, const El&) {
         const auto& hopWords = loc::l10n();
         const double v = c->value();
         return make<FittedBox>(
             {.fit = BoxFit::scaleDown,
              .child = Row({.mainAxisSize = MainAxisSize::min,
                            .crossAxisAlignment = CrossAxisAlignment::start,
                            .children = {splashHopDot(hopWords.torBootSplashHopEntry(), splashHop(v, 0, reduced)),
                                         splashLink(v, 0, reduced, rtl),
                                         splashHopDot(hopWords.torBootSplashHopMiddle(), splashHop(v, 0.33, reduced)),
                                         splashLink(v, 0.33, reduced, rtl),
                                         splashHopDot(hopWords.torBootSplashHopExit(), splashHop(v, 0.66, reduced))}})});
       }}));

  El bottom;
  const TextStyle note = WremType::sans({.color = WremColors::text(), .height = 1.5, .size = 12.5});
  switch (splashBottom(port && port->firstRunAsk(), port && port->keyStoreSlow())) {
    case SplashBottom::ask: {
      BoxDecoration fill;
      fill.color = WremColors::amber();
      fill.borderRadius = BorderRadius::circular(WremMetrics::buttonRadius);
      El connect = make<PressScale>(
          {.child = make<Container>({.padding = EdgeInsets::symmetric(22, 13),
                                     .decoration = fill,
                                     .child = center(make<Text>(
                                         {.text = w.torBootSplashConnect(),
                                          .style = WremType::sans(
                                              {.color = WremColors::onAmber(), .size = 14, .weight = 600})}))}),
           .onTap = [port] { port->pickFirstRun(false); },
           .label = w.torBootSplashConnect(),
           .radius = WremMetrics::buttonRadius});
      bottom = Column(Key("ask"), {.mainAxisSize = MainAxisSize::min,
                                   .crossAxisAlignment = CrossAxisAlignment::stretch,
                                   .children = {splashText(w.torBootSplashIfTorIsBlocked(), note), vgap(14),
                                                std::move(connect), vgap(8),
                                                make<WremGhostButton>({.label = w.torBootSplashTorIsBlockedHere(),
                                                                       .onTap = [port] { port->blockedHere(); }})}});
      break;
    }
    case SplashBottom::slow:
      bottom = Column(
          Key("slow"),
          {.mainAxisSize = MainAxisSize::min,
           .children = {splashText(w.torBootSplashTakingLonger(), note), vgap(2),
                        make<PressScale>({.child = padding(EdgeInsets::symmetric(12, 8),
                                                           make<Text>({.text = w.bootFailedCloseAndReopen(),
                                                                       .style = WremType::sans(
                                                                           {.color = WremColors::amberText(),
                                                                            .size = 13})})),
                                          .onTap = [port] { port->reopen(); },
                                          .label = w.bootFailedCloseAndReopen()})}});
      break;
    case SplashBottom::first:
      bottom = splashText(w.torBootSplashFirstLaunchTakesA(), WremType::mono(10, {.color = WremColors::text()}),
                          "first");
      break;
  }
  El bottomBlock = make<AnimatedSize>(
      {.duration = swap,
       .curve = curves::easeOutCubic,
       .alignment = Alignment::bottomCenter,
       .child = make<AnimatedSwitcher>({.child = std::move(bottom), .duration = swap})});

  const std::optional<Color> stroke =
      WremColors::isLight() ? std::optional<Color>(WremColors::amberDeep()) : std::nullopt;
  return semanticsLabel(
      kSplashLabel,
      coloredBox(WremColors::ink(),
                 padding(EdgeInsets{kSplashSides, 0, kSplashSides, kSplashBottomSpace},
                         Column({.crossAxisAlignment = CrossAxisAlignment::center,
                                 .children = {
                                     Spacer(),
                                     make<OnionLoader>({.size = kSplashOnion,
                                                        .tint = WremColors::amber(),
                                                        .stroke = stroke}),
                                     vgap(26),
                                     splashRise(in_, 0.1, 0.6,
                                                splashText(w.torBootSplashNoShortcutsNoTraces(),
                                                           WremType::serif(23, {.color = WremColors::text(),
                                                                                .height = 1.2,
                                                                                .italic = true}))),
                                     vgap(18),
                                     splashRise(in_, 0.25, 0.8, std::move(status)),
                                     vgap(24),
                                     splashRise(in_, 0.4, 1.0, std::move(hops)),
                                     Spacer(),
                                     vgap(24),
                                     splashRise(in_, 0.6, 1.0, std::move(bottomBlock)),
                                 }}))));
}

}  // namespace velmo::controls

#include "controls/send_pill.h"

#include <cmath>
#include <numbers>

#include "controls/motion.h"
#include "controls/motion_theme.h"
#include "controls/onion_paint.h"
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

constexpr double kPillSpinner = 10;
constexpr double kPillSpinnerGap = 4;
constexpr double kPillLabelGap = 7;
constexpr double kPillFillAlpha = 0.1;
constexpr EdgeInsets kPillPadding{9, 3, 9, 3};
constexpr int kPillOnions = 3;

}  // namespace

std::unique_ptr<StateBase> SendPill::createState() const { return std::make_unique<SendPillState>(); }

void SendPillState::initState() {
  // The period is fixed for the pill's life, whatever the mode becomes later.
  ctl_ = AnimationController::create(
      vsync(), {.duration = element().props.mode == PrivacyMode::privateRoute ? motion::sendPillSpinPrivate
                                                                              : motion::sendPillSpin,
                .debugLabel = "send pill spin"});
}

void SendPillState::didChangeDependencies() { paceSendPill(*ctl_, motionStill(context()), element().props.waiting); }

void SendPillState::didUpdateElement(const SendPill& old) {
  if (old.props.waiting != element().props.waiting) {
    paceSendPill(*ctl_, motionStill(context()), element().props.waiting);
  }
}

void SendPillState::dispose() { ctl_->dispose(); }

int SendPillState::onionCount() const {
  const auto& p = element().props;
  return p.mode == PrivacyMode::privateRoute && !p.waiting ? kPillOnions : 0;
}

El SendPillState::build(BuildContext&) {
  const auto& p = element().props;
  if (p.mode == PrivacyMode::fast && !p.waiting) return shrink();
  const Color color = p.waiting ? WremColors::amberText() : WremColors::violetText();
  const std::string text = p.waiting ? loc::l10n().pairCodeWaitingForThem() : loc::l10n().motion3Hops();
  std::vector<El> children{make<Text>(
      {.text = text,
       .style = WremType::mono(9.5, {.color = color, .letter = 0.5, .weight = FontWeight::medium}),
       .maxLines = 1})};
  if (onionCount() > 0) {
    children.push_back(hgap(kPillLabelGap));
    const auto ctl = ctl_;
    children.push_back(make<AnimatedBuilder>({.animation = ctl, .builder = [ctl, color](BuildContext&, const El&) {
      std::vector<El> spins;
      for (int i = 0; i < kPillOnions; ++i) {
        spins.push_back(sizedBox(kPillSpinner, kPillSpinner,
                                 make<CustomPaint>({.painter = std::make_shared<OnionSpinPainter>(
                                                        ctl->value(), double(i) / kPillOnions, color),
                                                    .size = {kPillSpinner, kPillSpinner}})));
      }
      return Row({.mainAxisSize = MainAxisSize::min, .spacing = kPillSpinnerGap, .children = std::move(spins)});
    }}));
  }
  BoxDecoration d;
  d.color = color.withOpacity(kPillFillAlpha);
  d.borderRadius = BorderRadius::circular(999);
  return make<Container>({.padding = kPillPadding,
                          .decoration = d,
                          .child = Row({.mainAxisSize = MainAxisSize::min,
                                        .crossAxisAlignment = CrossAxisAlignment::center,
                                        .children = std::move(children)})});
}

// ---- The breathing dot -----------------------------------------------------------------------------------------

std::unique_ptr<StateBase> BreathDot::createState() const { return std::make_unique<BreathDotState>(); }

double BreathDot::opacityAt(double v) { return 0.5 + 0.5 * std::sin(2 * std::numbers::pi * v); }

namespace {

// Breathes the counted times (or for ever), then rebuilds the dot opaque
// unless it has gone meanwhile.
rt::Task<void> breathe(std::shared_ptr<AnimationController> ctl, std::optional<int> count, std::weak_ptr<bool> alive,
                       std::function<void()> done) {
  auto run = ctl->repeat(0.0, 1.0, false, std::nullopt, count);
  co_await run;
  if (alive.lock() && !ctl->disposed()) done();
}

}  // namespace

void BreathDotState::initState() {
  ctl_ = AnimationController::create(vsync(), {.duration = motion::breathDot, .debugLabel = "breath dot"});
  rt::detach(breathe(ctl_, element().props.count, alive_, [this] { setState(); }), "breath dot");
}

void BreathDotState::dispose() {
  alive_.reset();
  ctl_->dispose();
}

double BreathDotState::opacity() const {
  if (still_) return 1;
  if (element().props.count && !ctl_->isAnimating()) return 1;
  return BreathDot::opacityAt(ctl_->value());
}

El BreathDotState::build(BuildContext& ctx) {
  const auto& p = element().props;
  still_ = motionStill(ctx);
  BoxDecoration d;
  d.color = p.color;
  d.shape = BoxShape::circle;
  El dot = sizedBox(p.size, p.size, make<DecoratedBox>({.decoration = d}));
  if (still_) {
    ctl_->stop();
    return dot;
  }
  return make<AnimatedBuilder>(
      {.animation = ctl_, .builder = [this, dot](BuildContext&, const El&) { return ui::opacity(opacity(), dot); }});
}

}  // namespace velmo::controls

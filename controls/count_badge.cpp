#include "controls/count_badge.h"

#include <algorithm>
#include <utility>

#include "controls/motion.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "runtime/task.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::controls {

using namespace ui;

std::string CountBadge::textFor(const Props& p, std::int64_t count) {
  if (p.textOf) return p.textOf(count);
  // Western digits always: std::to_string never localises.
  if (count <= p.max) return std::to_string(count);
  return std::to_string(p.max) + "+";
}

CountBadge::Props CountBadge::forRow(std::int64_t count) {
  return {.count = count, .fontSize = 10, .minWidth = 18, .inset = EdgeInsets::symmetric(6, 1.5), .start = 8};
}
CountBadge::Props CountBadge::forPin(std::int64_t count) {
  return {.count = count, .fontSize = 11.5, .minWidth = 24, .inset = EdgeInsets::symmetric(8, 3)};
}
CountBadge::Props CountBadge::forJump(std::int64_t count) {
  return {.count = count,
          .fontSize = 9,
          .minWidth = 18,
          .inset = EdgeInsets::symmetric(5, 1),
          .ring = WremColors::surface()};
}
CountBadge::Props CountBadge::forPinned(std::int64_t count) {
  return {.count = count,
          .fontSize = 8.5,
          .minWidth = 14,
          .inset = EdgeInsets::symmetric(3.5, 0.5),
          .textOf = [](std::int64_t n) {
            return std::to_string(std::min<std::int64_t>(n, CountBadgeLook::max));
          }};
}

std::unique_ptr<StateBase> CountBadge::createState() const { return std::make_unique<CountBadgeState>(); }

// ---- The state ----------------------------------------------------------------------------------------------------

bool CountBadgeState::still() const { return motionStill(const_cast<CountBadgeState*>(this)->context()); }

void CountBadgeState::rebuild() {
  if (mounted()) setState();
}

void CountBadgeState::initState() {
  const CountBadge::Props& p = element().props;
  visible_ = p.count >= 1;
  if (visible_) shown_ = CountBadge::textFor(p, p.count);
  // Both clocks keep their time under reduced motion: the fades still take 120 ms then.
  roll_ = AnimationController::create(vsync(), {.value = 1.0,
                                                .duration = CountBadgeLook::roll,
                                                .behavior = AnimationBehavior::preserve,
                                                .debugLabel = "count badge digits"});
  pop_ = AnimationController::create(vsync(), {.value = visible_ ? 1.0 : 0.0,
                                               .duration = CountBadgeLook::appear,
                                               .reverseDuration = CountBadgeLook::disappear,
                                               .behavior = AnimationBehavior::preserve,
                                               .debugLabel = "count badge pop"});
  rollTick_ = rt::listen(roll_->changes(), [this] {
    if (roll_->value() >= 1) leaving_.reset();
    rebuild();
  });
  popTick_ = rt::listen(pop_->changes(), [this] { rebuild(); });
}

void CountBadgeState::didUpdateElement(const CountBadge& old) {
  const CountBadge::Props& p = element().props;
  if (p.count != old.props.count) up_ = p.count > old.props.count;
  const bool stillNow = still();
  roll_->duration = stillNow ? CountBadgeLook::rollStill : CountBadgeLook::roll;
  pop_->duration = stillNow ? CountBadgeLook::popStill : CountBadgeLook::appear;
  pop_->reverseDuration = stillNow ? CountBadgeLook::popStill : CountBadgeLook::disappear;
  const bool visible = p.count >= 1;
  if (visible && !visible_) {
    // Popping in: the new text shows at once, without a roll.
    visible_ = true;
    shown_ = CountBadge::textFor(p, p.count);
    leaving_.reset();
    roll_->setValue(1);
    rt::detach(pop_->forward(), "count badge pop");
    return;
  }
  if (!visible && visible_) {
    // Going: the last text stays while the badge shrinks away.
    visible_ = false;
    rt::detach(pop_->reverse(), "count badge pop");
    return;
  }
  if (!visible) return;
  const std::string next = CountBadge::textFor(p, p.count);
  if (next == shown_) return;
  leaving_ = shown_;
  shown_ = next;
  rt::detach(roll_->forward(0.0), "count badge digits");
}

void CountBadgeState::dispose() {
  rollTick_.reset();
  popTick_.reset();
  roll_->dispose();
  pop_->dispose();
}

double CountBadgeState::rollValue() const { return roll_ ? roll_->value() : 1; }
double CountBadgeState::popValue() const { return pop_ ? pop_->value() : (visible_ ? 1 : 0); }

double CountBadgeState::incomingShift() const {
  if (still()) return 0;
  const double e = curves::easeOutCubic->transform(rollValue());
  return (up_ ? 1 : -1) * CountBadgeLook::rollFrom * (1 - e);
}

double CountBadgeState::leavingShift() const {
  if (still()) return 0;
  const double e = curves::easeInCubic->transform(rollValue());
  return (up_ ? -1 : 1) * CountBadgeLook::rollFrom * e;
}

double CountBadgeState::scale() const {
  if (still()) return 1;
  const double v = popValue();
  // In along the house curve, out along ease-in cubic.
  const bool going = pop_ && (pop_->status() == AnimationStatus::reverse || pop_->status() == AnimationStatus::dismissed);
  const double c = going ? curves::easeInCubic->transform(v) : houseCurve()->transform(v);
  return CountBadgeLook::popFrom + (1 - CountBadgeLook::popFrom) * c;
}

El CountBadgeState::build(BuildContext& ctx) {
  const CountBadge::Props& p = element().props;
  const double pop = popValue();
  if (!visible_ && pop <= 0) return sizedBox(0, 0);
  const bool stillNow = motionStill(ctx);
  TextStyle style = WremType::mono(p.fontSize, {.color = p.textColor.value_or(WremColors::onAmber()),
                                                .letter = 0,
                                                .weight = FontWeight::semiBold});
  style.height = CountBadgeLook::lineHeight;
  auto digits = [&](const std::string& t) {
    // Left to right in every language, so that "99+" never reads "+99".
    return make<Text>({.text = t,
                       .style = style,
                       .align = TextAlign::center,
                       .direction = TextDirection::ltr,
                       .softWrap = false,
                       .maxLines = 1});
  };
  const double v = rollValue();
  std::vector<El> texts;
  if (leaving_ && v < 1) {
    const double fade = 1 - (stillNow ? v : curves::easeInCubic->transform(v));
    texts.push_back(keyed(Key("old:" + *leaving_),
                          opacity(fade, make<FractionalTranslation>({.translation = Offset(0, leavingShift()),
                                                                     .child = digits(*leaving_)}))));
  }
  const double in = leaving_ && v < 1 ? (stillNow ? v : curves::easeOutCubic->transform(v)) : 1.0;
  texts.push_back(keyed(Key("new:" + shown_),
                        opacity(in, make<FractionalTranslation>({.translation = Offset(0, leaving_ ? incomingShift() : 0),
                                                                 .child = digits(shown_)}))));
  BoxDecoration look{.color = p.fill.value_or(WremColors::amber()),
                     .borderRadius = BorderRadius::circular(CountBadgeLook::fullyRound)};
  if (p.ring) look.border = Border::all(*p.ring, CountBadgeLook::ringWidth);
  El badge = make<Container>(
      {.padding = p.inset,
       .decoration = look,
       .constraints = BoxConstraints{.minWidth = p.minWidth},
       .clip = true,
       .child = make<Stack>({.alignment = Alignment::center, .children = std::move(texts)})});
  if (!stillNow) {
    badge = make<AnimatedSize>({.duration = CountBadgeLook::resize,
                                .curve = curves::easeOutCubic,
                                .alignment = Alignment::centerStart,
                                .child = badge});
  }
  const double fade = curves::easeOut->transform(pop);
  return padding(EdgeInsets::directional(p.start, 0, 0, 0),
                 opacity(fade, Transform::scale(scale(), badge)));
}

}  // namespace velmo::controls

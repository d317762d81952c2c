#include "controls/bubble_marks.h"

#include <algorithm>

#include "controls/chat_theme.h"
#include "controls/motion.h"
#include "controls/theme_colors.h"
#include "controls/timed_switch.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::controls {

namespace {

bool leavingNow(const std::weak_ptr<ui::Animation<double>>& weak) {
  using namespace ui;
  auto a = weak.lock();
  return a && (a->status() == AnimationStatus::reverse || a->status() == AnimationStatus::dismissed);
}

ui::AnimatedSwitcher::LayoutBuilder stackedAt(ui::Alignment at) {
  using namespace ui;
  return [at](El current, const std::vector<El>& previous) {
    std::vector<El> kids = previous;
    if (current) kids.push_back(std::move(current));
    return make<Stack>({.alignment = at, .children = std::move(kids)});
  };
}

}  // namespace

// ---- SentTick ----------------------------------------------------------------------------------------------------

double SentTick::nodScaleAt(double v) {
  return chat::tickNodPeak - (chat::tickNodPeak - 1) * houseCurve()->transform(std::clamp(v, 0.0, 1.0));
}

std::unique_ptr<ui::StateBase> SentTick::createState() const { return std::make_unique<SentTickState>(); }

void SentTickState::initState() {
  using namespace ui;
  nod_ = AnimationController::create(vsync(), {1.0, chat::tickNod, std::nullopt, 0, 1, AnimationBehavior::preserve, "tick nod"});
  tick_ = rt::listen(nod_->changes(), [this] { setState(); });
}

void SentTickState::didUpdateElement(const SentTick& old) {
  if (!old.props.delivered && element().props.delivered && !ui::motionStill(context())) nod_->forward(0.0);
}

void SentTickState::dispose() {
  tick_.reset();
  nod_->dispose();
}

double SentTickState::nod() const { return nod_->value(); }

ui::El SentTickState::build(ui::BuildContext& ctx) {
  using namespace ui;
  const auto& p = element().props;
  const bool still = motionStill(ctx);
  const bool rtl = directionOf(ctx) == TextDirection::rtl;
  El tick = make<Text>({.text = "\u2713",
                        .style = {.color = p.color, .fontSize = chat::tickSize, .fontWeight = FontWeight::bold, .height = 1.0},
                        .softWrap = false,
                        .maxLines = 1});
  tick = Transform::scale(SentTick::nodScaleAt(nod_->value()), tick);
  El shown = p.delivered
                 ? keyed(Key("tick-delivered"),
                         padding(EdgeInsets::directional(chat::tickLabelGap, 0, 0, 0),
                                 make<Text>({.text = p.label, .style = p.style, .softWrap = false, .maxLines = 1})))
                 : keyed(Key("tick-sent"), sizedBox(0, 0));
  AnimatedSwitcher::Props s;
  s.child = std::move(shown);
  s.duration = still ? chat::tickLabelFadeStill : chat::tickLabelFade;
  s.switchInCurve = curves::easeOut;
  s.switchOutCurve = curves::easeOut;
  if (!still) {
    const double from = (rtl ? 1 : -1) * chat::tickLabelSlide;
    s.transitionBuilder = [from](El child, Anim a) {
      AnimationPtr<Offset> slide = drive<Offset>(a, [from](double v) { return Offset{from * (1 - v), 0}; });
      return make<FadeTransition>({a, make<SlideTransition>({.position = slide, .child = std::move(child)})});
    };
  }
  s.layoutBuilder = stackedAt(Alignment::centerStart);
  El label = timedSwitcher(ctx, std::move(s));
  if (!still) {
    label = make<AnimatedSize>({.duration = chat::tickLabelRoom,
                                .curve = curves::easeOutCubic,
                                .alignment = Alignment::centerStart,
                                .child = label});
  }
  return Row({.mainAxisSize = MainAxisSize::min, .children = {tick, make<Flexible>({.child = label})}});
}

// ---- BubbleEntrance -------------------------------------------------------------------------------------------

BubbleEntrance::Look BubbleEntrance::lookAt(double v, bool mine, bool glow, bool still) {
  v = std::clamp(v, 0.0, 1.0);
  Look l;
  const double e = still ? 1.0 : houseCurve()->transform(v);
  const double span = still ? chat::entranceFadeSpanStill : chat::entranceFadeSpan;
  l.opacity = ui::curves::easeOut->transform(std::clamp(v / span, 0.0, 1.0));
  if (!still) {
    const double rest = 1 - e;
    l.dx = (mine ? 1 : -1) * chat::entranceShiftX * rest;
    l.dy = (mine ? chat::entranceOwnDrop : chat::entranceOtherDrop) * rest;
    l.scale = 1 - (mine ? chat::entranceOwnShrink : chat::entranceOtherShrink) * rest;
  }
  if (mine && glow && !still && v < 1) {
    l.glowAlpha = chat::entranceGlowAlpha * (1 - v);
    l.glowBlur = chat::entranceGlowBlur + chat::entranceGlowBlurGrow * (1 - v);
  }
  return l;
}

namespace {

class BubbleEntranceState final : public ui::State<BubbleEntrance> {
 public:
  void initState() override {
    using namespace ui;
    if (!element().props.animate) return;
    // The clock keeps its time under reduced motion: the fade still takes it.
    ctl_ = AnimationController::create(vsync(), {0.0, chat::entranceRun, std::nullopt, 0, 1, AnimationBehavior::preserve, "bubble entrance"});
    tick_ = rt::listen(ctl_->changes(), [this] { setState(); });
    ctl_->forward(0.0);
  }
  void dispose() override {
    tick_.reset();
    if (ctl_) ctl_->dispose();
  }
  ui::El build(ui::BuildContext& ctx) override {
    using namespace ui;
    const auto& p = element().props;
    const double v = ctl_ ? ctl_->value() : 1.0;
    if (v >= 1) return p.child;
    const BubbleEntrance::Look l = BubbleEntrance::lookAt(v, p.mine, p.glow, motionStill(ctx));
    const double dir = directionOf(ctx) == TextDirection::rtl ? -1 : 1;
    El c = p.child;
    if (l.glowAlpha > 0) {
      c = make<DecoratedBox>(
          {.decoration = {.borderRadius = BorderRadius::circular(chat::entranceGlowRadius),
                          .boxShadow = {BoxShadow{.color = WremColors::amber().withOpacity(l.glowAlpha),
                                                  .blurRadius = l.glowBlur,
                                                  .spreadRadius = chat::entranceGlowSpread}}},
           .child = c});
    }
    if (l.scale != 1) c = Transform::scale(l.scale, c, p.mine ? Alignment::bottomEnd : Alignment::centerStart);
    if (l.dx != 0 || l.dy != 0) c = Transform::translate(Offset{dir * l.dx, l.dy}, c);
    return opacity(l.opacity, c);
  }

 private:
  ui::Controller ctl_;
  rt::ListenerHandle tick_;
};

}  // namespace

std::unique_ptr<ui::StateBase> BubbleEntrance::createState() const { return std::make_unique<BubbleEntranceState>(); }

// ---- CornerSwap -------------------------------------------------------------------------------------------------

ui::El CornerSwap::build(ui::BuildContext& ctx) const {
  using namespace ui;
  const bool still = motionStill(ctx);
  AnimatedSwitcher::Props s;
  s.child = props.child;
  s.duration = still ? chat::cornerSwapStill : chat::cornerSwap;
  s.switchInCurve = curves::easeOutCubic;
  s.switchOutCurve = curves::easeInCubic;
  s.transitionBuilder = [still](El child, Anim a) {
    if (still) return make<FadeTransition>({a, std::move(child)});
    std::weak_ptr<Animation<double>> weak = a;
    Anim grow = drive<double>(a, [weak](double v) {
      return leavingNow(weak) ? 1.0 : chat::cornerSwapFrom + (1 - chat::cornerSwapFrom) * v;
    });
    return make<FadeTransition>(
        {a, make<ScaleTransition>({.scale = grow, .alignment = Alignment::bottomEnd, .child = std::move(child)})});
  };
  s.layoutBuilder = stackedAt(Alignment::bottomEnd);
  return timedSwitcher(ctx, std::move(s));
}

}  // namespace velmo::controls

#include "controls/swipe_to_reply.h"

#include <algorithm>
#include <cmath>

#include "controls/chat_theme.h"
#include "controls/motion.h"
#include "controls/press_scale.h"
#include "controls/stroke_icon.h"
#include "controls/theme_colors.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/gestures.h"
#include "ui/layout.h"

namespace velmo::controls {

namespace {

// The reply arrow (curving back towards the start), in the 24-unit square.
const StrokePaths& replyArrowPaths() {
  static const StrokePaths p = strokePaths({"M9 14L4 9l5-5", "M4 9h10.5a5.5 5.5 0 0 1 5.5 5.5V20"});
  return p;
}

}  // namespace

std::unique_ptr<ui::StateBase> SwipeToReply::createState() const { return std::make_unique<SwipeToReplyState>(); }

void SwipeToReplyState::initState() {
  ui::AnimationController::Options o;
  o.duration = chat::swipeSettle;
  o.behavior = ui::AnimationBehavior::preserve;  // reduced motion is handled by settle
  o.debugLabel = "swipe settle";
  spring_ = ui::AnimationController::create(vsync(), o);
  tick_ = rt::listen(spring_->changes(), [this] {
    if (!mounted() || !settling_) return;
    const double v = spring_->value();
    // The house curve may pass its end on the way: the row rests at 0.
    if (v >= 1) settling_ = false;
    setState([&] { drag_ = v >= 1 ? 0 : settleFrom_ * (1 - houseCurve()->transform(v)); });
  });
}

void SwipeToReplyState::dispose() {
  scrollRest_.cancel();
  tick_.reset();
  spring_->dispose();
}

void SwipeToReplyState::update(double dx) {
  // A drag that starts while the row settles back is not taken.
  if (!mounted() || spring_->isAnimating()) return;
  double next = drag_ + direction_ * dx;
  if (next < 0) next = 0;
  if (next > chat::swipeThreshold) next = chat::swipeThreshold + (next - chat::swipeThreshold) * chat::swipeBand;
  if (next > chat::swipeLimit) next = chat::swipeLimit;
  const bool nowArmed = next >= chat::swipeThreshold;
  if (nowArmed && !armed_) haptic(Haptic::selectionClick);
  setState([&] {
    armed_ = nowArmed;
    drag_ = next;
  });
}

void SwipeToReplyState::end() {
  scrollRest_.cancel();
  scrolling_ = false;
  if (!mounted()) return;
  const bool reply = armed_;
  armed_ = false;
  if (reply && element().props.onReply) element().props.onReply();
  if (mounted()) settle();
}

void SwipeToReplyState::settle() {
  if (drag_ == 0) {
    setState();
    return;
  }
  if (ui::motionStill(context())) {
    settling_ = false;
    spring_->stop();
    setState([&] { drag_ = 0; });
    return;
  }
  settleFrom_ = drag_;
  settling_ = true;
  rt::detach(spring_->forward(0.0), "swipe settle");
}

ui::El SwipeToReplyState::build(ui::BuildContext& ctx) {
  using namespace ui;
  direction_ = directionOf(ctx) == TextDirection::rtl ? -1 : 1;
  const bool still = motionStill(ctx);
  const double p = std::clamp(drag_ / chat::swipeThreshold, 0.0, 1.0);
  El arrow = make<StrokeIcon>({.paths = replyArrowPaths(), .size = chat::swipeArrow, .colour = WremColors::amber(),
                               .mirror = true});
  arrow = make<AnimatedScale>({.scale = armed_ && !still ? chat::swipeArmedGrow : 1.0,
                               .duration = chat::swipeArmedRun,
                               .curve = curves::easeOutBack,
                               .child = arrow});
  arrow = opacity(p, Transform::scale(chat::swipeArrowFrom + (1 - chat::swipeArrowFrom) * p, arrow));
  El behind = make<Positioned>({.top = 0,
                                .bottom = 0,
                                .start = chat::swipeArrowInset,
                                .child = excludeSemantics(center(arrow))});
  El row = Transform::translate(Offset{direction_ * drag_, 0}, element().props.child);

  GestureDetector::Props g;
  g.behavior = HitTestBehavior::opaque;
  g.supportedDevices = {PointerDevice::touch, PointerDevice::stylus, PointerDevice::touchpad};
  g.onHorizontalDragUpdate = [this](const DragUpdateDetails& d) { update(d.primaryDelta); };
  g.onHorizontalDragEnd = [this](const DragEndDetails&) { end(); };
  g.onHorizontalDragCancel = [this] { end(); };
  g.child = make<Stack>({.children = {behind, row}});
  return touchpadSwipes(
      make<GestureDetector>(std::move(g)), [this](double d) { update(d); }, [this] { end(); }, scrolling_,
      scrollRest_);
}

ui::El touchpadSwipes(ui::El detector, std::function<void(double)> move, std::function<void()> end,
                      bool& scrolling, rt::Timer& rest) {
  using namespace ui;
  Listener::Props l;
  l.behavior = HitTestBehavior::translucent;
  l.onPointerScroll = [move = std::move(move), end = std::move(end), &scrolling, &rest](const PointerEvent& e) {
    if (e.device != PointerDevice::touchpad) return;
    const double dx = e.scrollDelta.dx, dy = e.scrollDelta.dy;
    if (!scrolling && std::abs(dx) <= std::abs(dy)) return;
    e.handled = true;
    scrolling = true;
    move(-dx);
    rest = rt::Timer::once(chat::swipeScrollRestMs, end);
  };
  l.child = std::move(detector);
  return make<Listener>(std::move(l));
}

ui::El noMouseSwipe(ui::El row) {
  using namespace ui;
  GestureDetector::Props g;
  g.behavior = HitTestBehavior::translucent;
  g.supportedDevices = {PointerDevice::mouse};
  g.onHorizontalDragStart = [](const DragStartDetails&) {};
  g.onHorizontalDragUpdate = [](const DragUpdateDetails&) {};
  g.onHorizontalDragEnd = [](const DragEndDetails&) {};
  g.child = std::move(row);
  return make<GestureDetector>(std::move(g));
}

}  // namespace velmo::controls

#include "controls/swipe_actions.h"

#include <algorithm>
#include <cmath>

#include "controls/chat_theme.h"
#include "controls/motion.h"
#include "controls/press_scale.h"
#include "controls/swipe_to_reply.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/gestures.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::controls {

namespace {

// What shows under a swiped row on one side.
class SwipeBehind final : public ui::StatelessElement {
 public:
  struct Props {
    SwipeAction action;
    bool atStart = false;
    rt::ValueNotifier<SwipeDrag>* drag = nullptr;
  };
  explicit SwipeBehind(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext&) const override {
    using namespace ui;
    const SwipeAction a = props.action;
    const bool atStart = props.atStart;
    return make<ValueListenableBuilder<SwipeDrag>>(
        {.valueListenable = props.drag, .builder = [a, atStart](BuildContext& ctx, const SwipeDrag& d, const El&) {
           const bool still = motionStill(ctx);
           const double p = std::clamp(d.progress / chat::swipeActThreshold, 0.0, 1.0);
           El circle = make<AnimatedContainer>(
               {.decoration = BoxDecoration{.color = d.reached ? a.color : a.color.withOpacity(chat::swipeActFaint),
                                            .shape = BoxShape::circle},
                .width = chat::swipeActCircle,
                .height = chat::swipeActCircle,
                .duration = chat::swipeActFill,
                .curve = curves::easeOut,
                .child = center(a.icon ? a.icon(d.reached ? a.onColor : a.color, chat::swipeActIcon) : El())});
           if (!still) circle = Transform::scale(chat::swipeActFrom + (1 - chat::swipeActFrom) * curves::easeOut->transform(p), circle);
           El label = make<Text>({.text = a.label,
                                  .style = WremType::mono(chat::swipeActText, {.color = a.color, .weight = FontWeight::semiBold}),
                                  .softWrap = false,
                                  .maxLines = 1});
           El content = Column({.mainAxisSize = MainAxisSize::min,
                                .children = {circle, sizedBox(std::nullopt, chat::swipeActGap), opacity(still ? 1.0 : p, label)}});
           return make<DecoratedBox>(
               {.decoration = {.color = WremColors::surface2()},
                .child = padding(atStart ? EdgeInsets::directional(chat::swipeActInset, 0, 0, 0)
                                         : EdgeInsets::directional(0, 0, chat::swipeActInset, 0),
                                 make<Align>({.alignment = atStart ? Alignment::centerStart : Alignment::centerEnd,
                                              .child = content}))});
         }});
  }
};

}  // namespace

std::unique_ptr<ui::StateBase> SwipeActions::createState() const { return std::make_unique<SwipeActionsState>(); }

void SwipeActionsState::initState() {
  back_ = ui::AnimationController::create(
      vsync(), {0.0, chat::swipeActBack, std::nullopt, 0, 1, ui::AnimationBehavior::preserve, "swipe back"});
  tick_ = rt::listen(back_->changes(), [this] {
    if (!mounted()) return;
    const double v = back_->value();
    setState([&] { offset_ = v >= 1 ? 0 : backFrom_ * (1 - houseCurve()->transform(v)); });
    if (v >= 1) drag_.setValue({});
  });
}

void SwipeActionsState::dispose() {
  scrollRest_.cancel();
  tick_.reset();
  back_->dispose();
}

double SwipeActionsState::width() const {
  const ui::Size s = const_cast<SwipeActionsState*>(this)->context().size();
  return s.width > 0 ? s.width : 1;
}

void SwipeActionsState::update(double dx) {
  if (!mounted() || running_ || back_->isAnimating()) return;
  double next = offset_ + direction_ * dx;
  // Towards the end only with a start action.
  if (!element().props.startAction && next > 0) next = 0;
  next = std::clamp(next, -width(), width());
  const SwipeDrag was = drag_.value();
  const SwipeDrag now{std::abs(next) / width(), std::abs(next) / width() >= chat::swipeActThreshold};
  if (now.reached && !was.reached) haptic(Haptic::selectionClick);
  drag_.setValue(now);
  setState([&] { offset_ = next; });
}

void SwipeActionsState::release() {
  scrollRest_.cancel();
  scrolling_ = false;
  if (!mounted() || running_) return;
  if (!drag_.value().reached) {
    springBack();
    return;
  }
  const auto& p = element().props;
  const std::optional<SwipeAction> chosen = offset_ < 0 ? std::optional<SwipeAction>(p.endAction) : p.startAction;
  if (!chosen || !chosen->run) {
    springBack();
    return;
  }
  running_ = true;
  auto guard = std::weak_ptr<bool>(alive_);
  rt::detach(
      [](SwipeActionsState* self, std::function<rt::Task<void>()> run, std::weak_ptr<bool> alive) -> rt::Task<void> {
        try {
          co_await run();
        } catch (...) {
          // A failing action changes nothing more; the row springs back all the same.
        }
        if (alive.expired() || !self->mounted()) co_return;
        self->running_ = false;
        self->springBack();
      }(this, chosen->run, guard),
      "swipe action");
}

void SwipeActionsState::springBack() {
  if (offset_ == 0) {
    drag_.setValue({});
    return;
  }
  if (ui::motionStill(context())) {
    drag_.setValue({});
    setState([&] { offset_ = 0; });
    return;
  }
  backFrom_ = offset_;
  back_->forward(0.0);
}

ui::El SwipeActionsState::build(ui::BuildContext& ctx) {
  using namespace ui;
  direction_ = directionOf(ctx) == TextDirection::rtl ? -1 : 1;
  const auto& p = element().props;
  // Swiped towards the end the start side shows, and the other way round; the
  // row keeps its place in the stack so that it keeps its state.
  El behind = sizedBox(0, 0);
  if (offset_ > 0 && p.startAction) {
    behind = make<SwipeBehind>({.action = *p.startAction, .atStart = true, .drag = &drag_});
  } else if (offset_ < 0) {
    behind = make<SwipeBehind>({.action = p.endAction, .atStart = false, .drag = &drag_});
  }
  std::vector<El> layers{Positioned::fill(behind)};
  layers.push_back(Transform::translate(Offset{direction_ * offset_, 0}, noMouseSwipe(p.child)));
  GestureDetector::Props g;
  g.behavior = HitTestBehavior::translucent;
  g.onHorizontalDragUpdate = [this](const DragUpdateDetails& d) { update(d.primaryDelta); };
  g.onHorizontalDragEnd = [this](const DragEndDetails&) { release(); };
  g.onHorizontalDragCancel = [this] { release(); };
  g.child = make<Stack>({.children = std::move(layers)});
  return touchpadSwipes(
      make<GestureDetector>(std::move(g)), [this](double d) { update(d); }, [this] { release(); }, scrolling_,
      scrollRest_);
}

}  // namespace velmo::controls

#include "controls/earlier_chip.h"

#include <algorithm>
#include <cmath>

#include "controls/chat_theme.h"
#include "controls/motion.h"
#include "controls/press_scale.h"
#include "controls/stroke_icon.h"
#include "controls/theme_colors.h"
#include "l10n/l10n.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"
#include "ui/view.h"

namespace velmo::controls {

namespace {

// An arrow pointing up, in the 24-unit icon square.
const StrokePaths& earlierArrowPaths() {
  static const StrokePaths p = strokePaths({"M12 19V5", "M6 11l6-6 6 6"});
  return p;
}

bool onePositionWithExtents(ui::ScrollController* c) {
  return c && c->positionCount() == 1 && c->position().haveDimensions();
}

}  // namespace

double earlierRoomAt(double textScale) {
  using namespace chat;
  const double line = std::max(earlierLineFloor, earlierTextSize * textScale * earlierTextHeight);
  return line + 2 * earlierPadY + 2 * earlierBorder + earlierRoomGap;
}

double earlierRoom(ui::BuildContext& ctx) { return earlierRoomAt(ui::screenInfoOf(ctx).textScaleFactor); }

// ---- The room ------------------------------------------------------------------------------------------------------

std::unique_ptr<ui::StateBase> EarlierRoom::createState() const { return std::make_unique<EarlierRoomState>(); }

void EarlierRoomState::initState() {
  ui::AnimationController::Options o;
  o.duration = chat::earlierRoomRun;
  // Reduced motion is handled by aim (one step after one frame).
  o.behavior = ui::AnimationBehavior::preserve;
  o.debugLabel = "earlier room";
  t_ = ui::AnimationController::create(vsync(), o);
  tick_ = rt::listen(t_->changes(), [this] { step(); });
}

void EarlierRoomState::dispose() {
  *alive_ = false;
  tick_.reset();
  t_->dispose();
}

void EarlierRoomState::didChangeDependencies() {
  target_ = earlierRoom(context());
  aim();
}

void EarlierRoomState::didUpdateElement(const EarlierRoom&) { aim(); }

void EarlierRoomState::aim() {
  const double target = element().props.show ? target_ : 0;
  if (target == to_) return;
  from_ = room_;
  to_ = target;
  if (ui::motionStill(context())) {
    t_->stop();
    ui::View* v = context().view();
    if (!v) return;
    auto alive = alive_;
    v->addPostFrameCallback([this, alive, target] {
      if (!*alive || !mounted() || to_ != target) return;
      move(target);
      setState();
    });
    return;
  }
  rt::detach(t_->forward(0.0), "earlier room");
}

void EarlierRoomState::step() {
  if (!mounted()) return;
  const double v = from_ + (to_ - from_) * houseCurve()->transform(t_->value());
  if (v != room_) {
    move(v);
    setState();
  }
}

void EarlierRoomState::move(double value) {
  const double delta = value - room_;
  room_ = value;
  ui::ScrollController* c = element().props.controller;
  if (!onePositionWithExtents(c)) return;
  ui::ScrollPosition& p = c->position();
  const bool reversed = element().props.reversed;
  const double offset = p.pixels(), lo = p.minScrollExtent(), hi = p.maxScrollExtent();
  const bool pinned = reversed ? offset <= lo + 1 : hi - offset <= 1;
  ui::View* v = context().view();
  auto alive = alive_;
  if (reversed) {
    // The list keeps the rows it shows in place when its leading inset
    // changes, so a reader scrolled up sees nothing move. At the newest end
    // the room opens under the newest rows instead: the offset goes back to
    // the end the list moved it from.
    if (!pinned || delta <= 0 || !v) return;
    v->addPostFrameCallback([this, alive, delta] {
      if (!*alive || !mounted() || !onePositionWithExtents(element().props.controller)) return;
      ui::ScrollPosition& q = element().props.controller->position();
      const double back = std::max(q.minScrollExtent() - q.pixels(), -delta);
      if (back < 0) q.correctBy(back);
    });
    return;
  }
  if (!pinned) return;
  if (hi <= lo) {
    // Rows that do not fill the view: once laid out with the room, show the end.
    if (!v) return;
    v->addPostFrameCallback([this, alive] {
      if (!*alive || !mounted() || !onePositionWithExtents(element().props.controller)) return;
      ui::ScrollPosition& q = element().props.controller->position();
      if (q.pixels() < q.maxScrollExtent()) q.jumpTo(q.maxScrollExtent());
    });
    return;
  }
  // At the end of a reading-order list the room pushes the rows up; a
  // shrinking room never takes the offset below the start.
  p.correctBy(std::max(delta, lo - offset));
}

ui::El EarlierRoomState::build(ui::BuildContext& ctx) {
  const auto& b = element().props.builder;
  return b ? b(ctx, room_) : nullptr;
}

// ---- The chip ------------------------------------------------------------------------------------------------------

namespace {

class EarlierChipState final : public ui::State<EarlierChip> {
 public:
  void initState() override {
    ui::AnimationController::Options o;
    o.duration = chat::earlierSlideIn;
    o.reverseDuration = chat::earlierSlideOut;
    o.debugLabel = "earlier chip slide";
    slide_ = ui::AnimationController::create(vsync(), o);
    if (element().props.count > 0) {
      shownCount_ = element().props.count;
      slide_->setValue(1);
    }
  }
  void didUpdateElement(const EarlierChip& old) override {
    const int now = element().props.count;
    if (now > 0) shownCount_ = now;
    const bool was = old.props.count > 0, is = now > 0;
    if (was == is) return;
    if (is) rt::detach(slide_->forward(), "earlier chip in");
    else rt::detach(slide_->reverse(), "earlier chip out");
  }
  void dispose() override { slide_->dispose(); }
  int shownCount() const { return shownCount_; }

  ui::El build(ui::BuildContext& ctx) override {
    using namespace ui;
    const auto& p = element().props;
    const bool shown = p.count > 0;
    const bool still = motionStill(ctx);
    El face = shownCount_ > 0 ? chipFace() : sizedBox(0, 0);
    // The slide: in along the house curve, out along ease-in cubic.
    if (!still) {
      auto slide = slide_;
      face = make<AnimatedBuilder>({.animation = slide_,
                                    .builder = [slide](BuildContext&, const El& child) -> El {
                                      const double v = slide->value();
                                      const bool leaving = slide->status() == AnimationStatus::reverse;
                                      const double eased = leaving ? 1 - curves::easeInCubic->transform(1 - v)
                                                                   : houseCurve()->transform(v);
                                      return make<FractionalTranslation>(
                                          {.translation = Offset{0, (1 - eased) * chat::earlierSlide}, .child = child});
                                    },
                                    .child = face});
    }
    El fading = make<AnimatedOpacity>({.opacity = shown ? 1.0 : 0.0,
                                       .duration = shown ? chat::earlierFadeIn : chat::earlierFadeOut,
                                       .curve = curves::easeOut,
                                       .child = make<IgnorePointer>({.ignoring = !shown, .child = face})});
    return make<AnimatedPositioned>({.left = 0,
                                     .right = 0,
                                     .bottom = p.raised ? chat::earlierBottomRaised : chat::earlierBottom,
                                     .duration = chat::earlierLift,
                                     .curve = houseCurve(),
                                     .child = center(fading)});
  }

 private:
  ui::El chipFace() {
    using namespace ui;
    using namespace chat;
    const std::string words = loc::l10n().chatEarlierMessagesArrived(shownCount_);
    const Color accent = WremColors::amber();
    El row = Row({.mainAxisSize = MainAxisSize::min,
                  .children = {make<StrokeIcon>({.paths = earlierArrowPaths(), .size = earlierArrow, .colour = accent}),
                               sizedBox(earlierArrowGap, std::nullopt),
                               make<Flexible>({.child = make<Text>({.text = words,
                                                    .style = {.color = WremColors::text(),
                                                              .fontSize = earlierTextSize,
                                                              .fontWeight = earlierTextWeight,
                                                              .height = earlierTextHeight},
                                                    .softWrap = false,
                                                    .overflow = TextOverflow::ellipsis,
                                                    .maxLines = 1})})}});
    BoxDecoration d{.color = WremColors::surface2(),
                    .border = Border::all(accent.withOpacity(earlierBorderAlpha), earlierBorder),
                    .borderRadius = BorderRadius::circular(999),
                    .boxShadow = {BoxShadow{.color = WremColors::ink().withOpacity(earlierShadowAlpha),
                                            .offset = Offset{0, earlierShadowDrop},
                                            .blurRadius = earlierShadowBlur}}};
    El pill = make<DecoratedBox>({.decoration = d, .child = padding(EdgeInsets::symmetric(earlierPadX, earlierPadY), row)});
    return make<PressScale>(Key("earlier-chip"), {.child = pill,
                                                  .onTap = element().props.onTap,
                                                  .scale = earlierPressScale,
                                                  .label = words});
  }
  std::shared_ptr<ui::AnimationController> slide_;
  int shownCount_ = 0;
};

}  // namespace

std::unique_ptr<ui::StateBase> EarlierChip::createState() const { return std::make_unique<EarlierChipState>(); }

}  // namespace velmo::controls

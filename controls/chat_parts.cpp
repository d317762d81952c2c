#include "controls/chat_parts.h"

#include "controls/chat_theme.h"
#include "controls/count_badge.h"
#include "controls/motion.h"
#include "controls/press_scale.h"
#include "controls/stroke_icon.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/text_view.h"

namespace velmo::controls {

namespace {

const StrokePaths& downArrowPaths() {
  static const StrokePaths p = strokePaths({"M12 5v14", "M6 13l6 6 6-6"});
  return p;
}
const StrokePaths& downChevronPaths() {
  static const StrokePaths p = strokePaths({"M6 9l6 6 6-6"});
  return p;
}

ui::El monoLine(const std::string& s, double size, Color c) {
  return ui::make<ui::Text>({.text = s,
                             .style = WremType::mono(size, {.color = c}),
                             .softWrap = false,
                             .overflow = ui::TextOverflow::ellipsis,
                             .maxLines = 1});
}

// A hairline in the accent that fades towards its outer edge.
ui::El fadingLine(bool towardsStart) {
  using namespace ui;
  const Color a = WremColors::amber();
  // Start and end follow the text direction, so each line fades towards its outer edge.
  Gradient g = Gradient::linear(towardsStart ? Alignment::centerStart : Alignment::centerEnd,
                                towardsStart ? Alignment::centerEnd : Alignment::centerStart,
                                {a.withAlpha(0), a});
  return make<DecoratedBox>({.decoration = {.gradient = g}, .child = sizedBox(std::nullopt, chat::dividerLine)});
}

}  // namespace

ui::El DayChip::build(ui::BuildContext&) const {
  using namespace ui;
  El pill = make<DecoratedBox>(
      {.decoration = {.color = WremColors::surface2(),
                      .border = Border::all(WremColors::line(), chat::dividerLine),
                      .borderRadius = BorderRadius::circular(chat::dayChipRadius)},
       .child = padding(EdgeInsets::symmetric(chat::dayChipPadX, chat::dayChipPadY),
                        monoLine(props.label, chat::dayChipText, WremColors::text2()))});
  return padding(EdgeInsets::symmetric(0, chat::markerGapY), center(pill));
}

ui::El UnreadDivider::build(ui::BuildContext&) const {
  using namespace ui;
  const Color a = WremColors::amber();
  El inner = Row({.mainAxisSize = MainAxisSize::min,
                  .children = {make<StrokeIcon>({.paths = downArrowPaths(), .size = chat::dividerArrow, .colour = a}),
                               sizedBox(chat::dividerArrowGap, std::nullopt),
                               make<Flexible>({.child = monoLine(props.label, chat::dayChipText, a)})}});
  El pill = make<DecoratedBox>(
      {.decoration = {.color = a.withOpacity(chat::dividerSoftAlpha),
                      .borderRadius = BorderRadius::circular(chat::dayChipRadius)},
       .child = padding(EdgeInsets::symmetric(chat::dayChipPadX, chat::dayChipPadY), inner)});
  return padding(EdgeInsets::symmetric(0, chat::markerGapY),
                 Row({.children = {Expanded(fadingLine(true)), sizedBox(chat::dividerGap, std::nullopt),
                                   make<Flexible>({.child = pill}), sizedBox(chat::dividerGap, std::nullopt),
                                   Expanded(fadingLine(false))}}));
}

ui::El JumpDownButton::build(ui::BuildContext& ctx) const {
  using namespace ui;
  const bool still = motionStill(ctx);
  El disc = make<DecoratedBox>(
      {.decoration = {.color = WremColors::surface2(),
                      .border = Border::all(WremColors::line(), chat::dividerLine),
                      .boxShadow = {BoxShadow{.color = WremColors::ink().withOpacity(chat::jumpShadowAlpha),
                                              .offset = Offset{0, chat::jumpShadowDrop},
                                              .blurRadius = chat::jumpShadowBlur}},
                      .shape = BoxShape::circle},
       .child = sizedBox(chat::jumpSize, chat::jumpSize,
                         center(make<StrokeIcon>({.paths = downChevronPaths(),
                                                  .size = chat::jumpChevron,
                                                  .colour = WremColors::amber()})))});
  El badge = make<IgnorePointer>({.child = make<CountBadge>(CountBadge::forJump(props.count))});
  El stack = make<Stack>({
                          .children = {disc, make<Positioned>({.top = -chat::jumpBadgeLift,
                                                                .end = -chat::jumpBadgeLift,
                                                                .child = badge})}});
  El button = make<PressScale>({.child = stack,
                                .onTap = props.onTap,
                                .scale = chat::jumpPressScale,
                                .label = props.label});
  El sized = still ? button
                   : make<AnimatedScale>({.scale = props.shown ? 1.0 : chat::jumpHiddenScale,
                                          .duration = props.shown ? chat::jumpGrow : chat::jumpShrink,
                                          .curve = props.shown ? houseCurve() : curves::easeInCubic,
                                          .child = button});
  // Under reduced motion the fade keeps its times (it is only a fade).
  return make<AnimatedOpacity>({.opacity = props.shown ? 1.0 : 0.0,
                                .duration = props.shown ? chat::jumpFadeIn : chat::jumpFadeOut,
                                .curve = curves::easeOut,
                                .child = make<IgnorePointer>({.ignoring = !props.shown, .child = sized})});
}

namespace {

class EmptyChatState final : public ui::State<EmptyChat> {
 public:
  void initState() override {
    // The fade keeps its time under reduced motion; only the rise is left out.
    in_ = ui::AnimationController::create(
        vsync(), {0.0, chat::emptyIn, std::nullopt, 0, 1, ui::AnimationBehavior::preserve, "empty chat"});
    tick_ = rt::listen(in_->changes(), [this] { setState(); });
    in_->forward(0.0);
  }
  void dispose() override {
    tick_.reset();
    in_->dispose();
  }
  ui::El build(ui::BuildContext& ctx) override {
    using namespace ui;
    const auto& p = element().props;
    const Color tint = p.tint.value_or(WremColors::amber());
    std::vector<El> column{
        make<DecoratedBox>({.decoration = {.color = tint.withOpacity(chat::emptyCircleAlpha), .shape = BoxShape::circle},
                            .child = sizedBox(chat::emptyCircle, chat::emptyCircle, center(p.icon))}),
        sizedBox(std::nullopt, chat::emptyGap),
        make<Text>({.text = p.title,
                    .style = WremType::sans({.size = chat::emptyTitle, .weight = FontWeight::semiBold}),
                    .align = TextAlign::center})};
    if (p.subtitle) {
      column.push_back(sizedBox(std::nullopt, chat::emptySubGap));
      column.push_back(make<Text>({.text = *p.subtitle,
                                   .style = WremType::sans({.color = WremColors::text2(), .size = chat::emptySubtitle}),
                                   .align = TextAlign::center}));
    }
    const double v = curves::easeOutCubic->transform(in_->value());
    El body = padding(EdgeInsets::all(chat::emptyPad),
                      Column({.mainAxisSize = MainAxisSize::min, .children = std::move(column)}));
    if (!motionStill(ctx)) body = Transform::translate(Offset{0, chat::emptyRise * (1 - v)}, body);
    return center(make<SingleChildScrollView>({.child = opacity(v, body)}));
  }

 private:
  ui::Controller in_;
  rt::ListenerHandle tick_;
};

}  // namespace

std::unique_ptr<ui::StateBase> EmptyChat::createState() const { return std::make_unique<EmptyChatState>(); }

}  // namespace velmo::controls

#include "controls/pins.h"

#include <memory>
#include <utility>

#include "controls/chat_cards_theme.h"
#include "controls/count_badge.h"
#include "controls/motion.h"
#include "controls/press_scale.h"
#include "controls/stroke_icon.h"
#include "controls/theme.h"
#include "controls/theme_colors.h"
#include "l10n/l10n.h"
#include "l10n/numbers.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"

namespace velmo::controls {

namespace pins_impl {

using namespace ui;

const char* const kPinPath = "M9 3.5h6l-.9 5.2 3.4 3.4v1.6h-11v-1.6l3.4-3.4z";
const char* const kPinNeedle = "M12 13.7v6.8";

const StrokePaths& pinPaths() {
  static const StrokePaths p = strokePaths({kPinPath, kPinNeedle});
  return p;
}

// The filled pin: its head filled, its needle stroked.
class FilledPinPainter final : public CustomPainter {
 public:
  explicit FilledPinPainter(Color c) : colour_(c) {}
  void paint(Canvas& canvas, Size size) override {
    canvas.save();
    const double s = size.width / WremMetrics::iconGrid;
    canvas.scale(s, s);
    canvas.drawPath(StrokePainter::pathOf(kPinPath), Paint::fill(colour_));
    canvas.drawPath(StrokePainter::pathOf(kPinPath),
                    Paint::stroke(colour_, cards::pinStroke, StrokeCap::round, StrokeJoin::round));
    canvas.drawPath(StrokePainter::pathOf(kPinNeedle),
                    Paint::stroke(colour_, cards::pinStroke, StrokeCap::round, StrokeJoin::round));
    canvas.restore();
  }
  bool shouldRepaint(const CustomPainter& old) const override {
    return static_cast<const FilledPinPainter&>(old).colour_ != colour_;
  }

 private:
  Color colour_;
};

El pinIcon(bool filled) {
  El drawn = filled ? El(make<CustomPaint>({.painter = std::make_shared<FilledPinPainter>(WremColors::amber()),
                                            .size = Size{cards::pinIcon, cards::pinIcon}}))
                    : El(make<StrokeIcon>({.paths = pinPaths(), .size = cards::pinIcon, .colour = WremColors::text2()}));
  return Transform::rotate(cards::pinTurn, drawn);
}

}  // namespace pins_impl

std::string PinHeaderButton::tooltipFor(std::int64_t count) {
  const auto& l = loc::l10n();
  return count > 0 ? l.pinsPinnedMessages(loc::whole(count)) : l.pinsPinnedMessages2();
}

ui::El PinHeaderButton::build(ui::BuildContext& ctx) const {
  using namespace ui;
  const bool pins = props.count > 0;
  const bool still = motionStill(ctx);
  // The new pin comes in shrinking from 1.35 while the old one fades.
  El icon = make<AnimatedSwitcher>(
      {.child = keyed(Key(pins ? "pin filled" : "pin outlined"), pins_impl::pinIcon(pins)),
       .duration = still ? Duration(0) : cards::pinSwap,
       .transitionBuilder = [](El child, Anim a) -> El {
         return make<FadeTransition>(
             {.opacity = a,
              .child = make<AnimatedBuilder>({.animation = a,
                                              .builder = [a](BuildContext&, const El& c) {
                                                const double v = houseCurve()->transform(a->value());
                                                return Transform::scale(cards::pinSwapFrom + (1 - cards::pinSwapFrom) * v, c);
                                              },
                                              .child = child})});
       }});
  El badge = make<Positioned>({.top = -cards::pinBadgeLift,
                               .end = -cards::pinBadgeLift,
                               .child = excludeSemantics(make<CountBadge>(CountBadge::forPinned(props.count)))});
  El face = sizedBox(cards::pinButton, cards::pinButton,
                     make<Stack>({.alignment = Alignment::center, .children = {center(icon), badge}}));
  auto tap = props.onTap;
  return make<PressScale>({.child = face,
                           .onTap = [tap] {
                             if (tap) tap();
                           },
                           .label = tooltipFor(props.count),
                           .radius = cards::pinButton / 2});
}

}  // namespace velmo::controls

#include "controls/typing_mark.h"

#include <cmath>
#include <numbers>

#include "controls/chat_theme.h"
#include "controls/motion.h"
#include "controls/swaps.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/l10n.h"
#include "ui/animation.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/paint.h"
#include "ui/text_view.h"

namespace velmo::controls {

namespace {

class TypingDotsPainter final : public ui::CustomPainter {
 public:
  TypingDotsPainter(ui::Controller clock, ui::Color color, double size)
      : clock_(std::move(clock)), color_(color), size_(size) {
    if (clock_) repaint = &clock_->changes();
  }
  void paint(ui::Canvas& canvas, ui::Size box) override {
    const double r = size_ / 2;
    for (int i = 0; i < 3; ++i) {
      const TypingMark::Dot d = clock_ ? TypingMark::dotAt(i, clock_->value()) : TypingMark::restingDot();
      const double cx = r + i * (size_ + chat::typingGap * size_);
      const double cy = box.height - r - d.lift * chat::typingLift * size_;
      canvas.drawCircle({cx, cy}, r, ui::Paint::fill(color_.withOpacity(color_.opacity() * d.opacity)));
    }
  }
  bool shouldRepaint(const ui::CustomPainter& old) const override {
    const auto& o = static_cast<const TypingDotsPainter&>(old);
    return o.clock_ != clock_ || !(o.color_ == color_) || o.size_ != size_;
  }

 private:
  ui::Controller clock_;
  ui::Color color_;
  double size_;
};

class TypingMarkState final : public ui::State<TypingMark> {
 public:
  void didChangeDependencies() override {
    follow();
    ui::State<TypingMark>::didChangeDependencies();
  }
  void didUpdateElement(const TypingMark&) override { follow(); }
  void dispose() override { drop(); }
  ui::El build(ui::BuildContext&) override {
    using namespace ui;
    const auto& p = element().props;
    const double w = 3 * p.size + 2 * chat::typingGap * p.size;
    return excludeSemantics(make<CustomPaint>({.painter = std::make_shared<TypingDotsPainter>(clock_, p.color, p.size),
                                               .size = Size{w, chat::typingHeight * p.size}}));
  }

 private:
  // The clock runs while motion moves: dropped when reduced motion comes on, made anew when it goes.
  void follow() {
    const bool still = ui::motionStill(context());
    if (still && clock_) {
      drop();
    } else if (!still && !clock_) {
      clock_ = ui::AnimationController::create(
          vsync(), {0.0, chat::typingCycle, std::nullopt, 0, 1, ui::AnimationBehavior::preserve, "typing dots"});
      clock_->repeat();
    }
  }
  void drop() {
    if (!clock_) return;
    clock_->dispose();
    clock_.reset();
  }
  ui::Controller clock_;
};

}  // namespace

ui::TextStyle typingStyle(double size, bool mono) {
  const Color c = WremColors::amberText();
  if (mono) return WremType::mono(size, {.color = c});
  return WremType::sans({.color = c, .size = size});
}

std::unique_ptr<ui::StateBase> TypingMark::createState() const { return std::make_unique<TypingMarkState>(); }

TypingMark::Dot TypingMark::dotAt(int i, double t) {
  double phase = std::fmod(t - chat::typingLag * i, 1.0);
  if (phase < 0) phase += 1;
  Dot d;
  d.lift = phase <= chat::typingHop ? std::sin(phase / chat::typingHop * std::numbers::pi) : 0.0;
  if (d.lift < 0) d.lift = 0;
  d.opacity = chat::typingLowAlpha + (1 - chat::typingLowAlpha) * d.lift;
  return d;
}

TypingMark::Dot TypingMark::restingDot() { return Dot{0, chat::typingRestAlpha}; }

ui::El TypingLine::build(ui::BuildContext&) const {
  using namespace ui;
  const TextStyle& st = props.style;
  const double gap = chat::typingLineGap * st.fontSize.value_or(chat::typingLineSizeFloor);
  return Row({.mainAxisSize = MainAxisSize::min,
              .children = {make<Flexible>({.child = make<Text>({.text = loc::l10n().typingNow(),
                                                                .style = st,
                                                                .softWrap = false,
                                                                .overflow = TextOverflow::ellipsis,
                                                                .maxLines = 1})}),
                           sizedBox(gap, std::nullopt),
                           make<TypingMark>({.color = st.color.value_or(WremColors::amberText()),
                                             .size = chat::typingDot})}});
}

ui::El TypingSwap::build(ui::BuildContext&) const {
  using namespace ui;
  if (!props.typing) return props.child;
  const TextStyle style = props.style;
  const El child = props.child;
  return make<ValueListenableBuilder<bool>>(
      {.valueListenable = props.typing, .builder = [style, child](BuildContext&, const bool& typing, const El&) {
         El shown = typing ? keyed(Key("typing-line"), make<TypingLine>({.style = style}))
                           : keyed(Key("typing-quiet"), child);
         return make<RiseSwap>({.child = shown, .alignment = Alignment::centerStart});
       }});
}

}  // namespace velmo::controls

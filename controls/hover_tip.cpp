#include "controls/hover_tip.h"

#include <algorithm>

#include "controls/key_ring.h"
#include "controls/motion_theme.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/text_view.h"

namespace velmo::controls {

std::unique_ptr<ui::StateBase> HoverTip::createState() const { return std::make_unique<HoverTipState>(); }

void HoverTipState::dispose() { hide(); }

ui::El HoverTipState::build(ui::BuildContext&) {
  using namespace ui;
  El pressed = make<Listener>({.onPointerDown = [this](const PointerEvent&) { hide(); },
                               .behavior = HitTestBehavior::translucent,
                               .child = element().props.child});
  return make<MouseRegion>({.onEnter = [this](const PointerEvent&) { arm(); },
                            .onExit = [this](const PointerEvent&) { hide(); },
                            .cursor = MouseCursor::defer(),
                            .opaque = false,
                            .child = pressed});
}

void HoverTipState::arm() {
  timer_.cancel();
  timer_ = rt::Timer::once(motion::tipWaitMs, [this] { show(); });
}

void HoverTipState::hide() {
  timer_.cancel();
  if (entry_) {
    auto e = std::move(entry_);
    entry_.reset();
    if (e->mounted()) e->remove();
  }
}

void HoverTipState::show() {
  using namespace ui;
  if (!mounted() || entry_ || element().props.tip.empty()) return;
  BuildContext& ctx = context();
  const Rect box = ctx.globalRect();
  if (box.isEmpty() || !ctx.view()) return;
  OverlayState* overlay = Overlay::of(ctx);
  if (!overlay || !overlay->mounted()) return;
  // Rows, cards and other large controls never get a tip.
  if (box.width() > motion::tipMaxTarget || box.height() > motion::tipMaxTarget) return;
  const Rect control = box.shift(Offset{} - overlay->context().globalRect().topLeft());
  const bool still = ui::motionStill(ctx);
  const TextDirection dir = directionOf(ctx);
  const std::string text = element().props.tip;
  entry_ = std::make_shared<OverlayEntry>([control, still, dir, text](BuildContext&) {
    return Positioned::fill(
        make<CustomSingleChildLayout>({std::make_shared<TipPlace>(control), tipBox(text, still, dir)}));
  });
  overlay->insert(entry_);
}

ui::El tipBox(const std::string& text, bool still, ui::TextDirection direction) {
  using namespace ui;
  const RingInk ink = ringInk();
  BoxDecoration d;
  d.color = ink.text;
  d.borderRadius = BorderRadius::circular(motion::tipRadius);
  El label = make<Text>({.text = text,
                         .style = TextStyle{.color = ink.surface, .fontSize = motion::tipTextSize},
                         .direction = direction});
  El boxed = make<ConstrainedBox>(
      {BoxConstraints{0, motion::tipMaxWidth, 0, kInfinity},
       make<Container>({.padding = motion::tipPadding, .decoration = d, .child = label})});
  TweenAnimationBuilder<double>::Props fade;
  fade.begin = still ? 1.0 : 0.0;
  fade.end = 1.0;
  fade.duration = motion::tipFade;
  fade.curve = motion::tipFadeCurve();
  fade.child = boxed;
  fade.builder = [](BuildContext&, const double& o, const El& child) { return opacity(o, child); };
  return make<IgnorePointer>({.child = excludeSemantics(make<TweenAnimationBuilder<double>>(std::move(fade)))});
}

ui::Offset TipPlace::getPositionForChild(ui::Size size, ui::Size child) const {
  double y = control_.bottom + motion::tipGap;
  if (y + child.height > size.height - motion::tipMargin) y = control_.top - motion::tipGap - child.height;
  double x = control_.center().dx - child.width / 2;
  x = std::clamp(x, motion::tipMargin, std::max(motion::tipMargin, size.width - motion::tipMargin - child.width));
  y = std::max(y, motion::tipMargin);
  return {x, y};
}

bool TipPlace::shouldRelayout(const ui::SingleChildLayoutDelegate& old) const {
  const auto* o = dynamic_cast<const TipPlace*>(&old);
  return !o || !(o->control_ == control_);
}

}  // namespace velmo::controls

// The transfer strip, its ring and the bubble's percentage.
#include "controls/transfer_strip.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "controls/motion.h"
#include "controls/motion_theme.h"
#include "controls/press_scale.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "ui/animated.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::controls {

namespace transfer_strip_impl {
namespace {

using namespace ui;
using M = TransferStripMetrics;

El ringOf(double fraction, bool stalled, bool still) {
  const Color colour = stalled ? WremColors::text3() : WremColors::amber();
  const Color track = WremColors::line2();
  return make<TweenAnimationBuilder<double>>(
      {.end = std::clamp(fraction, 0.05, 1.0),
       .duration = still ? Duration(0) : motion::transferRing,
       .curve = curves::easeOutCubic,
       .builder = [colour, track](BuildContext&, const double& v, const El&) {
         return sizedBox(M::ring, M::ring,
                         make<CustomPaint>({.painter = std::make_shared<TransferRingPainter>(v, colour, track),
                                            .size = {M::ring, M::ring}}));
       }});
}

El stripOf(const TransferStripView& v, const std::function<void()>& onAction, bool still) {
  if (v.kind == TransferStripView::Kind::none) return keyed(Key("strip-none"), sizedBox(0, 0, nullptr));
  Text::Props t;
  t.text = v.text;
  t.maxLines = 1;
  t.overflow = TextOverflow::ellipsis;
  t.style = WremType::mono(M::textSize, {.color = v.stalled ? WremColors::text3() : WremColors::text2()});
  std::vector<El> row = {ringOf(v.fraction, v.stalled, still), hgap(M::ringGap), Expanded(make<Text>(std::move(t)))};
  if (!v.actionLabel.empty() && onAction) {
    Text::Props a;
    a.text = v.actionLabel;
    a.style = WremType::mono(M::textSize, {.color = WremColors::amberText(), .weight = FontWeight::semiBold});
    row.push_back(hgap(M::actionGap));
    row.push_back(make<PressScale>(
        {.child = padding(EdgeInsets::symmetric(M::actionPadH, M::actionPadV), excludeSemantics(make<Text>(std::move(a)))),
         .onTap = onAction,
         .label = v.actionSpoken.empty() ? v.actionLabel : v.actionSpoken,
         .radius = M::actionRadius}));
  }
  El strip = padding(EdgeInsets::symmetric(M::padH, M::padV),
                     Row({.crossAxisAlignment = CrossAxisAlignment::center, .children = std::move(row)}));
  strip = make<Semantics>({.label = v.text, .liveRegion = true, .child = std::move(strip)});
  return keyed(Key(v.kind == TransferStripView::Kind::sending ? "strip-sending" : "strip-receiving"),
               std::move(strip));
}

}  // namespace
}  // namespace transfer_strip_impl

// ---- the strip --------------------------------------------------------------------------------

std::unique_ptr<ui::StateBase> IncomingMediaBanner::createState() const {
  return std::make_unique<IncomingMediaBannerState>();
}

void IncomingMediaBannerState::initState() {
  read();
  follow();
}

void IncomingMediaBannerState::didUpdateElement(const IncomingMediaBanner& old) {
  if (old.props.tick != element().props.tick) follow();
  read();
}

void IncomingMediaBannerState::dispose() { listening_ = rt::ListenerHandle(); }

void IncomingMediaBannerState::follow() {
  listening_ = rt::ListenerHandle();
  if (!element().props.tick) return;
  listening_ = rt::listen(*element().props.tick, [this] {
    if (!mounted()) return;
    setState([this] { read(); });
  });
}

void IncomingMediaBannerState::read() {
  const auto& p = element().props;
  now_ = p.facts ? p.facts() : TransferStripView{};
}

ui::El IncomingMediaBannerState::build(ui::BuildContext& ctx) {
  using namespace ui;
  const bool still = motionStill(ctx);
  El strip = transfer_strip_impl::stripOf(now_, element().props.onAction, still);
  El faded = make<AnimatedSwitcher>({.child = std::move(strip),
                                     .duration = still ? Duration(0) : motion::transferStripFade,
                                     .switchInCurve = curves::easeOutCubic,
                                     .switchOutCurve = curves::easeOutCubic});
  return make<AnimatedSize>({.duration = still ? Duration(0) : motion::transferStripResize,
                             .curve = curves::easeOutCubic,
                             .alignment = Alignment::topCenter,
                             .child = std::move(faded)});
}

// ---- the bubble's percentage ----------------------------------------------------------------------

std::unique_ptr<ui::StateBase> SendProgressLabel::createState() const {
  return std::make_unique<SendProgressLabelState>();
}

void SendProgressLabelState::initState() {
  if (!element().props.tick) return;
  listening_ = rt::listen(*element().props.tick, [this] {
    if (mounted()) setState();
  });
}

void SendProgressLabelState::dispose() { listening_ = rt::ListenerHandle(); }

ui::El SendProgressLabelState::build(ui::BuildContext&) {
  using namespace ui;
  const auto& p = element().props;
  std::optional<std::string> label = p.label ? p.label() : std::nullopt;
  if (!label) return sizedBox(0, 0, nullptr);
  Text::Props t;
  t.text = *label;
  t.style = WremType::mono(TransferStripMetrics::labelSize,
                           {.color = WremColors::amberText(), .weight = FontWeight::bold});
  return make<Text>(std::move(t));
}

// ---- the ring ---------------------------------------------------------------------------------

void TransferRingPainter::paint(ui::Canvas& canvas, ui::Size size) {
  using M = TransferStripMetrics;
  const double r = std::min(size.width, size.height) / 2 - M::ringStroke / 2;
  const ui::Offset c{size.width / 2, size.height / 2};
  canvas.drawCircle(c, r, ui::Paint::stroke(track_, M::ringStroke));
  const ui::Rect box = ui::Rect::fromLTWH(c.dx - r, c.dy - r, 2 * r, 2 * r);
  canvas.drawArc(box, -std::numbers::pi / 2, 2 * std::numbers::pi * std::clamp(fraction_, 0.0, 1.0), false,
                 ui::Paint::stroke(colour_, M::ringStroke, ui::StrokeCap::round));
}

bool TransferRingPainter::shouldRepaint(const ui::CustomPainter& old) const {
  const auto& o = static_cast<const TransferRingPainter&>(old);
  return o.fraction_ != fraction_ || !(o.colour_ == colour_) || !(o.track_ == track_);
}

}  // namespace velmo::controls

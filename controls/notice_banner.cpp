#include "controls/notice_banner.h"

#include <utility>
#include <vector>

#include "controls/motion.h"
#include "controls/motion_theme.h"
#include "controls/press_scale.h"
#include "controls/stroke_icon.h"
#include "controls/type.h"
#include "runtime/task.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::controls {

namespace notice_banner_impl {
namespace {

using namespace ui;

const StrokePaths& chevronPaths() {
  static const StrokePaths k = strokePaths({"M9 6l6 6-6 6"});
  return k;
}

const StrokePaths& closePaths() {
  static const StrokePaths k = strokePaths({"M6 6l12 12", "M18 6 6 18"});
  return k;
}

}  // namespace
}  // namespace notice_banner_impl

std::unique_ptr<ui::StateBase> NoticeBanner::createState() const { return std::make_unique<NoticeBannerState>(); }

void NoticeBannerState::initState() {
  in_ = ui::AnimationController::create(vsync(), {.value = 0.0, .duration = motion::bannerIn, .debugLabel = "banner in"});
  const ui::Duration delay = element().props.delay;
  auto run = [this] {
    if (mounted() && !in_->disposed()) rt::detach(in_->forward(), "banner in");
  };
  if (delay.count() <= 0) {
    run();
  } else {
    wait_ = rt::Timer::once(static_cast<std::int64_t>(delay.count()), run);
  }
}

void NoticeBannerState::dispose() {
  wait_.cancel();
  in_->dispose();
}

void NoticeBannerState::setPressed(bool p) {
  if (!mounted() || p == pressed_) return;
  setState([&] { pressed_ = p; });
}

ui::El NoticeBannerState::build(ui::BuildContext& ctx) {
  using namespace ui;
  using M = NoticeMetrics;
  const auto& p = element().props;
  const bool still = motionStill(ctx);
  const bool closes = static_cast<bool>(p.onClose);
  const bool taps = static_cast<bool>(p.onTap);
  const Color tone = p.tone;
  const Color words = p.textColour.value_or(WremColors::wordsIn(tone));

  Text::Props t;
  t.text = p.text;
  t.style = WremType::sans({.color = words, .height = M::textHeight, .size = M::textSize, .weight = FontWeight::medium});
  El line = make<Text>(std::move(t));
  if (closes) line = padding(EdgeInsets::symmetric(0, M::padBlock), std::move(line));
  // A tappable banner is one button named by its line (read once); the close
  // button inside it stays a button of its own.
  if (taps) line = excludeSemantics(std::move(line));

  std::vector<El> row = {
      sizedBox(M::glyph, M::glyph,
               make<CustomPaint>({.painter = std::make_shared<NoticeGlyphPainter>(p.glyph, tone),
                                  .size = {M::glyph, M::glyph}})),
      hgap(M::glyphGap), Expanded(std::move(line))};
  if (taps) {
    row.push_back(make<StrokeIcon>({.paths = notice_banner_impl::chevronPaths(),
                                    .size = M::chevron,
                                    .colour = tone,
                                    .stroke = M::iconStroke,
                                    .mirror = true}));
  }
  if (closes) {
    El icon = center(make<StrokeIcon>({.paths = notice_banner_impl::closePaths(),
                                       .size = M::closeIcon,
                                       .colour = WremColors::text2(),
                                       .stroke = M::iconStroke}));
    row.push_back(make<PressScale>({.child = sizedBox(M::closeBox, M::closeBox, std::move(icon)),
                                    .onTap = p.onClose,
                                    .label = p.closeTip.empty() ? std::nullopt : std::optional<std::string>(p.closeTip),
                                    .radius = M::radius}));
  }

  BoxDecoration fill;
  fill.color = tone.withOpacity(M::toneAlpha);
  fill.borderRadius = BorderRadius::circular(M::radius);
  El box = make<Container>(
      {.padding = EdgeInsets::directional(M::padStart, closes ? 0 : M::padBlock, closes ? 0 : M::padEnd,
                                          closes ? 0 : M::padBlock),
       .decoration = fill,
       .child = Row({.crossAxisAlignment = CrossAxisAlignment::center, .children = std::move(row)})});

  if (taps) {
    box = make<AnimatedScale>({.scale = pressed_ ? motion::bannerPressScale : 1.0,
                               .duration = still ? Duration(0) : motion::bannerPress,
                               .curve = motion::bannerPressCurve(),
                               .child = std::move(box)});
    box = make<GestureDetector>({.onTap = p.onTap, .behavior = HitTestBehavior::opaque, .child = std::move(box)});
    box = make<Listener>({.onPointerDown = [this](const PointerEvent&) { setPressed(true); },
                          .onPointerUp = [this](const PointerEvent&) { setPressed(false); },
                          .onPointerCancel = [this](const PointerEvent&) { setPressed(false); },
                          .behavior = HitTestBehavior::opaque,
                          .child = std::move(box)});
    box = make<Semantics>({.label = p.text, .button = true, .onTap = p.onTap, .child = std::move(box)});
  }
  box = padding(p.margin, std::move(box));

  // The entrance: the opacity over the first 70 % of it, the size growing
  // from 0.96 about the top centre unless motion is still.
  static const CurvePtr fade = std::make_shared<Interval>(0.0, motion::bannerFadeEnd, motion::bannerFadeCurve());
  auto in = in_;
  return make<AnimatedBuilder>({.animation = in_,
                                .builder = [in, still](BuildContext&, const El& child) {
                                  const double v = in->value();
                                  El shown = child;
                                  if (!still) {
                                    const double g = motion::bannerGrowCurve()->transform(v);
                                    const double s = motion::bannerGrowFrom + (1 - motion::bannerGrowFrom) * g;
                                    shown = Transform::scale(s, std::move(shown), Alignment::topCenter);
                                  }
                                  return opacity(fade->transform(v), std::move(shown));
                                },
                                .child = std::move(box)});
}

}  // namespace velmo::controls

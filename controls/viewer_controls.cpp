// The viewers' shared controls.
#include "controls/viewer_controls.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "controls/hover_tip.h"
#include "controls/media_bubbles.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "controls/video_player.h"
#include "media/video_facts.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::controls {

namespace viewer_controls_impl {
namespace {

using namespace ui;
using M = ViewerMetrics;

Duration msFor(bool still, int ms) { return Duration(still ? 0 : ms); }

}  // namespace
}  // namespace viewer_controls_impl

// ---- glyphs ---------------------------------------------------------------------------------------------------

StrokePaths viewerGlyphPaths(ViewerGlyph g) {
  static const StrokePaths kClose = strokePaths({"M6 6l12 12", "M18 6L6 18"});
  static const StrokePaths kStart = strokePaths({"M15 5l-7 7 7 7"});
  static const StrokePaths kEnd = strokePaths({"M9 5l7 7-7 7"});
  static const StrokePaths kPlay = strokePaths({"M8 5.5v13l10.5-6.5z"});
  static const StrokePaths kPause = strokePaths({"M8.5 5.5v13", "M15.5 5.5v13"});
  static const StrokePaths kReplay =
      strokePaths({"M4.5 12a7.5 7.5 0 1 0 2.2-5.3", "M4.5 4v4.5H9", "M10.5 9.5v5l4-2.5z"});
  static const StrokePaths kFilm =
      strokePaths({"M4 5h16v14H4z", "M8 5v14", "M16 5v14", "M4 9h4", "M4 15h4", "M16 9h4", "M16 15h4"});
  static const StrokePaths kCrossed =
      strokePaths({"M4 5h16v14H4z", "M4 16l5-5 4 4 2.5-2.5L20 17", "M3 3l18 18"});
  static const StrokePaths kLibrary = strokePaths(
      {"M7 3h13v13H7z", "M4 7v13h13", "M7 13l3.5-3.5 3 3 2-2L20 15", "M15.5 7.2a1.2 1.2 0 1 1 0 .1"});
  switch (g) {
    case ViewerGlyph::close: return kClose;
    case ViewerGlyph::chevronStart: return kStart;
    case ViewerGlyph::chevronEnd: return kEnd;
    case ViewerGlyph::play: return kPlay;
    case ViewerGlyph::pause: return kPause;
    case ViewerGlyph::replay: return kReplay;
    case ViewerGlyph::film: return kFilm;
    case ViewerGlyph::pictureCrossed: return kCrossed;
    case ViewerGlyph::library: return kLibrary;
  }
  return kClose;
}

ui::El viewerGlyph(ViewerGlyph g, double size, ui::Color colour) {
  const bool turns = g == ViewerGlyph::chevronStart || g == ViewerGlyph::chevronEnd;
  return ui::make<StrokeIcon>(
      {.paths = viewerGlyphPaths(g), .size = size, .colour = colour, .stroke = ViewerMetrics::glyphStroke, .mirror = turns});
}

ui::Color viewerInk() { return onMediaInk(); }

// ---- ViewerRound ----------------------------------------------------------------------------------------------

std::unique_ptr<ui::StateBase> ViewerRound::createState() const { return std::make_unique<ViewerRoundState>(); }

bool ViewerRoundState::pointsOnDesktop() const {
  return ui::Platform::isDesktop() && element().props.onTap != nullptr;
}

void ViewerRoundState::setPressed(bool p) {
  if (!mounted() || pressed_ == p) return;
  setState([&] { pressed_ = p; });
}

ui::El ViewerRoundState::build(ui::BuildContext& ctx) {
  using namespace viewer_controls_impl;
  const auto& p = element().props;
  const bool still = motionStill(ctx);
  const Duration d = msFor(still, M::roundMs);
  El face;
  if (p.flat) {
    face = sizedBox(p.size, p.size, center(p.icon));
  } else {
    BoxDecoration disc;
    disc.color = WremColors::black().withOpacity(hovered_ ? M::roundVeilHover : M::roundVeil);
    disc.shape = BoxShape::circle;
    face = make<AnimatedContainer>(
        {.decoration = disc, .width = p.size, .height = p.size, .duration = d, .child = center(p.icon)});
  }
  El scaled = make<AnimatedScale>(
      {.scale = pressed_ ? M::roundPressed : 1.0, .duration = d, .curve = curves::easeOut, .child = std::move(face)});
  GestureDetector::Props g;
  g.onTapDown = [this](const TapDetails&) { setPressed(true); };
  g.onTapUp = [this](const TapDetails&) { setPressed(false); };
  g.onTapCancel = [this] { setPressed(false); };
  g.onTap = [this] {
    if (auto& tap = element().props.onTap) tap();
  };
  g.behavior = HitTestBehavior::opaque;
  g.child = std::move(scaled);
  El out = make<GestureDetector>(std::move(g));
  if (pointsOnDesktop()) {
    out = make<MouseRegion>({.onEnter =
                                 [this](const PointerEvent&) {
                                   if (mounted() && !hovered_) setState([&] { hovered_ = true; });
                                 },
                             .onExit =
                                 [this](const PointerEvent&) {
                                   if (mounted() && hovered_) setState([&] { hovered_ = false; });
                                 },
                             .cursor = MouseCursor::click(),
                             .child = std::move(out)});
    out = make<HoverTip>({.tip = p.label, .child = std::move(out)});
  } else if (hovered_) {
    hovered_ = false;
  }
  return make<Semantics>({.label = p.label,
                          .button = true,
                          .enabled = p.onTap != nullptr,
                          .onTap = p.onTap,
                          .excludeSemantics = true,
                          .child = std::move(out)});
}

// ---- ViewerScrubber ---------------------------------------------------------------------------------------------

double scrubFraction(double x, double width) {
  const double w = width > 0 ? width : 1;
  const double f = x / w;
  if (!std::isfinite(f)) return f > 0 ? 1 : 0;
  return std::clamp(f, 0.0, 1.0);
}

namespace viewer_controls_impl {
namespace {

class ScrubPainter final : public CustomPainter {
 public:
  explicit ScrubPainter(double value) : value_(value) {}
  void paint(Canvas& canvas, Size size) override {
    const double y = (size.height - M::trackHeight) / 2;
    const double r = M::trackHeight / 2;
    canvas.drawRRect(RRect::fromRect(Rect::fromLTWH(0, y, size.width, M::trackHeight), BorderRadius::circular(r)),
                     Paint::fill(viewerInk().withOpacity(M::trackAlpha)));
    const double played = std::clamp(value_, 0.0, 1.0) * size.width;
    if (played > 0) {
      canvas.drawRRect(RRect::fromRect(Rect::fromLTWH(0, y, played, M::trackHeight), BorderRadius::circular(r)),
                       Paint::fill(WremColors::amber()));
    }
  }
  bool shouldRepaint(const CustomPainter& old) const override {
    return static_cast<const ScrubPainter&>(old).value_ != value_;
  }

 private:
  double value_;
};

}  // namespace
}  // namespace viewer_controls_impl

std::unique_ptr<ui::StateBase> ViewerScrubber::createState() const { return std::make_unique<ViewerScrubberState>(); }

double ViewerScrubberState::at(double x) const { return scrubFraction(x, context().size().width); }

ui::El ViewerScrubberState::build(ui::BuildContext& ctx) {
  using namespace viewer_controls_impl;
  const auto& p = element().props;
  const bool still = motionStill(ctx);
  const double value = std::clamp(p.value, 0.0, 1.0);
  const double knob = dragging_ ? M::knobDragging : M::knob;
  BoxDecoration dot;
  dot.color = WremColors::amber();
  dot.shape = BoxShape::circle;
  dot.boxShadow = {BoxShadow{.color = WremColors::black().withOpacity(M::knobShadowAlpha), .blurRadius = M::knobShadowBlur}};
  El knobEl = make<AnimatedContainer>({.decoration = dot,
                                       .width = knob,
                                       .height = knob,
                                       .duration = msFor(still, M::knobMs),
                                       .curve = curves::easeOutBack});
  El strip = make<LayoutBuilder>({.builder = [value, knob, knobEl](BuildContext&, const BoxConstraints& c) {
    const double w = std::isfinite(c.maxWidth) ? c.maxWidth : 0;
    return sizedBox(w, M::scrubHeight,
                    make<Stack>({.clip = false,
                                 .textDirection = TextDirection::ltr,
                                 .children = {Positioned::fill(make<CustomPaint>(
                                                  {.painter = std::make_shared<ScrubPainter>(value)})),
                                              make<Positioned>({.left = w * value - knob / 2,
                                                                .top = (M::scrubHeight - knob) / 2,
                                                                .child = center(knobEl)})}}));
  }});
  if (!p.enabled) return strip;
  GestureDetector::Props g;
  g.onHorizontalDragStart = [this](const DragStartDetails& d) {
    if (!mounted()) return;
    setState([&] { dragging_ = true; });
    if (auto& f = element().props.onStart) f(at(d.localPosition.dx));
  };
  g.onHorizontalDragUpdate = [this](const DragUpdateDetails& d) {
    if (auto& f = element().props.onChanged) f(at(d.localPosition.dx));
  };
  auto finish = [this] {
    if (!mounted()) return;
    setState([&] { dragging_ = false; });
    if (auto& f = element().props.onEnd) f();
  };
  g.onHorizontalDragEnd = [finish](const DragEndDetails&) { finish(); };
  g.onHorizontalDragCancel = finish;
  g.onTapUp = [this](const TapDetails& d) {
    const auto& q = element().props;
    if (q.onStart) q.onStart(at(d.localPosition.dx));
    if (q.onEnd) q.onEnd();
  };
  g.behavior = HitTestBehavior::opaque;
  g.child = std::move(strip);
  return make<GestureDetector>(std::move(g));
}

// ---- ViewerTime, VideoFrame, ViewerFade ---------------------------------------------------------------------------

ui::El ViewerTime::build(ui::BuildContext&) const {
  using namespace viewer_controls_impl;
  return make<Text>({.text = media::videoLength(std::max<std::int64_t>(0, ms_)),
                     .style = WremType::mono(M::timeSize, {.color = viewerInk(), .letter = M::timeLetter}),
                     .maxLines = 1});
}

ui::El VideoFrame::build(ui::BuildContext&) const {
  using namespace viewer_controls_impl;
  const double aspect = std::isfinite(props.aspect) && props.aspect > 0 ? props.aspect : 16.0 / 9.0;
  std::vector<El> layers = {Positioned::fill(props.picture ? props.picture : sizedBox(0, 0))};
  if (props.texture) {
    const int q = ((props.turns % 4) + 4) % 4;
    layers.push_back(Positioned::fill(q == 0 ? props.texture
                                             : Transform::rotate(q * std::numbers::pi / 2, props.texture)));
  }
  return make<AspectRatio>({.aspectRatio = aspect, .child = make<Stack>({.fit = StackFit::expand, .children = layers})});
}

double viewerFadeOpacity(bool shown, double value) { return shown ? std::clamp(value, 0.0, 1.0) : 0.0; }

ui::El ViewerFade::build(ui::BuildContext& ctx) const {
  using namespace viewer_controls_impl;
  return make<IgnorePointer>({.ignoring = !props.shown,
                              .child = make<AnimatedOpacity>({.opacity = viewerFadeOpacity(props.shown, props.value),
                                                              .duration = msFor(motionStill(ctx), M::fadeMs),
                                                              .curve = curves::easeOut,
                                                              .child = props.child})});
}

ui::El playerScrubber(VideoPlayer& p) {
  VideoPlayer* player = &p;
  return ui::make<ViewerScrubber>({.value = std::clamp(p.shownFraction(), 0.0, 1.0),
                                   .enabled = p.scrubEnabled(),
                                   .onStart = [player](double x) { player->scrubStart(x); },
                                   .onChanged = [player](double x) { player->scrubMove(x); },
                                   .onEnd = [player] { player->scrubEnd(); }});
}

}  // namespace velmo::controls

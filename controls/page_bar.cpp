#include "controls/page_bar.h"

#include <algorithm>

#include "controls/motion.h"
#include "controls/press_scale.h"
#include "controls/theme.h"
#include "controls/type.h"
#include "l10n/l10n.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::controls {

using namespace ui;

double HeadOffset::value() const {
  if (offset && offset->value()) return *offset->value();
  return scrollController ? scrollController->offset() : 0;
}

double headLineOpacity(double offset) { return std::clamp(offset / HeadMetrics::hairlineSpan, 0.0, 1.0); }

double headTitleOpacity(double offset, double from) {
  return std::clamp((offset - from) / HeadMetrics::titleSpan, 0.0, 1.0);
}

ParallaxLook parallaxLook(double offset, double span) {
  const double d = std::clamp(offset, 0.0, HeadMetrics::parallaxMax);
  const double t = span > 0 ? std::clamp(d / span, 0.0, 1.0) : (d > 0 ? 1.0 : 0.0);
  return {HeadMetrics::parallaxDrift * d, 1 - HeadMetrics::parallaxShrink * t, 1 - HeadMetrics::parallaxFade * t, d > 0};
}

namespace {

// Rebuilds through `build` on every change of the controller or the offset.
El following(HeadOffset at, std::function<El(BuildContext&, double)> build) {
  std::vector<rt::Notifier*> sources;
  if (at.scrollController) sources.push_back(&at.scrollController->changes());
  if (at.offset) sources.push_back(at.offset);
  return make<ListenableBuilder>(
      {.listenables = std::move(sources),
       .builder = [at, build = std::move(build)](BuildContext& ctx, const El&) { return build(ctx, at.value()); }});
}

El titleLine(const std::string& s, TextStyle style) {
  return make<Text>({.text = s, .style = std::move(style), .softWrap = false, .overflow = TextOverflow::ellipsis,
                     .maxLines = 1});
}

// The back chevron: a left-pointing stroke (mirrored right to left) in text2.
class ChevronPainter final : public CustomPainter {
 public:
  ChevronPainter(Color c, bool rtl) : colour_(c), rtl_(rtl) {}
  void paint(Canvas& canvas, Size s) override {
    const double u = s.width / WremMetrics::iconGrid;
    const double tip = rtl_ ? 15 : 9, arm = rtl_ ? 9 : 15;
    Path p;
    p.moveTo(arm * u, 5 * u);
    p.lineTo(tip * u, 12 * u);
    p.lineTo(arm * u, 19 * u);
    canvas.drawPath(p, Paint::stroke(colour_, HeadMetrics::chevronStroke * u, StrokeCap::round, StrokeJoin::round));
  }
  bool shouldRepaint(const CustomPainter& old) const override {
    const auto* o = dynamic_cast<const ChevronPainter*>(&old);
    return !o || !(o->colour_ == colour_) || o->rtl_ != rtl_;
  }

 private:
  Color colour_;
  bool rtl_;
};

El backButton(BuildContext& ctx) {
  const double size = WremMetrics::backChevron;
  El chevron = make<CustomPaint>(
      {.painter = std::make_shared<ChevronPainter>(WremColors::text2(), directionOf(ctx) == TextDirection::rtl),
       .size = {size, size}});
  return builder([chevron](BuildContext& c) -> El {
    return make<PressScale>({.child = chevron,
                             .onTap = [&c] { Navigator::maybePop(c); },
                             .scale = WremMetrics::pressScale,
                             .label = loc::l10n().commonBack()});
  });
}

}  // namespace

El HeadLine::build(BuildContext&) const {
  return following({props.scrollController, props.offset}, [](BuildContext&, double at) {
    return opacity(headLineOpacity(at), make<Container>({.color = WremColors::line(), .height = HeadMetrics::hairline}));
  });
}

El PageBar::build(BuildContext& ctx) const {
  Semantics::Props heading;
  heading.header = true;
  heading.child = titleLine(props.title, WremType::pageTitle());
  std::vector<El> titleColumn{make<Semantics>(std::move(heading))};
  if (props.below) {
    titleColumn.push_back(vgap(HeadMetrics::belowGap));
    titleColumn.push_back(props.below);
  }
  std::vector<El> row{props.back ? backButton(ctx) : hgap(HeadMetrics::titleAlone), Expanded(Column({.mainAxisSize = MainAxisSize::min,
                                                        .crossAxisAlignment = CrossAxisAlignment::start,
                                                        .children = std::move(titleColumn)}))};
  for (const El& a : props.actions) row.push_back(a);
  El bar = padding(
      EdgeInsets::directional(HeadMetrics::barStart, HeadMetrics::barTop, HeadMetrics::barEnd, HeadMetrics::barBottom),
      Row({.children = std::move(row)}));
  if (!props.scrollController && !props.offset) return bar;
  return Column({.mainAxisSize = MainAxisSize::min,
                 .crossAxisAlignment = CrossAxisAlignment::stretch,
                 .children = {bar, make<HeadLine>({.scrollController = props.scrollController, .offset = props.offset})}});
}

El HeadTitle::build(BuildContext&) const {
  const std::string title = props.title;
  const double from = props.from;
  return following({props.scrollController, nullptr}, [title, from](BuildContext&, double at) {
    return opacity(headTitleOpacity(at, from), titleLine(title, WremType::serif(HeadMetrics::titleSize)));
  });
}

El ParallaxHead::build(BuildContext&) const {
  El child = props.child;
  const double span = props.span;
  return following({props.scrollController, nullptr}, [child, span](BuildContext& ctx, double at) -> El {
    if (motionStill(ctx)) return child;
    const ParallaxLook l = parallaxLook(at, span);
    Matrix m = Matrix::translation(0, l.drop) * Matrix::scaling(l.scale, l.scale);
    El moved = opacity(l.opacity, make<Transform>({.transform = m, .alignment = Alignment::bottomCenter, .child = child}));
    // One clip element at every offset (so the head keeps its place in the
    // tree); at the top it reaches far beyond the box and cuts nothing.
    const bool clipped = l.clipped;
    return clipPath(
        [clipped](Size s) {
          Path p;
          const Rect box = Rect::fromLTWH(0, 0, s.width, s.height);
          p.addRect(clipped ? box : box.inflate(HeadMetrics::unclippedReach));
          return p;
        },
        moved);
  });
}

El PageSection::build(BuildContext&) const {
  TextStyle style = WremType::mono(HeadMetrics::sectionSize,
                                   {.color = WremColors::text(), .letter = HeadMetrics::sectionLetter, .weight = FontWeight::medium});
  Semantics::Props heading;
  heading.header = true;
  heading.child = make<Text>({.text = props.title,
                              .style = std::move(style),
                              .overflow = TextOverflow::ellipsis,
                              .maxLines = HeadMetrics::sectionLines});
  std::vector<El> row{Expanded(make<Semantics>(std::move(heading)))};
  for (const El& t : props.trailing) {
    row.push_back(hgap(HeadMetrics::sectionGap));
    row.push_back(t);
  }
  return padding(EdgeInsets::directional(HeadMetrics::sectionStart, HeadMetrics::sectionTop, HeadMetrics::sectionEnd,
                                         HeadMetrics::sectionBottom),
                 Row({.children = std::move(row)}));
}

// ---- WremHero ------------------------------------------------------------------------------------------------

namespace {

const Hero* heroAt(BuildContext& ctx) { return dynamic_cast<const Hero*>(&ctx.element()); }

// A side's shuttle: the WremHero's own around the hero, else the plain hero's flight builder.
HeroFlightShuttleBuilder shuttleOf(BuildContext& heroCtx) {
  const Hero* h = heroAt(heroCtx);
  if (!h) return nullptr;
  if (const WremHero* w = heroCtx.findAncestorElement<WremHero>(); w && w->props.tag == h->props.tag) {
    return w->props.shuttle;
  }
  return h->props.flightShuttleBuilder;
}

}  // namespace

std::optional<EdgeInsets> heroInsetAt(const ScreenInfo* left, const ScreenInfo* reached, HeroFlightDirection d,
                                      double t) {
  if (!left || !reached) return std::nullopt;
  const ScreenInfo& lower = d == HeroFlightDirection::push ? *left : *reached;
  const ScreenInfo& upper = d == HeroFlightDirection::push ? *reached : *left;
  return lerp(lower.padding, upper.padding, t);
}

El wremHeroFlight(BuildContext& flight, const Anim& animation, HeroFlightDirection direction, BuildContext& fromHero,
                  BuildContext& toHero) {
  const DefaultTextStyleValue textStyle = defaultTextStyleOf(toHero);
  El shuttle;
  HeroFlightShuttleBuilder chosen = shuttleOf(toHero);
  if (!chosen) chosen = shuttleOf(fromHero);
  if (chosen) shuttle = chosen(flight, animation, direction, fromHero, toHero);
  if (!shuttle) {
    const Hero* to = heroAt(toHero);
    El child = to ? to->props.child : nullptr;
    const ScreenInfo* left = maybeScreenInfoOf(fromHero);
    const ScreenInfo* reached = maybeScreenInfoOf(toHero);
    if (!left || !reached) {
      shuttle = child;
    } else {
      const ScreenInfo l = *left, r = *reached;
      shuttle = make<AnimatedBuilder>({.animation = animation,
                                       .builder = [l, r, direction, animation](BuildContext&, const El& c) {
                                         ScreenInfo info = r;
                                         info.padding = *heroInsetAt(&l, &r, direction, animation->value());
                                         return screenScope(info, c);
                                       },
                                       .child = child});
    }
  }
  return provide(textStyle, std::move(shuttle));
}

El WremHero::build(BuildContext&) const {
  return make<Hero>({.tag = props.tag,
                     .createRectTween = props.rectTween,
                     .flightShuttleBuilder = wremHeroFlight,
                     .child = props.child});
}

}  // namespace velmo::controls

#include "controls/rows.h"

#include "controls/key_ring.h"
#include "controls/motion.h"
#include "controls/motion_theme.h"
#include "controls/press_scale.h"
#include "controls/swaps.h"
#include "controls/theme.h"
#include "controls/type.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/gestures.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::controls {

using namespace ui;

namespace {
Duration unlessStill(BuildContext& ctx, Duration d) { return motionStill(ctx) ? Duration(0) : d; }
}  // namespace

// ---- WremSection ---------------------------------------------------------------------------------------------

El WremSection::build(BuildContext&) const {
  const double side = props.flush ? 0 : RowMetrics::sectionSide;
  Semantics::Props s;
  s.header = true;
  s.label = props.title;
  s.excludeSemantics = true;
  s.child = make<Text>({.text = props.title, .style = style()});
  return padding(EdgeInsets::directional(side, RowMetrics::sectionAbove, side, RowMetrics::sectionBelow),
                 make<Semantics>(std::move(s)));
}

// ---- WremGroup -----------------------------------------------------------------------------------------------

Color WremGroup::fill(bool danger) {
  return danger ? WremColors::rose().withOpacity(RowMetrics::dangerFillAlpha) : WremColors::surface2();
}
Color WremGroup::border(bool danger) {
  return danger ? WremColors::rose().withOpacity(RowMetrics::dangerBorderAlpha) : WremColors::line();
}

El WremGroup::build(BuildContext& ctx) const {
  const Color line = border(props.danger);
  std::vector<El> column;
  for (std::size_t i = 0; i < props.children.size(); ++i) {
    if (i > 0) {
      column.push_back(padding(EdgeInsets::directional(RowMetrics::dividerInset, 0, 0, 0),
                               make<Container>({.color = line, .height = RowMetrics::groupBorder})));
    }
    column.push_back(props.children[i]);
  }
  BoxDecoration d;
  d.color = fill(props.danger);
  d.border = Border::all(line, RowMetrics::groupBorder);
  d.borderRadius = BorderRadius::circular(RowMetrics::groupRadius);
  return make<AnimatedContainer>(
      {.decoration = std::move(d),
       .clip = true,
       .duration = unlessStill(ctx, motion::groupLook),
       .child = Column({.mainAxisSize = MainAxisSize::min,
                        .crossAxisAlignment = CrossAxisAlignment::stretch,
                        .children = std::move(column)})});
}

// ---- WremSwitch ----------------------------------------------------------------------------------------------

WremSwitch::Look WremSwitch::look(bool on) {
  if (on) return {WremColors::amber(), WremColors::amber(), WremColors::onAmber()};
  return {WremColors::surface3(), WremColors::line2(), WremColors::text3()};
}

El WremSwitch::build(BuildContext& ctx) const {
  const bool enabled = static_cast<bool>(props.onChanged);
  const Look l = look(props.value);
  const bool value = props.value;
  auto onChanged = props.onChanged;
  std::function<void()> tap;
  if (enabled) {
    tap = [value, onChanged] {
      haptic(Haptic::selectionClick);
      onChanged(!value);
    };
  }
  BoxDecoration track;
  track.color = l.fill;
  track.border = Border::all(l.border, RowMetrics::switchBorder);
  track.borderRadius = BorderRadius::circular(RowMetrics::switchHeight / 2);
  BoxDecoration thumb;
  thumb.color = l.thumb;
  thumb.shape = BoxShape::circle;
  El body = make<AnimatedContainer>(
      {.padding = EdgeInsets::all(RowMetrics::switchInset),
       .decoration = std::move(track),
       .width = RowMetrics::switchWidth,
       .height = RowMetrics::switchHeight,
       .duration = unlessStill(ctx, motion::switchTrack),
       .curve = motion::switchTrackCurve(),
       .child = make<AnimatedAlign>(
           {.alignment = value ? Alignment::centerEnd : Alignment::centerStart,
            .duration = unlessStill(ctx, motion::switchThumb),
            .curve = motion::switchThumbCurve(),
            .child = make<Container>(
                {.decoration = std::move(thumb), .width = RowMetrics::thumb, .height = RowMetrics::thumb})})});
  GestureDetector::Props g;
  g.behavior = HitTestBehavior::opaque;
  g.onTap = tap;
  g.child = body;
  body = make<GestureDetector>(std::move(g));
  body = make<KeyRing>({.child = body,
                        .onActivate = tap,
                        .radius = BorderRadius::circular(RowMetrics::switchHeight / 2)});
  if (!enabled) body = opacity(RowMetrics::disabledOpacity, body);
  Semantics::Props s;
  s.button = true;
  s.toggled = value;
  s.enabled = enabled;
  s.container = true;
  s.onTap = tap;
  s.child = body;
  return make<Semantics>(std::move(s));
}

// ---- Buttons -------------------------------------------------------------------------------------------------

El buttonLabel(const std::string& key, const std::string& text, TextStyle style) {
  return excludeSemantics(keyed(Key(key), make<Text>({.text = text,
                                                       .style = std::move(style),
                                                       .align = TextAlign::center,
                                                       .overflow = TextOverflow::ellipsis,
                                                       .maxLines = RowMetrics::buttonLabelLines})));
}

El WremGhostButton::build(BuildContext&) const {
  const bool quiet = props.quiet;
  TextStyle style = quiet ? WremType::sans({.color = WremColors::text(), .size = RowMetrics::buttonLabelSize})
                          : WremType::sans({.color = WremColors::amberText(),
                                            .size = RowMetrics::buttonLabelSize,
                                            .weight = FontWeight::semiBold});
  BoxDecoration d;
  d.border = Border::all(quiet ? WremColors::line() : WremColors::amber(), RowMetrics::ghostBorder);
  d.borderRadius = BorderRadius::circular(WremMetrics::buttonRadius);
  BoxConstraints c;
  c.minHeight = WremMetrics::buttonMinHeight;
  El face = make<Container>({.alignment = Alignment::center,
                             .padding = EdgeInsets::symmetric(RowMetrics::buttonPadH, RowMetrics::buttonPadV),
                             .decoration = std::move(d),
                             .constraints = c,
                             .child = make<RiseSwap>({.child = buttonLabel(props.label, props.label, std::move(style))})});
  return make<PressScale>({.child = std::move(face),
                           .onTap = props.onTap,
                           .scale = WremMetrics::pressScale,
                           .haptic = true,
                           .label = props.label,
                           .radius = WremMetrics::buttonRadius});
}

}  // namespace velmo::controls

#include "controls/rows_more.h"

#include "controls/motion.h"
#include "controls/motion_theme.h"
#include "controls/press_scale.h"
#include "controls/rows.h"
#include "controls/swaps.h"
#include "controls/theme.h"
#include "controls/type.h"
#include "runtime/utf8.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/screen.h"
#include "ui/text.h"
#include "ui/text_view.h"

namespace velmo::controls {

using namespace ui;

namespace {

Duration rowMoreStill(BuildContext& ctx, Duration d) { return motionStill(ctx) ? Duration(0) : d; }

const StrokePaths& rowChevron() {
  static const StrokePaths k = strokePaths({"M9 5l7 7-7 7"});
  return k;
}
const StrokePaths& rowCircle() {
  static const StrokePaths k = strokePaths({svgCircle(12, 12, 8)});
  return k;
}

TextStyle valueStyle() { return WremType::sans({.color = WremColors::text2(), .size = RowMoreMetrics::valueSize}); }

// The row's surface: the pressed highlight (the icon colour at 8 %) while a
// pointer holds it down, no splash. Without onTap it only lays out the child.
class RowPress final : public StatefulElement {
 public:
  struct Props {
    El child;
    std::function<void()> onTap;
    Color highlight;
  };
  explicit RowPress(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

class RowPressState final : public State<RowPress> {
 public:
  El build(BuildContext&) override {
    const auto& p = element().props;
    if (!p.onTap && pressed_) pressed_ = false;
    El body = coloredBox(pressed_ ? p.highlight : p.highlight.withAlpha(0), p.child);
    GestureDetector::Props g;
    g.behavior = HitTestBehavior::opaque;
    if (p.onTap) {
      g.onTap = [this] {
        set(false);
        if (element().props.onTap) element().props.onTap();
      };
      g.onTapDown = [this](const TapDetails&) { set(true); };
      g.onTapCancel = [this] { set(false); };
    }
    g.child = std::move(body);
    return make<GestureDetector>(std::move(g));
  }

 private:
  void set(bool v) {
    if (!mounted() || v == pressed_) return;
    pressed_ = v;
    setState();
  }
  bool pressed_ = false;
};

std::unique_ptr<StateBase> RowPress::createState() const { return std::make_unique<RowPressState>(); }

}  // namespace

// ---- WremRow -------------------------------------------------------------------------------------------------

bool WremRow::valueWraps(const std::string& shown, double textScale, double screenWidth) {
  if (rt::utf16Length(shown) > RowMoreMetrics::valueUnits) return true;
  if (RowMoreMetrics::valueScaleProbe * textScale > RowMoreMetrics::valueScaleLimit) return !shown.empty();
  if (shown.empty()) return false;
  TextStyle st = valueStyle();
  st.fontSize = st.sizeOr(RowMoreMetrics::valueSize) * textScale;
  return measureText(shown, st).width > RowMoreMetrics::valueWidthShare * screenWidth;
}

WremRow::Tones WremRow::tones(bool danger) {
  if (danger) {
    return {WremColors::rose(), WremColors::roseText(), WremColors::rose().withOpacity(RowMoreMetrics::tileAlphaDanger),
            WremColors::rose()};
  }
  return {WremColors::amber(), WremColors::text(), WremColors::amberSoft(), WremColors::text3()};
}

El WremRow::build(BuildContext& ctx) const {
  using M = RowMoreMetrics;
  const Tones t = tones(props.danger);
  const bool hasSwitch = props.switchValue.has_value();
  const std::string shown = hasSwitch ? std::string() : props.value.value_or(std::string());
  const ScreenInfo screen = screenInfoOf(ctx);
  const bool wraps = !shown.empty() && valueWraps(shown, screen.textScaleFactor, screen.size.width);
  const bool pending = props.pending;

  // The value, fading out while pending and then gone from the screen-reader tree.
  auto valueEl = [&](TextAlign align) {
    return excludeSemantics(make<AnimatedOpacity>({.opacity = pending ? 0.0 : 1.0,
                                                    .duration = rowMoreStill(ctx, motion::rowValueFade),
                                                    .curve = motion::rowValueFadeCurve(),
                                                    .child = make<Text>({.text = shown, .style = valueStyle(),
                                                                         .align = align})}),
                            pending);
  };

  // The leading tile.
  BoxDecoration tileLook;
  tileLook.color = t.tile;
  tileLook.borderRadius = BorderRadius::circular(M::tileRadius);
  El glyph = props.leading ? props.leading
                           : make<StrokeIcon>({.paths = props.icon.value_or(rowCircle()), .size = M::tileIcon,
                                               .colour = t.icon});
  El tile = make<Container>({.alignment = Alignment::center,
                             .decoration = std::move(tileLook),
                             .width = M::tile,
                             .height = M::tile,
                             .child = std::move(glyph)});

  // The text column.
  std::vector<El> text;
  text.push_back(make<Text>({.text = props.title, .style = WremType::sans({.color = t.title, .size = M::titleSize})}));
  if (props.detail) {
    text.push_back(padding(EdgeInsets::directional(0, M::detailAbove, M::textEnd, 0),
                           make<Text>({.text = *props.detail,
                                       .style = WremType::sans({.color = props.detailColor.value_or(WremColors::text()),
                                                                .height = M::detailHeight,
                                                                .size = M::detailSize})})));
  }
  if (props.note) {
    text.push_back(padding(EdgeInsets::directional(0, M::noteAbove, M::textEnd, 0),
                           make<Text>({.text = *props.note,
                                       .style = WremType::sans({.color = WremColors::text(),
                                                                .height = M::noteHeight,
                                                                .size = M::noteSize})})));
  }
  if (wraps) text.push_back(padding(EdgeInsets::directional(0, M::valueAbove, M::textEnd, 0), valueEl(TextAlign::start)));

  std::vector<El> row{tile, hgap(M::tileGap),
                      Expanded(Column({.mainAxisSize = MainAxisSize::min,
                                       .crossAxisAlignment = CrossAxisAlignment::start,
                                       .children = std::move(text)}))};
  if (!shown.empty() && !wraps) {
    row.push_back(hgap(M::valueGap));
    row.push_back(valueEl(TextAlign::end));
  }
  std::function<void()> tap = pending ? std::function<void()>() : props.onTap;
  if (hasSwitch) {
    El part;
    if (pending) {
      part = keyed(Key("row-switch-pending"), sizedBox(RowMetrics::switchWidth, RowMetrics::switchHeight));
    } else {
      auto onTap = props.onTap;
      part = keyed(Key("row-switch"),
                   make<WremSwitch>({.value = *props.switchValue,
                                     .onChanged = onTap ? std::function<void(bool)>([onTap](bool) { onTap(); })
                                                        : std::function<void(bool)>()}));
    }
    row.push_back(hgap(M::switchGap));
    row.push_back(excludeSemantics(make<FadeSwap>({.child = std::move(part)})));
  } else if (props.onTap) {
    row.push_back(hgap(M::chevronGap));
    row.push_back(make<StrokeIcon>({.paths = rowChevron(), .size = M::chevron, .colour = t.chevron, .mirror = true}));
  }

  El body = padding(EdgeInsets::all(M::inset), Row({.crossAxisAlignment = CrossAxisAlignment::center,
                                                    .children = std::move(row)}));
  body = make<RowPress>({.child = std::move(body), .onTap = tap, .highlight = t.icon.withOpacity(M::pressedAlpha)});

  Semantics::Props s;
  s.container = true;
  s.onTap = tap;
  if (props.tapHint) s.hint = *props.tapHint;
  if (hasSwitch) {
    // One toggle with the row's state: the title (and the value, while shown) read as its name.
    s.label = props.title;
    s.toggled = *props.switchValue;
    s.enabled = static_cast<bool>(props.onTap);
    s.button = true;
  } else {
    s.button = static_cast<bool>(tap);
  }
  s.child = std::move(body);
  return make<Semantics>(std::move(s));
}

// ---- WremPrimaryButton ---------------------------------------------------------------------------------------

WremPrimaryButton::Look WremPrimaryButton::look(bool filled) {
  if (filled) return {WremColors::amber(), WremColors::onAmber()};
  return {WremColors::surface3(), WremColors::text3()};
}

El WremPrimaryButton::build(BuildContext& ctx) const {
  const bool filled = props.onTap || props.busy;
  const Look l = look(filled);
  BoxDecoration d;
  d.color = l.fill;
  d.borderRadius = BorderRadius::circular(WremMetrics::buttonRadius);
  BoxConstraints c;
  c.minHeight = WremMetrics::buttonMinHeight;
  const TextStyle style = WremType::sans(
      {.color = l.label, .size = RowMetrics::buttonLabelSize, .weight = FontWeight::semiBold});
  El face = make<AnimatedContainer>(
      {.alignment = Alignment::center,
       .padding = EdgeInsets::symmetric(RowMetrics::buttonPadH, RowMetrics::buttonPadV),
       .decoration = std::move(d),
       .constraints = c,
       .duration = rowMoreStill(ctx, motion::buttonFill),
       .curve = motion::buttonFillCurve(),
       .child = make<RiseSwap>(
           {.child = buttonLabel(props.swapKey.value_or(props.label), props.label, style)})});
  return make<PressScale>({.child = std::move(face),
                           .onTap = props.busy ? std::function<void()>() : props.onTap,
                           .scale = WremMetrics::pressScale,
                           .haptic = true,
                           .label = props.label,
                           .radius = WremMetrics::buttonRadius});
}

// ---- CardAction ----------------------------------------------------------------------------------------------

Color CardAction::pillColour(Color fill, bool hasAction) {
  return hasAction ? fill : fill.withOpacity(RowMoreMetrics::actionInertAlpha);
}

El CardAction::build(BuildContext& ctx) const {
  using M = RowMoreMetrics;
  const bool still = motionStill(ctx);
  const bool heavy = props.fill.has_value() || props.bold;
  El label = keyed(Key(props.label),
                   make<Text>({.text = props.label,
                               .style = WremType::mono(M::actionSize,
                                                       {.color = props.labelColour,
                                                        .weight = heavy ? FontWeight::semiBold : FontWeight::normal}),
                               .softWrap = false,
                               .maxLines = 1}));
  if (!still) {
    if (props.swap) label = make<RiseSwap>({.child = std::move(label), .alignment = Alignment::centerStart});
    label = make<EaseSize>({.child = std::move(label),
                            .duration = motion::cardActionSize,
                            .alignment = Alignment::centerStart});
  }
  El face;
  if (props.fill) {
    BoxDecoration d;
    d.color = pillColour(*props.fill, static_cast<bool>(props.onTap));
    d.borderRadius = BorderRadius::circular(RowMoreMetrics::actionPillRadius);
    face = make<AnimatedContainer>({.padding = EdgeInsets::symmetric(M::actionPillPadH, M::actionPadV),
                                    .decoration = std::move(d),
                                    .duration = rowMoreStill(ctx, motion::cardActionFill),
                                    .child = std::move(label)});
  } else {
    face = padding(EdgeInsets::symmetric(M::actionPadH, M::actionPadV), std::move(label));
  }
  return make<PressScale>({.child = excludeSemantics(std::move(face)),
                           .onTap = props.onTap,
                           .scale = M::actionPressScale,
                           .haptic = true,
                           .label = props.label});
}

}  // namespace velmo::controls

#include "controls/pin_pad.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>
#include <vector>

#include "controls/key_ring.h"
#include "controls/motion.h"
#include "controls/motion_theme.h"
#include "controls/press_scale.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/gestures.h"
#include "ui/layout.h"
#include "ui/text_view.h"
#include "ui/view.h"

namespace velmo::controls {

using namespace ui;

namespace {

Duration pinUnlessStill(BuildContext& ctx, Duration d) { return motionStill(ctx) ? Duration(0) : d; }

// GDK key values of the main-row digits and the keypad's digits.
constexpr std::uint32_t kPinMainZero = 0x30;
constexpr std::uint32_t kPinPadZero = 0xffb0;

}  // namespace

std::optional<std::string> pinDigitOf(std::uint32_t logicalKey) {
  static const std::unordered_map<std::uint32_t, std::string> kDigits = [] {
    std::unordered_map<std::uint32_t, std::string> m;
    for (std::uint32_t d = 0; d < 10; ++d) {
      const std::string text(1, char('0' + d));
      m.emplace(kPinMainZero + d, text);
      m.emplace(kPinPadZero + d, text);
    }
    return m;
  }();
  auto it = kDigits.find(logicalKey);
  if (it == kDigits.end()) return std::nullopt;
  return it->second;
}

const StrokePaths& pinDonePaths() {
  static const StrokePaths p = strokePaths({"M5 12.5l4.5 4.5L19 7.5"});
  return p;
}
const StrokePaths& pinDeletePaths() {
  static const StrokePaths p =
      strokePaths({"M9 5.5h10.5a1.5 1.5 0 0 1 1.5 1.5v10a1.5 1.5 0 0 1-1.5 1.5H9L3 12z", "M12 9.5l5 5M17 9.5l-5 5"});
  return p;
}

// ---- PinKey --------------------------------------------------------------------------------------------------------

std::unique_ptr<StateBase> PinKey::createState() const { return std::make_unique<PinKeyState>(); }

void PinKeyState::set(bool pressed) {
  if (!mounted() || pressed == pressed_) return;
  if (pressed && !element().props.onTap) return;
  setState([&] { pressed_ = pressed; });
}

El PinKeyState::build(BuildContext& ctx) {
  const auto& p = element().props;
  const bool live = static_cast<bool>(p.onTap);
  const bool down = pressed_ && live;
  std::function<void()> tap;
  if (live) {
    tap = [onTap = p.onTap] {
      haptic(Haptic::selectionClick);
      onTap();
    };
  }
  El face;
  BoxDecoration d;
  d.shape = BoxShape::circle;
  if (p.label) {
    d.color = down ? WremColors::amber().withOpacity(PinMetrics::keyPressedAlpha) : WremColors::surface2();
    d.border = Border::all(down ? WremColors::amber() : WremColors::line(), PinMetrics::keyBorder);
    face = excludeSemantics(make<Text>(
        {.text = *p.label,
         .style = WremType::serif(PinMetrics::digitSize, {.color = WremColors::text(), .weight = FontWeight::light})}));
  } else {
    const double size = p.accent ? PinMetrics::accentIconSize : PinMetrics::iconSize;
    face = make<StrokeIcon>(
        {.paths = p.icon, .size = size, .colour = p.accent ? WremColors::amber() : WremColors::text2()});
  }
  El circle = make<AnimatedContainer>({.alignment = Alignment::center,
                                       .decoration = std::move(d),
                                       .width = PinMetrics::keyCircle,
                                       .height = PinMetrics::keyCircle,
                                       .duration = pinUnlessStill(ctx, motion::pinKeyColour),
                                       .child = face});
  El body = sizedBox(PinMetrics::keyWidth, PinMetrics::keyHeight,
                     center(make<AnimatedScale>({.scale = down ? motion::pinKeyPressScale : 1.0,
                                                 .duration = pinUnlessStill(ctx, motion::pinKeyPress),
                                                 .curve = motion::pinKeyPressCurve(),
                                                 .child = circle})));
  Listener::Props l;
  l.behavior = HitTestBehavior::opaque;
  l.onPointerDown = [this](const PointerEvent&) { set(true); };
  l.onPointerUp = [this](const PointerEvent&) { set(false); };
  l.onPointerCancel = [this](const PointerEvent&) { set(false); };
  GestureDetector::Props g;
  g.behavior = HitTestBehavior::opaque;
  g.onTap = tap;
  g.onTapCancel = [this] { set(false); };
  g.child = body;
  l.child = make<GestureDetector>(std::move(g));
  body = make<Listener>(std::move(l));
  body = make<KeyRing>({.child = body, .onActivate = tap, .circle = true});
  Semantics::Props s;
  s.button = true;
  s.label = p.label ? *p.label : p.semanticLabel;
  s.enabled = live;
  s.container = true;
  s.onTap = tap;
  s.child = body;
  return make<Semantics>(std::move(s));
}

// ---- PinPad --------------------------------------------------------------------------------------------------------

std::unique_ptr<StateBase> PinPad::createState() const { return std::make_unique<PinPadState>(); }

void PinPadState::initState() {
  if (!element().props.focusAfterFrame) return;
  if (View* v = context().view()) {
    v->addPostFrameCallback([this] {
      if (mounted()) node_.requestFocus();
    });
  }
}

bool PinPadState::onKey(const KeyEvent& e) {
  if (e.action != KeyAction::down && e.action != KeyAction::repeat) return false;
  const auto& p = element().props;
  if (!p.enabled) return false;
  if (auto digit = pinDigitOf(e.logicalKey)) {
    if (p.onDigit) p.onDigit(*digit);
    return true;
  }
  if (e.logicalKey == keys::BackSpace) {
    if (p.onDelete) p.onDelete();
    return true;
  }
  if (e.logicalKey == keys::Return || e.logicalKey == keys::KP_Enter) {
    if (p.canSubmit && p.onDone) p.onDone();
    return true;
  }
  return false;
}

El PinPadState::build(BuildContext& ctx) {
  const auto& p = element().props;
  const auto& words = loc::l10n();
  auto digitKey = [&](int d) {
    const std::string text(1, char('0' + d));
    std::function<void()> tap;
    if (p.enabled && p.onDigit) tap = [onDigit = p.onDigit, text] { onDigit(text); };
    return make<PinKey>({.label = text, .onTap = tap});
  };
  auto row = [](std::vector<El> keys) {
    return padding(EdgeInsets::symmetric(0, PinMetrics::rowGap),
                   Row({.mainAxisAlignment = MainAxisAlignment::center,
                        .mainAxisSize = MainAxisSize::min,
                        .textDirection = TextDirection::ltr,
                        .children = std::move(keys)}));
  };
  std::function<void()> done;
  if (p.enabled && p.canSubmit && p.onDone) done = p.onDone;
  std::function<void()> del;
  if (p.enabled && p.onDelete) del = p.onDelete;
  El doneKey = make<AnimatedOpacity>(
      {.opacity = p.canSubmit ? 1.0 : PinMetrics::doneDimmed,
       .duration = pinUnlessStill(ctx, motion::pinDoneFade),
       .child = make<PinKey>(
           {.icon = pinDonePaths(), .onTap = done, .semanticLabel = words.commonDone(), .accent = p.canSubmit})});
  El deleteKey = make<PinKey>({.icon = pinDeletePaths(), .onTap = del, .semanticLabel = words.commonDelete()});
  std::vector<El> rows;
  for (int r = 0; r < 3; ++r) rows.push_back(row({digitKey(3 * r + 1), digitKey(3 * r + 2), digitKey(3 * r + 3)}));
  rows.push_back(row({doneKey, digitKey(0), deleteKey}));
  return make<Focus>({.focusNode = &node_,
                      .debugLabel = "pin pad",
                      .autofocus = true,
                      .onKeyEvent = [this](FocusNode&, const KeyEvent& e) { return onKey(e); },
                      .child = Column({.mainAxisSize = MainAxisSize::min, .children = std::move(rows)})});
}

// ---- PinDots -------------------------------------------------------------------------------------------------------

int PinDots::slots(int count, int minimum) { return std::clamp(std::max(minimum, count), 0, PinMetrics::maxSlots); }

double PinDots::gap(int slots) { return slots < PinMetrics::narrowFrom ? PinMetrics::slotGap : PinMetrics::narrowSlotGap; }

double PinDots::shakeAt(double v) {
  return std::sin(std::numbers::pi * v * 2 * motion::pinShakeSwings) * motion::pinShakeWidth * (1 - v);
}

std::string PinDots::spoken(int count, bool letters) {
  const auto& words = loc::l10n();
  return letters ? words.a11yPassChars(count) : words.a11yPinDigits(count);
}

El PinDots::build(BuildContext& ctx) const {
  const bool still = motionStill(ctx);
  const int n = slots(props.count, props.minimum);
  const double side = gap(n);
  const Color fill = props.error ? WremColors::rose() : props.colour;
  // Under reduced motion a dot is there or not; else it grows and shrinks.
  auto filled = [still](int i, bool in, const BoxDecoration& dot) -> El {
    El body = make<Container>({.decoration = dot, .width = PinMetrics::dot, .height = PinMetrics::dot});
    if (still) return keyed(Key("still-dot-" + std::to_string(i)), in ? body : sizedBox(PinMetrics::dot, PinMetrics::dot));
    return make<AnimatedScale>({.scale = in ? 1.0 : 0.0,
                                .duration = motion::pinDot,
                                .curve = in ? motion::pinDotInCurve() : motion::pinDotOutCurve(),
                                .child = body});
  };
  std::vector<El> cells;
  for (int i = 0; i < n; ++i) {
    BoxDecoration ring;
    ring.shape = BoxShape::circle;
    ring.border = Border::all(WremColors::line2(), PinMetrics::ringBorder);
    BoxDecoration dot;
    dot.shape = BoxShape::circle;
    dot.color = fill;
    dot.boxShadow = {BoxShadow{.color = fill.withOpacity(PinMetrics::glowAlpha), .blurRadius = PinMetrics::glowBlur}};
    const bool in = i < props.count;
    cells.push_back(padding(
        EdgeInsets::symmetric(side, 0),
        sizedBox(PinMetrics::slot, PinMetrics::slot,
                 make<Stack>({.alignment = Alignment::center,
                        .children = {make<Container>({.decoration = ring,
                                                      .width = PinMetrics::dot,
                                                      .height = PinMetrics::dot}),
                                     filled(i, in, dot)}}))));
  }
  El row = Row({.mainAxisAlignment = MainAxisAlignment::center,
                .mainAxisSize = MainAxisSize::min,
                .textDirection = TextDirection::ltr,
                .children = std::move(cells)});
  if (props.shake && !still) {
    auto shake = props.shake;
    row = make<AnimatedBuilder>({.animation = shake,
                                 .builder = [shake](BuildContext&, const El& child) {
                                   return Transform::translate({shakeAt(shake->value()), 0}, child);
                                 },
                                 .child = row});
  }
  Semantics::Props s;
  s.label = loc::l10n().lockYourPin();
  s.value = spoken(props.count, props.letters);
  s.container = true;
  s.excludeSemantics = true;
  s.child = row;
  return make<Semantics>(std::move(s));
}

}  // namespace velmo::controls

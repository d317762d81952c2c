#include "controls/pass_pad.h"

#include "controls/motion.h"
#include "controls/motion_theme.h"
#include "controls/pin_pad.h"
#include "controls/press_scale.h"
#include "controls/stroke_icon.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"
#include "ui/view.h"

namespace velmo::controls {

using namespace ui;

namespace {
Duration passPadUnlessStill(BuildContext& ctx, Duration d) { return motionStill(ctx) ? Duration(0) : d; }
}  // namespace

// ---- The formatter -------------------------------------------------------------------------------------------------

std::optional<TextEditingValue> PassFormatter::operator()(const TextEditingValue&, const TextEditingValue& next) const {
  const LockRules& r = rules ? *rules : lockRules();
  std::string cleaned = r.typed(next.text);
  if (!cleaned.empty()) {
    if (!r.usable(cleaned)) return std::nullopt;
    if (r.pinFits(cleaned) == std::optional<bool>(false)) return std::nullopt;
  }
  if (cleaned == next.text) return next;
  TextEditingValue out;
  out.selection = TextSelection::collapsed(int(cleaned.size()));
  out.text = std::move(cleaned);
  return out;
}

// ---- The mode key --------------------------------------------------------------------------------------------------

El PassModeKey::build(BuildContext&) const {
  using M = PassPadMetrics;
  const auto& words = loc::l10n();
  El face = excludeSemantics(make<Text>(
      {.text = props.letters ? "123" : "abc",
       .style = WremType::mono(M::modeTextSize,
                               {.color = WremColors::text(), .letter = M::modeLetterSpacing, .weight = FontWeight::semiBold}),
       .direction = TextDirection::ltr}));
  El box = make<Container>({.alignment = Alignment::center,
                            .padding = EdgeInsets::symmetric(M::modeSide, 0),
                            .constraints = BoxConstraints{M::modeMinWidth, kInfinity, M::modeMinHeight, kInfinity},
                            .child = face});
  return make<PressScale>({.child = box,
                           .onTap = props.enabled ? props.onTap : std::function<void()>(),
                           .scale = M::modePressScale,
                           .haptic = false,
                           .label = props.letters ? words.padUseDigits() : words.padUseLetters()});
}

// ---- The pad -------------------------------------------------------------------------------------------------------

std::unique_ptr<StateBase> PassPad::createState() const { return std::make_unique<PassPadState>(); }

void PassPadState::didUpdateElement(const PassPad& old) {
  const auto& p = element().props;
  if (p.entry.empty() && !field_.text().empty()) field_.wipe();
  if (p.letters && !old.props.letters) {
    std::weak_ptr<bool> alive = alive_;
    if (View* v = context().view()) {
      v->addPostFrameCallback([this, alive] {
        if (alive.lock() && mounted() && element().props.letters) focus_.requestFocus();
      });
    }
  } else if (!p.letters && old.props.letters) {
    pinFocusAfterFrame_ = true;
    field_.wipe();
    focus_.unfocus();
  }
}

void PassPadState::dispose() {
  alive_.reset();
  field_.wipe();
}

void PassPadState::enter() {
  const auto& p = element().props;
  if (!p.enabled || !p.canSubmit) return;
  haptic(Haptic::selectionClick);
  if (p.onSubmit) p.onSubmit();
  if (mounted()) field_.wipe();
}

void PassPadState::flip() {
  const auto& p = element().props;
  if (!p.enabled) return;
  haptic(Haptic::selectionClick);
  if (p.onMode) p.onMode(!p.letters);
}

El PassPadState::lettersBody(BuildContext& ctx) {
  using M = PassPadMetrics;
  const auto& p = element().props;
  const auto& words = loc::l10n();
  EditableText::Props e;
  e.controller = &field_;
  e.focusNode = &focus_;
  e.style = WremType::sans({.color = WremColors::text(), .letter = M::letterSpacing, .size = M::textSize});
  e.cursorColor = WremColors::violet();
  e.cursorWidth = M::cursorWidth;
  e.obscure = true;
  e.readOnly = !p.enabled;
  e.autofocus = true;
  e.enableSelection = false;
  e.inputFormatters = {PassFormatter{p.rules}};
  e.action = TextInputAction::done;
  e.autocorrect = false;
  e.enableSuggestions = false;
  e.smartQuotes = false;
  e.semanticsLabel = words.backupPassphrase();
  e.onChanged = [this](const std::string& text) {
    if (mounted() && element().props.onChanged) element().props.onChanged(text);
  };
  e.onSubmitted = [this](const std::string&) {
    if (mounted()) enter();
  };
  BoxDecoration d;
  d.color = WremColors::surface2();
  d.borderRadius = BorderRadius::circular(M::boxRadius);
  d.border = Border::all(WremColors::line(), M::boxBorder);
  El box = make<Container>({.alignment = Alignment::centerStart,
                            .padding = EdgeInsets::symmetric(M::innerSide, M::innerAbove),
                            .decoration = std::move(d),
                            .constraints = BoxConstraints{0, kInfinity, M::boxMinHeight, kInfinity},
                            .child = make<EditableText>(std::move(e))});
  std::function<void()> done;
  if (p.enabled && p.canSubmit) done = [this] { enter(); };
  El doneButton = make<AnimatedOpacity>(
      {.opacity = p.canSubmit ? 1.0 : PinMetrics::doneDimmed,
       .duration = passPadUnlessStill(ctx, motion::pinDoneFade),
       .child = make<PressScale>(
           {.child = sizedBox(M::doneSide, M::doneSide,
                              center(make<StrokeIcon>({.paths = pinDonePaths(),
                                                       .size = M::doneIcon,
                                                       .colour = p.canSubmit ? WremColors::amber() : WremColors::text2()}))),
            .onTap = done,
            .scale = M::donePressScale,
            .haptic = true,
            .label = words.commonDone()})});
  return padding(EdgeInsets::symmetric(M::rowSide, M::rowAbove),
                 Row({.children = {Expanded(box), sizedBox(M::doneGap, std::nullopt), doneButton}}));
}

El PassPadState::build(BuildContext& ctx) {
  using M = PassPadMetrics;
  const auto& p = element().props;
  El body;
  if (p.letters) {
    body = keyed(Key("pass-letters"), lettersBody(ctx));
  } else {
    body = keyed(Key("pass-digits"), make<PinPad>({.onDigit = p.onDigit,
                                                   .onDelete = p.onDelete,
                                                   .onDone = p.onSubmit,
                                                   .canSubmit = p.canSubmit,
                                                   .enabled = p.enabled,
                                                   .focusAfterFrame = pinFocusAfterFrame_}));
  }
  El switched = make<AnimatedSwitcher>({.child = body,
                                        .duration = passPadUnlessStill(ctx, motion::passPadMode),
                                        .switchInCurve = motion::passPadModeInCurve(),
                                        .switchOutCurve = motion::passPadModeOutCurve()});
  return Column({.mainAxisSize = MainAxisSize::min,
                 .children = {switched, sizedBox(std::nullopt, M::modeGap),
                              make<PassModeKey>({.letters = p.letters, .enabled = p.enabled, .onTap = [this] {
                                                   if (mounted()) flip();
                                                 }})}});
}

}  // namespace velmo::controls

#include "controls/secret_field.h"

#include "controls/clip_drop.h"
#include "controls/press_scale.h"
#include "controls/shift_tap_guard.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::controls {

using namespace ui;

const StrokePaths& SecretField::eyeOpen() {
  static const StrokePaths p = strokePaths(
      {"M2.5 12s3.5-6.5 9.5-6.5 9.5 6.5 9.5 6.5-3.5 6.5-9.5 6.5S2.5 12 2.5 12z", "M12 15a3 3 0 1 0 0-6 3 3 0 0 0 0 6z"});
  return p;
}

const StrokePaths& SecretField::eyeCrossed() {
  static const StrokePaths p =
      strokePaths({"M3 3l18 18", "M10.6 5.7A9.5 9.5 0 0 1 12 5.5c6 0 9.5 6.5 9.5 6.5a15 15 0 0 1-3 3.7",
                   "M6.5 7.5A15 15 0 0 0 2.5 12s3.5 6.5 9.5 6.5a9 9 0 0 0 3.6-.8"});
  return p;
}

std::string SecretField::toggleLabel(bool shown) {
  const auto& words = loc::l10n();
  return shown ? words.lockFileHidePassword() : words.lockFileShowPassword();
}

std::function<void(std::string)>& secretCopySink() {
  static auto* sink = new std::function<void(std::string)>([](std::string text) {
    rt::detach(copySensitive(std::move(text)), "secret field copy");
  });
  return *sink;
}

El SecretField::build(BuildContext&) const {
  using M = SecretFieldMetrics;
  const auto& p = props;
  EditableText::Props e;
  e.secret = p.controller;
  e.focusNode = p.focusNode;
  e.style = p.shown ? WremType::mono(M::shownSize, {.color = WremColors::text()})
                    : WremType::sans({.color = WremColors::text(), .size = M::hiddenSize});
  e.hint = p.hint;
  e.hintStyle = WremType::sans({.color = WremColors::text3(), .size = M::hintSize});
  e.cursorColor = WremColors::amber();
  e.cursorWidth = M::cursorWidth;
  e.obscure = !p.shown;
  e.readOnly = !p.enabled;
  e.autofocus = p.autofocus;
  e.enableSelection = true;
  // A copy of the secret must not stay on the clipboard.
  e.onCopy = [](std::string text) {
    if (auto& sink = secretCopySink()) sink(std::move(text));
  };
  e.action = p.action;
  // Nothing may turn what is typed into something else ("--" into a dash):
  // the secret stored must be the one the user typed, shown or not.
  e.autocorrect = false;
  e.enableSuggestions = false;
  e.smartQuotes = false;
  e.semanticsLabel = p.label;
  e.onSubmitted = [onSubmit = p.onSubmit](const std::string&) {
    if (onSubmit) onSubmit();
  };
  El field = padding(EdgeInsets::all(M::inner), make<EditableText>(std::move(e)));
  field = make<ShiftTapGuard>({.secret = p.controller, .child = field});

  const bool shown = p.shown;
  El eye = sizedBox(M::eyeWidth, M::eyeHeight,
                    center(make<StrokeIcon>({.paths = shown ? eyeCrossed() : eyeOpen(),
                                             .size = M::eyeSize,
                                             .colour = WremColors::warm(),
                                             .stroke = M::eyeStroke})));
  std::function<void()> toggle;
  if (p.enabled && p.onToggle) toggle = p.onToggle;
  eye = make<PressScale>(
      {.child = eye, .onTap = toggle, .scale = M::eyePressScale, .haptic = true, .label = toggleLabel(shown)});

  BoxDecoration d;
  d.color = WremColors::surface2();
  d.borderRadius = BorderRadius::circular(M::boxRadius);
  d.border = Border::all(WremColors::line2(), M::boxBorder);
  El box = make<Container>(
      {.decoration = std::move(d),
       .constraints = BoxConstraints{0, kInfinity, M::boxMinHeight, kInfinity},
       .child = Row({.crossAxisAlignment = CrossAxisAlignment::center, .children = {Expanded(field), eye}})});
  if (!p.showLabel) return box;
  El label = excludeSemantics(padding(
      EdgeInsets::directional(M::labelStart, 0, 0, M::labelBelow),
      make<Text>({.text = p.label, .style = WremType::sans({.color = WremColors::warm(), .size = M::labelSize})})));
  return Column({.mainAxisSize = MainAxisSize::min,
                 .crossAxisAlignment = CrossAxisAlignment::stretch,
                 .children = {label, box}});
}

}  // namespace velmo::controls

#include "controls/theme_colors.h"

namespace velmo::controls {

const Palette* WremColors::p_ = &kDarkPalette;
WremAccent WremColors::accent_ = WremAccent::yellow;
const AccentTones* WremColors::a_ = &kDarkTones[0];

std::string_view accentName(WremAccent a) { return tables::kAccentRows[static_cast<std::size_t>(a)].name; }

WremAccent accentByName(std::optional<std::string_view> name) {
  if (name) {
    for (WremAccent a : kAccents) {
      if (*name == accentName(a)) return a;
    }
  }
  return WremAccent::yellow;
}

void WremColors::setLight(bool light) {
  p_ = light ? &kLightPalette : &kDarkPalette;
  a_ = &accentTones(accent_, light);
}

void WremColors::setAccent(WremAccent accent) {
  accent_ = accent;
  a_ = &accentTones(accent, isLight());
}

Color WremColors::wordsIn(Color fill) {
  if (fill == rose()) return roseText();
  if (fill == green()) return greenText();
  if (fill == violet()) return violetText();
  if (fill == yellow()) return warnText();
  if (fill == amber()) return amberText();
  return fill;
}

void WremColors::resetForTesting() {
  p_ = &kDarkPalette;
  accent_ = WremAccent::yellow;
  a_ = &kDarkTones[0];
}

}  // namespace velmo::controls

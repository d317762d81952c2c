#pragma once
// The one process-wide source of colour: the dark and the light palette of 16
// named colours, the six accents with their five tones on each palette, and
// the fixed colours that do not follow the accent. Every control and screen
// reads these getters when it builds and keeps no colour of its own, so a
// palette or accent change shows at the next rebuild (ThemeRefresh makes that
// rebuild reach every element).
//
// The values come from controls/theme_tables.inc, written by
// scripts/theme_tables.py from the design document; they are never typed here.
// Interface thread only: nothing is locked.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "ui/geometry.h"

namespace velmo::controls {

using ui::Color;

// ---- The tables' rows ----------------------------------------------------------------------------------------

struct PaletteRow {
  std::string_view name;
  std::uint32_t dark, light;
};
struct AccentRow {
  std::string_view name;
  std::array<std::uint32_t, 5> dark, light;
};
struct FixedRow {
  std::string_view name;
  std::uint32_t light, dark;
};
struct ArtRow {
  std::string_view name;
  std::uint32_t argb;
};

// A chat mood on one palette: its tone, its drift ("none", "rain", "snow",
// "glow"), and the strengths of the tone's wash, of the incoming bubbles' mix
// towards the tone and of the ink veil over it (controls/atmosphere.h).
struct MoodRow {
  std::string_view name;
  std::uint32_t tone;
  std::string_view drift;
  double wash, bubbleMix, veil;
};

namespace tables {
#include "controls/theme_tables.inc"
}  // namespace tables

// ---- Palettes and tones --------------------------------------------------------------------------------------

// One palette: 16 colours in their declaration order.
struct Palette {
  Color ink, surface, surface2, surface3, line, line2, text, text2, text3, warm, green, greenSoft, violet, rose, sky,
      bubbleIn;
  bool operator==(const Palette&) const = default;
};

// One accent on one palette: the accent, a deeper accent, a soft (translucent)
// fill, the colour of what stands on the accent, and the accent as a text colour.
struct AccentTones {
  Color accent, deep, soft, onAccent, text;
  bool operator==(const AccentTones&) const = default;
};

// The accents, in their order.
enum class WremAccent { yellow, grey, purple, lime, velvet, blue };
inline constexpr std::array<WremAccent, tables::kAccentCount> kAccents = {
    WremAccent::yellow, WremAccent::grey, WremAccent::purple, WremAccent::lime, WremAccent::velvet, WremAccent::blue};

// The accent's stored name ("yellow", ..., "blue").
std::string_view accentName(WremAccent a);
// The first accent, in their order, whose name equals the text; yellow for any
// other text and for none.
WremAccent accentByName(std::optional<std::string_view> name);

// The accent's tones on the light or the dark palette.
const AccentTones& accentTones(WremAccent a, bool light);

namespace detail {
inline constexpr std::array<std::string_view, tables::kPaletteSize> kPaletteNames = {
    "ink",  "surface", "surface2", "surface3", "line",      "line2",  "text", "text2",
    "text3", "warm",   "green",    "greenSoft", "violet", "rose", "sky",  "bubbleIn"};
constexpr bool paletteNamesMatch() {
  for (std::size_t i = 0; i < tables::kPaletteSize; ++i) {
    if (tables::kPaletteRows[i].name != kPaletteNames[i]) return false;
  }
  return true;
}
static_assert(paletteNamesMatch(), "the palette table's colours are not in the palette's order");
constexpr bool accentNamesMatch() {
  constexpr std::array<std::string_view, tables::kAccentCount> names = {"yellow", "grey",   "purple",
                                                                        "lime",   "velvet", "blue"};
  for (std::size_t i = 0; i < tables::kAccentCount; ++i) {
    if (tables::kAccentRows[i].name != names[i]) return false;
  }
  return true;
}
static_assert(accentNamesMatch(), "the accent table's accents are not in the enumeration's order");

constexpr Palette paletteOf(bool light) {
  std::array<Color, tables::kPaletteSize> c{};
  for (std::size_t i = 0; i < tables::kPaletteSize; ++i) {
    c[i] = Color(light ? tables::kPaletteRows[i].light : tables::kPaletteRows[i].dark);
  }
  return {c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11], c[12], c[13], c[14], c[15]};
}
constexpr AccentTones tonesOf(const std::array<std::uint32_t, 5>& t) {
  return {Color(t[0]), Color(t[1]), Color(t[2]), Color(t[3]), Color(t[4])};
}
constexpr std::array<AccentTones, tables::kAccentCount> tonesFor(bool light) {
  std::array<AccentTones, tables::kAccentCount> out{};
  for (std::size_t i = 0; i < tables::kAccentCount; ++i) {
    out[i] = tonesOf(light ? tables::kAccentRows[i].light : tables::kAccentRows[i].dark);
  }
  return out;
}
// A fixed colour by name; a name the table lacks does not compile.
consteval const FixedRow& fixedRow(std::string_view name) {
  for (const auto& r : tables::kFixedRows) {
    if (r.name == name) return r;
  }
  throw "no such fixed colour";
}
// A colour of the drawn art by name; a name the table lacks does not compile.
consteval std::uint32_t artArgb(std::string_view name) {
  for (const auto& r : tables::kArtRows) {
    if (r.name == name) return r.argb;
  }
  throw "no such art colour";
}
}  // namespace detail

// The drawn art's colours (the onion's golds, the launcher faces): the same
// on every palette, so they are constants rather than getters.
consteval Color artColor(std::string_view name) { return Color(detail::artArgb(name)); }

inline constexpr Palette kDarkPalette = detail::paletteOf(false);
inline constexpr Palette kLightPalette = detail::paletteOf(true);
inline constexpr std::array<AccentTones, tables::kAccentCount> kDarkTones = detail::tonesFor(false);
inline constexpr std::array<AccentTones, tables::kAccentCount> kLightTones = detail::tonesFor(true);

inline const AccentTones& accentTones(WremAccent a, bool light) {
  return (light ? kLightTones : kDarkTones)[static_cast<std::size_t>(a)];
}
inline const Palette& darkPalette() { return kDarkPalette; }
inline const Palette& lightPalette() { return kLightPalette; }

// ---- The developers' ring ---------------------------------------------------------------------------------------

// The amber of the developers' ring: the same on both palettes and whatever
// the accent (the disc behind it follows the accent).
struct DevRingColors {
  static constexpr Color glow{0xFFF59E0B};
  static constexpr Color light{0xFFFBC56B};
  static constexpr Color mid{0xFFF59E0B};
  static constexpr Color deep{0xFFC96A06};
};

// ---- The current colours -------------------------------------------------------------------------------------

class WremColors {
 public:
  // The light palette when `light`, else the dark one; the tones follow to the
  // current accent's tones on it.
  static void setLight(bool light);
  // The accent and its tones on the current palette.
  static void setAccent(WremAccent accent);
  static bool isLight() { return p_ == &kLightPalette; }
  static WremAccent accent() { return accent_; }
  static const Palette& palette() { return *p_; }
  static const AccentTones& tones() { return *a_; }

  // The palette's colours.
  static Color ink() { return p_->ink; }
  static Color surface() { return p_->surface; }
  static Color surface2() { return p_->surface2; }
  static Color surface3() { return p_->surface3; }
  static Color line() { return p_->line; }
  static Color line2() { return p_->line2; }
  static Color text() { return p_->text; }
  static Color text2() { return p_->text2; }
  static Color text3() { return p_->text3; }
  static Color warm() { return p_->warm; }
  static Color green() { return p_->green; }
  static Color greenSoft() { return p_->greenSoft; }
  static Color violet() { return p_->violet; }
  static Color rose() { return p_->rose; }
  static Color sky() { return p_->sky; }
  static Color bubbleIn() { return p_->bubbleIn; }

  // The current accent's tones (whatever the accent, these names give them).
  static Color amber() { return a_->accent; }
  static Color amberDeep() { return a_->deep; }
  static Color amberSoft() { return a_->soft; }
  static Color onAmber() { return a_->onAccent; }
  static Color amberText() { return a_->text; }

  // Warnings stay yellow whatever the accent: yellow's tones on the current palette.
  static Color yellow() { return y().accent; }
  static Color warn() { return y().accent; }
  static Color yellowDeep() { return y().deep; }
  static Color onYellow() { return y().onAccent; }
  static Color warnText() { return y().text; }

  // The fixed colours, one value on the light palette and one on the dark.
  static Color roseText() { return fixed(detail::fixedRow("roseText")); }
  static Color greenText() { return fixed(detail::fixedRow("greenText")); }
  static Color violetText() { return fixed(detail::fixedRow("violetText")); }
  static Color roseFill() { return fixed(detail::fixedRow("roseFill")); }
  static Color onViolet() { return fixed(detail::fixedRow("onViolet")); }
  // Black on both palettes (the menus' shadow).
  static Color black() { return fixed(detail::fixedRow("black")); }

  // The colour of words that stand for, or over, a mark of colour `fill`:
  // rose, green and violet give their text colours, yellow's accent gives
  // warnText, the current accent gives amberText, anything else is returned
  // as it is. Colours compare by value, in that order.
  static Color wordsIn(Color fill);

  // Tests: the dark palette with yellow again.
  static void resetForTesting();

 private:
  static const AccentTones& y() { return isLight() ? kLightTones[0] : kDarkTones[0]; }
  static Color fixed(const FixedRow& r) { return Color(isLight() ? r.light : r.dark); }
  static const Palette* p_;
  static WremAccent accent_;
  static const AccentTones* a_;
};

}  // namespace velmo::controls

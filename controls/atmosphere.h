#pragma once
// Chat atmospheres: the fourteen backgrounds a chat may wear (four tints of a
// colour, three line patterns and six moods), stored by name with the chat's
// settings; the mood tables of the light and the dark palette; the accent an
// atmosphere lends its chat; and the scope that carries a chat's atmosphere
// down to its bubbles, which mix their fill towards a mood's tone.
//
// Colours are read from WremColors when asked, so a palette or accent change
// shows at the next build. Interface thread only.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "controls/theme_colors.h"
#include "ui/element.h"

namespace velmo::controls {

// The atmospheres, in their order (the position is the stored index).
enum class Atmo {
  none,
  ember,
  dusk,
  moss,
  rose,
  dots,
  grid,
  waves,
  rain,
  lateNight,
  warmAfternoon,
  snow,
  desert,
  paper,
};
inline constexpr std::size_t kAtmoCount = 14;
inline constexpr std::array<Atmo, kAtmoCount> kAtmos = {
    Atmo::none,  Atmo::ember, Atmo::dusk,      Atmo::moss,          Atmo::rose, Atmo::dots,   Atmo::grid,
    Atmo::waves, Atmo::rain,  Atmo::lateNight, Atmo::warmAfternoon, Atmo::snow, Atmo::desert, Atmo::paper};

// What moves over a mood's wash, in this order.
enum class AtmoDrift { none, rain, snow, glow };

// One mood on one palette.
struct AtmoMood {
  Color tone;             // the mood's colour
  double wash = 0;        // opacity of the tone over the whole chat
  double bubbleMix = 0;   // how far incoming bubbles move towards the tone
  double veil = 0;        // opacity of the page ground (ink) over the tone; 0 lays nothing
  AtmoDrift drift = AtmoDrift::none;
  bool operator==(const AtmoMood&) const = default;
};

// The stored name of an atmosphere ("none", "ember", ..., "lateNight", ...).
std::string_view atmoName(Atmo a);
// The atmosphere of a stored name, compared exactly (case counts); any other
// text, "none" included, is none.
Atmo atmoFromName(std::string_view name);
// The atmosphere's label in the interface language.
std::string atmoLabel(Atmo a);
// The colour the atmosphere lends its chat: surface for none, the current
// accent for ember, violet, green and rose for the other tints, text2 for the
// patterns, the mood's tone for a mood.
Color atmoAccent(Atmo a);
bool atmoIsTint(Atmo a);
bool atmoIsPattern(Atmo a);
// Whether the current palette's mood table has an entry for the atmosphere.
bool atmoIsMood(Atmo a);

// The mood of an atmosphere on the current palette (the light table while the
// light palette is in force); none for tints, patterns and none.
const AtmoMood* moodOf(Atmo a);
// The same on a named palette.
const AtmoMood* moodOn(Atmo a, bool light);
// The drift of an atmosphere's mood on the current palette; none when it is no mood.
AtmoDrift driftOf(Atmo a);

// ---- The scope ------------------------------------------------------------------------------------------

// A chat's atmosphere as an inherited value: the conversation screens place it
// above their bubbles; dependants rebuild only when the atmosphere changes.
struct AtmoScope {
  Atmo atmo = Atmo::none;
  bool operator==(const AtmoScope&) const = default;
  // The atmosphere of the nearest scope above ctx (making ctx depend on it);
  // none when there is no scope.
  static std::optional<Atmo> of(ui::BuildContext& ctx);
};
ui::El atmoScope(Atmo a, ui::El child);

// The fill of incoming bubbles under the enclosing atmosphere: `base` (the
// palette's bubbleIn when not given) without a scope or when its atmosphere is
// no mood, else `base` mixed towards the mood's tone by its bubble mix.
Color atmoBubbleIn(ui::BuildContext& ctx, std::optional<Color> base = std::nullopt);
// The same for a known atmosphere.
Color atmoBubbleFor(std::optional<Atmo> a, std::optional<Color> base = std::nullopt);

}  // namespace velmo::controls

#include "controls/atmosphere.h"

#include "l10n/l10n.h"

namespace velmo::controls {

namespace {

constexpr std::array<std::string_view, kAtmoCount> kNames = {
    "none", "ember", "dusk", "moss",      "rose",          "dots", "grid",
    "waves", "rain", "lateNight", "warmAfternoon", "snow", "desert", "paper"};

constexpr AtmoDrift driftNamed(std::string_view n) {
  if (n == "rain") return AtmoDrift::rain;
  if (n == "snow") return AtmoDrift::snow;
  if (n == "glow") return AtmoDrift::glow;
  return AtmoDrift::none;
}

constexpr std::optional<std::size_t> indexNamed(std::string_view n) {
  for (std::size_t i = 0; i < kAtmoCount; ++i) {
    if (kNames[i] == n) return i;
  }
  return std::nullopt;
}

// The moods of one palette by atmosphere index (absent for the others).
template <std::size_t N>
constexpr std::array<std::optional<AtmoMood>, kAtmoCount> moodTable(const MoodRow (&rows)[N]) {
  std::array<std::optional<AtmoMood>, kAtmoCount> out{};
  for (const MoodRow& r : rows) {
    const auto i = indexNamed(r.name);
    if (!i) throw "a mood row names no atmosphere";
    out[*i] = AtmoMood{Color(r.tone), r.wash, r.bubbleMix, r.veil, driftNamed(r.drift)};
  }
  return out;
}

// Tone and drift are the palette's business only through the strengths: both
// tables must agree on them.
template <std::size_t N, std::size_t M>
constexpr bool tonesAgree(const MoodRow (&a)[N], const MoodRow (&b)[M]) {
  if (N != M) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (a[i].name != b[i].name || a[i].tone != b[i].tone || a[i].drift != b[i].drift) return false;
  }
  return true;
}
static_assert(tonesAgree(tables::kMoodRowsDark, tables::kMoodRowsLight),
              "the mood tables differ in their moods, tones or drifts");

const std::array<std::optional<AtmoMood>, kAtmoCount>& table(bool light) {
  static const auto dark = moodTable(tables::kMoodRowsDark);
  static const auto lightTable = moodTable(tables::kMoodRowsLight);
  return light ? lightTable : dark;
}

}  // namespace

std::string_view atmoName(Atmo a) {
  const auto i = static_cast<std::size_t>(a);
  return i < kAtmoCount ? kNames[i] : kNames[0];
}

Atmo atmoFromName(std::string_view name) {
  const auto i = indexNamed(name);
  return i ? kAtmos[*i] : Atmo::none;
}

std::string atmoLabel(Atmo a) {
  const auto& l = loc::l10n();
  switch (a) {
    case Atmo::none: return l.atmosphereNone();
    case Atmo::ember: return l.atmosphereEmber();
    case Atmo::dusk: return l.atmosphereDusk();
    case Atmo::moss: return l.atmosphereMoss();
    case Atmo::rose: return l.atmosphereRose();
    case Atmo::dots: return l.atmosphereDots();
    case Atmo::grid: return l.atmosphereGrid();
    case Atmo::waves: return l.atmosphereWaves();
    case Atmo::rain: return l.atmosphereRain();
    case Atmo::lateNight: return l.atmosphereLateNight();
    case Atmo::warmAfternoon: return l.atmosphereWarmAfternoon();
    case Atmo::snow: return l.atmosphereSnow();
    case Atmo::desert: return l.atmosphereDesert();
    case Atmo::paper: return l.atmospherePaper();
  }
  return l.atmosphereNone();
}

Color atmoAccent(Atmo a) {
  switch (a) {
    case Atmo::none: return WremColors::surface();
    case Atmo::ember: return WremColors::amber();
    case Atmo::dusk: return WremColors::violet();
    case Atmo::moss: return WremColors::green();
    case Atmo::rose: return WremColors::rose();
    case Atmo::dots:
    case Atmo::grid:
    case Atmo::waves: return WremColors::text2();
    default: break;
  }
  const AtmoMood* m = moodOf(a);
  return m ? m->tone : WremColors::surface();
}

bool atmoIsTint(Atmo a) { return a == Atmo::ember || a == Atmo::dusk || a == Atmo::moss || a == Atmo::rose; }
bool atmoIsPattern(Atmo a) { return a == Atmo::dots || a == Atmo::grid || a == Atmo::waves; }
bool atmoIsMood(Atmo a) { return moodOf(a) != nullptr; }

const AtmoMood* moodOn(Atmo a, bool light) {
  const auto i = static_cast<std::size_t>(a);
  if (i >= kAtmoCount) return nullptr;
  const auto& m = table(light)[i];
  return m ? &*m : nullptr;
}

const AtmoMood* moodOf(Atmo a) { return moodOn(a, WremColors::isLight()); }

AtmoDrift driftOf(Atmo a) {
  const AtmoMood* m = moodOf(a);
  return m ? m->drift : AtmoDrift::none;
}

std::optional<Atmo> AtmoScope::of(ui::BuildContext& ctx) {
  const AtmoScope* s = ui::Inherited<AtmoScope>::maybeOf(ctx);
  return s ? std::optional<Atmo>(s->atmo) : std::nullopt;
}

ui::El atmoScope(Atmo a, ui::El child) { return ui::provide(AtmoScope{a}, std::move(child)); }

Color atmoBubbleFor(std::optional<Atmo> a, std::optional<Color> base) {
  const Color b = base.value_or(WremColors::bubbleIn());
  const AtmoMood* m = a ? moodOf(*a) : nullptr;
  if (!m) return b;
  return ui::lerp(b, m->tone, m->bubbleMix);
}

Color atmoBubbleIn(ui::BuildContext& ctx, std::optional<Color> base) { return atmoBubbleFor(AtmoScope::of(ctx), base); }

}  // namespace velmo::controls

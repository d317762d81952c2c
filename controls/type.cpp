#include "controls/type.h"

#include "l10n/l10n.h"

namespace velmo::controls {

namespace {

// The interface language's script as the scale sees it, read once a call.
enum class Script { joined, devanagari, vietnamese, other };

Script scriptNow() {
  const std::string language = loc::l10nLocale().language;
  if (language == "fa" || language == "ar") return Script::joined;
  if (language == "hi") return Script::devanagari;
  if (language == "vi") return Script::vietnamese;
  return Script::other;
}
bool dropsMarks(Script s) { return s == Script::joined || s == Script::devanagari; }

const std::string kInstrumentSans = "Instrument Sans";
const std::string kNotoSansArabic = "Noto Sans Arabic";
const std::string kNotoSansVietnamese = "Noto Sans Vietnamese";
const std::string kNotoNaskhArabic = "Noto Naskh Arabic";
const std::string kFraunces = "Fraunces";
const std::string kJetBrainsMono = "JetBrains Mono";

const std::vector<std::string> kSansFallbackJoined = {"Instrument Sans", "Noto Sans Cyrillic", "Noto Sans Devanagari"};
const std::vector<std::string> kSansFallback = {"Noto Sans Cyrillic", "Noto Sans Arabic", "Noto Sans Devanagari"};
const std::vector<std::string> kSerifFallbackJoined = {"Fraunces", "Noto Serif Cyrillic", "Noto Sans Devanagari"};
const std::vector<std::string> kSerifFallback = {"Noto Serif Cyrillic", "Noto Naskh Arabic", "Noto Sans Devanagari"};
const std::vector<std::string> kMonoFallbackJoined = {"JetBrains Mono", "Noto Sans Devanagari"};
const std::vector<std::string> kMonoFallback = {"Noto Sans Arabic", "Noto Sans Devanagari"};

const std::string& sansOf(Script s) {
  switch (s) {
    case Script::joined: return kNotoSansArabic;
    case Script::vietnamese: return kNotoSansVietnamese;
    case Script::devanagari:
    case Script::other: break;
  }
  return kInstrumentSans;
}
const std::string& serifOf(Script s) { return s == Script::joined ? kNotoNaskhArabic : kFraunces; }
const std::string& monoOf(Script s) { return s == Script::joined ? kNotoSansArabic : kJetBrainsMono; }
const std::vector<std::string>& sansFallbackOf(Script s) {
  return s == Script::joined ? kSansFallbackJoined : kSansFallback;
}
const std::vector<std::string>& serifFallbackOf(Script s) {
  return s == Script::joined ? kSerifFallbackJoined : kSerifFallback;
}
const std::vector<std::string>& monoFallbackOf(Script s) {
  return s == Script::joined ? kMonoFallbackJoined : kMonoFallback;
}
double trackIn(Script s, double letter) { return dropsMarks(s) ? 0.0 : letter; }
ui::FontStyle slantIn(Script s) { return dropsMarks(s) ? ui::FontStyle::normal : ui::FontStyle::italic; }
double lineHeightIn(Script s, double height) { return s == Script::devanagari && height < 1.3 ? 1.3 : height; }

// A style with exactly the fields the scale sets.
ui::TextStyle styleOf(Script script, const std::string& family, const std::vector<std::string>& fallback,
                      Color color, double size, int weight, double letter) {
  ui::TextStyle t;
  t.color = color;
  t.fontSize = size;
  t.fontWeight = weight;
  t.letterSpacing = trackIn(script, letter);
  t.fontFamily = family;
  t.fontFamilyFallback = fallback;
  return t;
}

}  // namespace

bool joinedScript() { return scriptNow() == Script::joined; }
bool devanagari() { return scriptNow() == Script::devanagari; }

double track(double letter) { return trackIn(scriptNow(), letter); }
ui::FontStyle slant() { return slantIn(scriptNow()); }

const std::string& WremType::sansFamily() { return sansOf(scriptNow()); }
const std::string& WremType::serifFamily() { return serifOf(scriptNow()); }
const std::string& WremType::monoFamily() { return monoOf(scriptNow()); }
const std::vector<std::string>& WremType::sansFallbackNow() { return sansFallbackOf(scriptNow()); }
const std::vector<std::string>& WremType::serifFallbackNow() { return serifFallbackOf(scriptNow()); }
const std::vector<std::string>& WremType::monoFallbackNow() { return monoFallbackOf(scriptNow()); }

double WremType::lineHeight(double height) { return lineHeightIn(scriptNow(), height); }

ui::TextStyle WremType::sans(const Sans& s) {
  const Script script = scriptNow();
  ui::TextStyle t = styleOf(script, sansOf(script), sansFallbackOf(script), s.color.value_or(WremColors::text()),
                            s.size, s.weight, s.letter);
  t.height = lineHeightIn(script, s.height);
  return t;
}

ui::TextStyle WremType::serif(double size, const Serif& s) {
  const Script script = scriptNow();
  ui::TextStyle t = styleOf(script, serifOf(script), serifFallbackOf(script), s.color.value_or(WremColors::text()),
                            size, s.weight, s.letter);
  t.fontStyle = s.italic ? slantIn(script) : ui::FontStyle::normal;
  t.height = lineHeightIn(script, s.height);
  return t;
}

ui::TextStyle WremType::mono(double size, const Mono& m) {
  const Script script = scriptNow();
  return styleOf(script, monoOf(script), monoFallbackOf(script), m.color.value_or(WremColors::text()), size,
                 m.weight, m.letter);
}

ui::TextStyle WremType::pageTitle() { return serif(18, {.italic = true}); }

ui::TextStyle WremType::message(bool onAccent, double height) {
  return sans({.color = onAccent ? WremColors::onAmber() : WremColors::text(), .height = height, .size = 14});
}

ui::TextStyle WremSection::style() {
  ui::TextStyle t = WremType::sans(
      {.color = WremColors::amberText(), .height = 1.3, .letter = 0.1, .size = 14, .weight = ui::FontWeight::semiBold});
  t.fontVariations = "wght=600";
  return t;
}

}  // namespace velmo::controls

#include "controls/type.h"

#include "l10n/l10n.h"

namespace velmo::controls {

namespace {

enum class Script { joined, vietnamese, other };

Script scriptNow() {
  const std::string language = loc::l10nLocale().language;
  if (language == "fa" || language == "ar") return Script::joined;
  if (language == "vi") return Script::vietnamese;
  return Script::other;
}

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

// A style with exactly the fields the scale sets.
ui::TextStyle styleOf(const std::string& family, const std::vector<std::string>& fallback, Color color, double size,
                      int weight, double letter) {
  ui::TextStyle t;
  t.color = color;
  t.fontSize = size;
  t.fontWeight = weight;
  t.letterSpacing = track(letter);
  t.fontFamily = family;
  t.fontFamilyFallback = fallback;
  return t;
}

}  // namespace

bool joinedScript() { return scriptNow() == Script::joined; }
bool devanagari() { return loc::l10nLocale().language == "hi"; }

double track(double letter) { return joinedScript() || devanagari() ? 0.0 : letter; }
ui::FontStyle slant() { return joinedScript() || devanagari() ? ui::FontStyle::normal : ui::FontStyle::italic; }

const std::string& WremType::sansFamily() {
  switch (scriptNow()) {
    case Script::joined: return kNotoSansArabic;
    case Script::vietnamese: return kNotoSansVietnamese;
    case Script::other: break;
  }
  return kInstrumentSans;
}
const std::string& WremType::serifFamily() { return joinedScript() ? kNotoNaskhArabic : kFraunces; }
const std::string& WremType::monoFamily() { return joinedScript() ? kNotoSansArabic : kJetBrainsMono; }
const std::vector<std::string>& WremType::sansFallbackNow() {
  return joinedScript() ? kSansFallbackJoined : kSansFallback;
}
const std::vector<std::string>& WremType::serifFallbackNow() {
  return joinedScript() ? kSerifFallbackJoined : kSerifFallback;
}
const std::vector<std::string>& WremType::monoFallbackNow() {
  return joinedScript() ? kMonoFallbackJoined : kMonoFallback;
}

double WremType::lineHeight(double height) { return devanagari() && height < 1.3 ? 1.3 : height; }

ui::TextStyle WremType::sans(const Sans& s) {
  ui::TextStyle t = styleOf(sansFamily(), sansFallbackNow(), s.color.value_or(WremColors::text()), s.size, s.weight,
                            s.letter);
  t.height = lineHeight(s.height);
  return t;
}

ui::TextStyle WremType::serif(double size, const Serif& s) {
  ui::TextStyle t = styleOf(serifFamily(), serifFallbackNow(), s.color.value_or(WremColors::text()), size, s.weight,
                            s.letter);
  t.fontStyle = s.italic ? slant() : ui::FontStyle::normal;
  t.height = lineHeight(s.height);
  return t;
}

ui::TextStyle WremType::mono(double size, const Mono& m) {
  return styleOf(monoFamily(), monoFallbackNow(), m.color.value_or(WremColors::text()), size, m.weight, m.letter);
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

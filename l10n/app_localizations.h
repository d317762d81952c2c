#pragma once
// The catalogue interface AppLocalizations (one member per message, generated
// from l10n/catalogue/*.txt), the locale value, and the choice of the catalogue
// for a locale.
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "l10n_gen/app_localizations_gen.h"

namespace velmo::loc {

// A locale: a language code, an optional script code and an optional region code.
struct Locale {
  std::string language;
  std::string script;
  std::string region;

  Locale() = default;
  Locale(std::string languageCode, std::string scriptCode = {}, std::string regionCode = {})
      : language(std::move(languageCode)), script(std::move(scriptCode)), region(std::move(regionCode)) {}

  bool operator==(const Locale&) const = default;

  // The codes joined by "_": "en", "zh_Hant", "pt_BR", "zh_Hant_TW".
  std::string name() const;

  // Reads a platform locale name or language tag: "de_DE.UTF-8", "zh-Hant-TW",
  // "sr_RS@latin", "pt". The language comes out in lower case, the script in
  // title case and the region in upper case; an empty or malformed name gives a
  // locale whose language is empty.
  static Locale parse(std::string_view name);
};

// The language code with a deprecated subtag replaced by its preferred value
// ("in" → "id", "iw" → "he", ...), in lower case.
std::string canonicalLanguage(std::string_view language);
// The region code with a deprecated code replaced ("BU" → "MM", "DD" → "DE", ...).
std::string canonicalRegion(std::string_view region);

// The error of a lookup for a language without a catalogue.
class UnsupportedLocale : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// A new catalogue for a locale: Chinese with the script Hant gives Traditional
// Chinese ("zh_Hant"); otherwise the language code alone decides. Throws
// UnsupportedLocale for a language without a catalogue.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const Locale& locale);

// The supported locales of the catalogue interface, in order: ar, de, en, es, fa,
// fr, hi, id, it, pl, pt, ru, tr, uk, vi, zh, and zh with the script Hant.
const std::vector<Locale>& supportedLocales();

// The catalogue's hook into the toolkit's localization: which locales it serves
// and how it loads one (at once; it never asks to be loaded again).
struct AppLocalizationsDelegate {
  static bool isSupported(const Locale& locale);
  static std::unique_ptr<AppLocalizations> load(const Locale& locale) { return lookupAppLocalizations(locale); }
  static bool shouldReload() { return false; }
};

// Languages written from right to left (of the offered ones, Arabic and Persian).
bool isRightToLeftLanguage(std::string_view language);

}  // namespace velmo::loc

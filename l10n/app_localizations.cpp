#include "l10n/app_localizations.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace velmo::loc {

// Defined in the generated catalogue_factory_gen.cpp.
std::unique_ptr<AppLocalizations> makeCatalogue(std::string_view tag);

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool allAlpha(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
}

bool allDigit(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// Deprecated language subtags of the IANA Language Subtag Registry and their
// preferred values.
constexpr std::pair<std::string_view, std::string_view> kDeprecatedLanguages[] = {
    {"in", "id"},   {"iw", "he"},   {"ji", "yi"},   {"jw", "jv"},   {"mo", "ro"},   {"aam", "aas"},
    {"adp", "dz"},  {"aue", "ktz"}, {"ayx", "nun"}, {"bgm", "bcg"}, {"bjd", "drl"}, {"ccq", "rki"},
    {"cjr", "mom"}, {"cka", "cmr"}, {"cmk", "xch"}, {"coy", "pij"}, {"cqu", "quh"}, {"drh", "khk"},
    {"drw", "prs"}, {"gav", "dev"}, {"gfx", "vaj"}, {"ggn", "gvr"}, {"gti", "nyc"}, {"guv", "duz"},
    {"hrr", "jal"}, {"ibi", "opa"}, {"ilw", "gal"}, {"jeg", "oyb"}, {"kgc", "tdf"}, {"kgh", "kml"},
    {"koj", "kwv"}, {"krm", "bmf"}, {"ktr", "dtp"}, {"kvs", "gdj"}, {"kwq", "yam"}, {"kxe", "tvd"},
    {"kzj", "dtp"}, {"kzt", "dtp"}, {"lii", "raq"}, {"lmm", "rmx"}, {"meg", "cir"}, {"mst", "mry"},
    {"mwj", "vaj"}, {"myt", "mry"}, {"nad", "xny"}, {"ncp", "kdz"}, {"nnx", "ngv"}, {"nts", "pij"},
    {"oun", "vaj"}, {"pcr", "adx"}, {"pmc", "huw"}, {"pmu", "phr"}, {"ppa", "bfy"}, {"ppr", "lcq"},
    {"pry", "prt"}, {"puz", "pub"}, {"sca", "hle"}, {"skk", "oyb"}, {"tdu", "dtp"}, {"thc", "tpo"},
    {"thx", "oyb"}, {"tie", "ras"}, {"tkk", "twm"}, {"tlw", "weo"}, {"tmp", "tyj"}, {"tne", "kak"},
    {"tnf", "prs"}, {"tsf", "taj"}, {"uok", "ema"}, {"xba", "cax"}, {"xia", "acn"}, {"xkh", "waw"},
    {"xsj", "suj"}, {"ybd", "rki"}, {"yma", "lrr"}, {"ymt", "mtm"}, {"yos", "zom"}, {"yuu", "yug"},
};

constexpr std::pair<std::string_view, std::string_view> kDeprecatedRegions[] = {
    {"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"}, {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"},
};

// The languages with a catalogue of their own, in the order they are tested.
constexpr std::array<std::string_view, 16> kCatalogueLanguages = {
    "ar", "de", "en", "es", "fa", "fr", "hi", "id", "it", "pl", "pt", "ru", "tr", "uk", "vi", "zh"};

}  // namespace

std::string Locale::name() const {
  std::string out = language;
  if (!script.empty()) out += "_" + script;
  if (!region.empty()) out += "_" + region;
  return out;
}

Locale Locale::parse(std::string_view name) {
  // Drop a codeset (".UTF-8") and a modifier ("@latin").
  const auto cut = name.find_first_of(".@");
  if (cut != std::string_view::npos) name = name.substr(0, cut);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '_' || name[i] == '-') {
      parts.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  Locale out;
  if (parts.empty() || !allAlpha(parts[0]) || parts[0].size() < 2 || parts[0].size() > 8) return out;
  out.language = lower(parts[0]);
  std::size_t i = 1;
  if (i < parts.size() && parts[i].size() == 4 && allAlpha(parts[i])) {
    out.script = lower(parts[i]);
    out.script[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out.script[0])));
    ++i;
  }
  if (i < parts.size() &&
      ((parts[i].size() == 2 && allAlpha(parts[i])) || (parts[i].size() == 3 && allDigit(parts[i])))) {
    out.region = upper(parts[i]);
  }
  return out;
}

std::string canonicalLanguage(std::string_view language) {
  std::string code = lower(language);
  for (const auto& [old, now] : kDeprecatedLanguages) {
    if (code == old) return std::string(now);
  }
  return code;
}

std::string canonicalRegion(std::string_view region) {
  std::string code = upper(region);
  for (const auto& [old, now] : kDeprecatedRegions) {
    if (code == old) return std::string(now);
  }
  return code;
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const Locale& locale) {
  const std::string language = canonicalLanguage(locale.language);
  if (language == "zh" && locale.script == "Hant") return makeCatalogue("zh_Hant");
  for (const auto code : kCatalogueLanguages) {
    if (language == code) return makeCatalogue(code);
  }
  throw UnsupportedLocale("AppLocalizations.delegate failed to load unsupported locale \"" + locale.name() +
                          "\". Only the interface languages have a catalogue.");
}

const std::vector<Locale>& supportedLocales() {
  static const std::vector<Locale> all = [] {
    std::vector<Locale> v;
    for (const auto code : kCatalogueLanguages) v.emplace_back(std::string(code));
    v.emplace_back("zh", "Hant");
    return v;
  }();
  return all;
}

bool AppLocalizationsDelegate::isSupported(const Locale& locale) {
  const std::string language = canonicalLanguage(locale.language);
  return std::find(kCatalogueLanguages.begin(), kCatalogueLanguages.end(), language) != kCatalogueLanguages.end();
}

bool isRightToLeftLanguage(std::string_view language) {
  static constexpr std::string_view kRtl[] = {"ar", "fa", "he", "ur", "ps", "yi", "dv", "sd", "ug", "ckb"};
  const std::string code = canonicalLanguage(language);
  for (const auto r : kRtl) {
    if (code == r) return true;
  }
  return false;
}

}  // namespace velmo::loc

#include "l10n/app_locale.h"

#include <glib.h>

#include <algorithm>
#include <memory>

#include "l10n/l10n.h"
#include "runtime/clock.h"
#include "runtime/stores.h"

namespace velmo::loc {

namespace {

// How long the preference store may take to answer before the choice counts as
// "system" for this run.
constexpr std::int64_t kStoreLimitMs = 3000;

constexpr std::array<LanguageName, 17> kNames = {{
    {"en", "English"},
    {"de", "Deutsch"},
    {"fr", "Fran\xC3\xA7" "ais"},
    {"es", "Espa\xC3\xB1ol"},
    {"pt", "Portugu\xC3\xAAs (Brasil)"},
    {"it", "Italiano"},
    {"pl", "Polski"},
    {"ru", "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9"},
    {"uk", "\xD0\xA3\xD0\xBA\xD1\x80\xD0\xB0\xD1\x97\xD0\xBD\xD1\x81\xD1\x8C\xD0\xBA\xD0\xB0"},
    {"tr", "T\xC3\xBCrk\xC3\xA7" "e"},
    {"zh", "\xE7\xAE\x80\xE4\xBD\x93\xE4\xB8\xAD\xE6\x96\x87"},
    {"zh_Hant", "\xE7\xB9\x81\xE9\xAB\x94\xE4\xB8\xAD\xE6\x96\x87"},
    {"vi", "Ti\xE1\xBA\xBFng Vi\xE1\xBB\x87t"},
    {"id", "Bahasa Indonesia"},
    {"hi", "\xE0\xA4\xB9\xE0\xA4\xBF\xE0\xA4\xA8\xE0\xA5\x8D\xE0\xA4\xA6\xE0\xA5\x80"},
    {"fa", "\xD9\x81\xD8\xA7\xD8\xB1\xD8\xB3\xDB\x8C"},
    {"ar", "\xD8\xA7\xD9\x84\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\xD8\xA9"},
}};

std::string& remembered() {
  static std::string choice = kSystemChoice;
  return choice;
}

std::function<std::vector<Locale>()>& sourceSlot() {
  static std::function<std::vector<Locale>()> source;
  return source;
}

bool isOffered(std::string_view code) {
  const auto& all = availableLanguages();
  return std::find(all.begin(), all.end(), code) != all.end();
}

void apply() { setL10nLocale(localeOf(currentLanguage())); }

// The task's value, or nothing when it fails or does not finish within limitMs.
template <class T>
rt::Task<std::optional<T>> within(rt::Task<T> task, std::int64_t limitMs) {
  struct Race {
    rt::Completer<std::optional<T>> done;
    rt::Timer timer;
  };
  auto race = std::make_shared<Race>();
  std::weak_ptr<Race> weak = race;
  race->timer = rt::Timer::once(limitMs, [weak] {
    if (auto r = weak.lock()) r->done.complete(std::nullopt);
  });
  task.onDone([race, task] {
    if (task.failed()) {
      race->done.complete(std::nullopt);
    } else {
      race->done.complete(std::optional<T>(task.get()));
    }
    race->timer.cancel();
  });
  rt::Task<std::optional<T>> done = race->done.task();
  std::optional<T> result = co_await done;
  co_return result;
}

std::vector<Locale> glibLocales() {
  std::vector<Locale> out;
  const gchar* const* names = g_get_language_names();
  for (std::size_t i = 0; names && names[i]; ++i) {
    Locale loc = Locale::parse(names[i]);
    if (loc.language.empty() || loc.language == "posix") continue;
    if (std::find(out.begin(), out.end(), loc) == out.end()) out.push_back(std::move(loc));
  }
  return out;
}

}  // namespace

const std::array<LanguageName, 17>& nativeLanguageNames() { return kNames; }

const std::vector<std::string>& availableLanguages() {
  static const std::vector<std::string> codes = [] {
    std::vector<std::string> out;
    const auto& supported = supportedLocales();
    for (const auto& n : kNames) {
      if (std::find(supported.begin(), supported.end(), localeOf(n.code)) != supported.end()) {
        out.emplace_back(n.code);
      }
    }
    return out;
  }();
  return codes;
}

Locale localeOf(std::string_view code) {
  if (code == "zh_Hant") return Locale("zh", "Hant");
  return Locale(std::string(code));
}

std::optional<std::string> offeredCodeOf(const Locale& systemLocale) {
  const std::string language = canonicalLanguage(systemLocale.language);
  if (language == "zh") {
    if (systemLocale.script == "Hant") return "zh_Hant";
    if (systemLocale.script.empty()) {
      const std::string region = canonicalRegion(systemLocale.region);
      if (region == "TW" || region == "HK" || region == "MO") return "zh_Hant";
    }
    return "zh";
  }
  if (language != "zh_Hant" && isOffered(language)) return language;
  return std::nullopt;
}

std::vector<Locale> preferredSystemLocales() {
  if (auto& source = sourceSlot()) return source();
  return glibLocales();
}

void setPreferredLocalesSource(std::function<std::vector<Locale>()> source) { sourceSlot() = std::move(source); }

std::string systemLanguage() {
  for (const auto& loc : preferredSystemLocales()) {
    if (auto code = offeredCodeOf(loc)) return *code;
  }
  return "en";
}

std::string currentLanguage() {
  const std::string& choice = remembered();
  if (choice != kSystemChoice && isOffered(choice)) return choice;
  return systemLanguage();
}

std::string rememberedChoice() { return remembered(); }

rt::Task<void> loadAppLocale() {
  rt::Task<rt::Preferences*> prefs = rt::Preferences::instance();
  rt::Task<std::optional<rt::Preferences*>> waiting = within(std::move(prefs), kStoreLimitMs);
  std::optional<rt::Preferences*> store = co_await waiting;
  std::string choice = kSystemChoice;
  if (store && *store) {
    if (auto stored = (*store)->getString(kAppLocaleKey)) choice = *stored;
  }
  remembered() = choice;
  apply();
}

rt::Task<void> setAppLocale(std::string code) {
  remembered() = code;
  // The write may fail or hang; either way the language still applies for this run
  // (a hung store is given the same 3 s as at start).
  rt::Task<rt::Preferences*> prefs = rt::Preferences::instance();
  rt::Task<std::optional<rt::Preferences*>> waiting = within(std::move(prefs), kStoreLimitMs);
  std::optional<rt::Preferences*> store = co_await waiting;
  if (store && *store) {
    rt::Task<bool> write = (*store)->setString(kAppLocaleKey, code);
    rt::Task<std::optional<bool>> written = within(std::move(write), kStoreLimitMs);
    (void)co_await written;
  }
  apply();
  raiseLocaleRevision();
}

void systemLocalesChanged() {
  // A remembered code that is not offered follows the system like "system" does.
  if (remembered() != kSystemChoice && isOffered(remembered())) return;
  const Locale before = l10nLocale();
  apply();
  if (l10nLocale() != before) raiseLocaleRevision();
}

void resetAppLocaleForTest() { remembered() = kSystemChoice; }

}  // namespace velmo::loc

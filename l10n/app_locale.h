#pragma once
// The user's choice of the interface language: the stored preference
// "app_locale" ("system" or a language code), the system's preferred languages,
// and the seventeen offered languages.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "l10n/app_localizations.h"
#include "runtime/task.h"

namespace velmo::loc {

// The preference that holds the choice.
inline constexpr const char* kAppLocaleKey = "app_locale";
inline constexpr const char* kSystemChoice = "system";

struct LanguageName {
  std::string_view code;
  std::string_view nativeName;
};

// The offered languages in the order the language sheet lists them, each with its
// name in its own language. "zh_Hant" is the only code with a script.
const std::array<LanguageName, 17>& nativeLanguageNames();

// The codes of nativeLanguageNames, each kept when its locale has a catalogue.
const std::vector<std::string>& availableLanguages();

// "zh_Hant" → zh with the script Hant; any other code → a locale of that language.
Locale localeOf(std::string_view code);

// The offered code for one system locale, or nothing: Chinese is "zh_Hant" with
// the script Hant, or without a script in Taiwan, Hong Kong and Macao, else "zh".
std::optional<std::string> offeredCodeOf(const Locale& systemLocale);

// The first of the system's preferred locales that maps to an offered code; "en"
// when none does.
std::string systemLanguage();

// The remembered choice when it is an offered code, else systemLanguage().
std::string currentLanguage();

// The remembered choice: "system" until loadAppLocale has run.
std::string rememberedChoice();

// Reads the stored choice (giving the preference store at most 3 seconds; no value,
// a time-out or an error count as "system") and applies it. Does not raise the
// locale revision.
rt::Task<void> loadAppLocale();

// Remembers the choice ("system" or an offered code), stores it (a failing or
// silent store is passed over), applies it and raises the revision by one.
rt::Task<void> setAppLocale(std::string code);

// The platform told of a change of its preferred locales. While the choice is
// "system" the language is applied again, and the revision rises only when the
// resulting locale differs.
void systemLocalesChanged();

// The system's preferred locales, in the platform's order (GLib's list of
// language names, without "C" and "POSIX").
std::vector<Locale> preferredSystemLocales();
// Replaces the source of the preferred locales (nullptr restores GLib's).
void setPreferredLocalesSource(std::function<std::vector<Locale>()> source);

// Forgets the remembered choice (it acts as "system" again). For tests.
void resetAppLocaleForTest();

}  // namespace velmo::loc

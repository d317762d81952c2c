#pragma once
// Dates and times in the interface language. One process-wide formatting locale
// follows the interface language (set together with the catalogue); every
// function here reads it at each call. All times are 24-hour.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::loc {

// A local date and time (month 1 to 12).
struct LocalTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;

  bool operator==(const LocalTime&) const = default;

  // The local time (the process's time zone) of a moment in ms since the epoch.
  static LocalTime fromEpochMs(std::int64_t ms);
  // The current local time, by the application clock.
  static LocalTime now();
};

// The formatting locale of an interface language (language code already
// normalised, script possibly empty): "en" → "en_GB", "zh" with "Hant" → "zh_TW",
// "zh" → "zh", "ar" → "ar_EG", any other → the language code itself.
std::string intlLocaleFor(std::string_view language, std::string_view script);

// The formatting locale in force ("en_GB" until a language is applied).
std::string formatLocale();
void setFormatLocale(std::string name);

std::string dayMonth(const LocalTime& t);         // "5 Jan"
std::string dayMonthYear(const LocalTime& t);     // "5 Jan 2024"
// dayMonth when the date lies in the year of now (the current local time when
// not given), else dayMonthYear.
std::string dayMonthMaybeYear(const LocalTime& t, std::optional<LocalTime> now = std::nullopt);
std::string dayMonthLong(const LocalTime& t);     // "5 January"
std::string weekday(const LocalTime& t);          // "Friday"
std::string weekdayShort(const LocalTime& t);     // "Fri"
std::string hourMinute(const LocalTime& t);       // "09:05"
std::string dayMonthTime(const LocalTime& t);     // "5 Jan 09:05"
std::string weekdayTime(const LocalTime& t);      // "Fri 09:05"
std::string mediumDateTime(const LocalTime& t);   // "5 Jan 2024 09:05:07"
std::string longDateTime(const LocalTime& t);     // "Friday, 5 January 2024 09:05"
std::string monthYear(const LocalTime& t);        // "January 2024", first letter capitalised

// Upper-cases a text for headings; under Turkish and Azerbaijani every "i" becomes
// "İ" first.
std::string dateCaps(std::string_view text);

// The first day of the week of the formatting locale, 1 (Monday) to 7 (Sunday).
int weekStartDay();

}  // namespace velmo::loc

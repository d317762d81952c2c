#include "l10n/dates.h"

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/utf8.h>

#include <ctime>
#include <map>
#include <memory>
#include <mutex>

#include "l10n/icu_text.h"
#include "runtime/clock.h"

namespace velmo::loc {

namespace {

std::mutex gDatesMutex;  // guards everything below

std::string& datesLocaleSlot() {
  static std::string name = "en_GB";
  return name;
}

struct DateCache {
  std::map<std::string, std::unique_ptr<icu::DateTimePatternGenerator>> generators;
  std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>> formats;
  std::map<std::string, int> weekStarts;
};

DateCache& cache() {
  static DateCache c;
  return c;
}

// Dates are always written in the Gregorian calendar: ICU gives Persian its own
// calendar by default, the interface wants the common one everywhere.
icu::Locale icuDateLocale(const std::string& name) { return icu::Locale((name + "@calendar=gregorian").c_str()); }

// Days from 1970-01-01 to a civil date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The moment whose UTC reading has the fields of t; formatted in GMT it shows t.
UDate asUtc(const LocalTime& t) {
  const std::int64_t days = daysFromCivil(t.year, t.month, t.day);
  const std::int64_t secs = days * 86400 + std::int64_t{t.hour} * 3600 + std::int64_t{t.minute} * 60 + t.second;
  return static_cast<UDate>(secs) * 1000.0;
}

// The pattern of a skeleton in the current formatting locale (lock held).
icu::SimpleDateFormat* formatFor(const std::string& loc, const char* skeleton) {
  auto& c = cache();
  const std::string key = loc + "|" + skeleton;
  if (auto it = c.formats.find(key); it != c.formats.end()) return it->second.get();
  UErrorCode err = U_ZERO_ERROR;
  const icu::Locale icuLoc = icuDateLocale(loc);
  auto& gen = c.generators[loc];
  if (!gen) gen.reset(icu::DateTimePatternGenerator::createInstance(icuLoc, err));
  if (U_FAILURE(err) || !gen) return nullptr;
  const icu::UnicodeString pattern = gen->getBestPattern(icu::UnicodeString(skeleton), err);
  if (U_FAILURE(err)) return nullptr;
  auto fmt = std::make_unique<icu::SimpleDateFormat>(pattern, icuLoc, err);
  if (U_FAILURE(err)) return nullptr;
  fmt->setTimeZone(*icu::TimeZone::getGMT());
  auto* raw = fmt.get();
  c.formats[key] = std::move(fmt);
  return raw;
}

std::string format(const char* skeleton, const LocalTime& t) {
  std::lock_guard lock(gDatesMutex);
  auto* fmt = formatFor(datesLocaleSlot(), skeleton);
  if (!fmt) return {};
  icu::UnicodeString out;
  fmt->format(asUtc(t), out);
  return toUtf8(out);
}

// A date skeleton and a time skeleton written apart and joined by one space (a
// combined skeleton would join them with the locale's own words or comma).
std::string formatTwo(const char* dateSkeleton, const char* timeSkeleton, const LocalTime& t) {
  return format(dateSkeleton, t) + " " + format(timeSkeleton, t);
}

std::string languageOf(const std::string& name) { return name.substr(0, name.find('_')); }

}  // namespace

LocalTime LocalTime::fromEpochMs(std::int64_t ms) {
  std::int64_t secs = ms / 1000;
  if (ms % 1000 < 0) --secs;
  const std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

LocalTime LocalTime::now() { return fromEpochMs(rt::appClock().nowMs()); }

std::string intlLocaleFor(std::string_view language, std::string_view script) {
  if (language == "en") return "en_GB";
  if (language == "zh") return script == "Hant" ? "zh_TW" : "zh";
  if (language == "ar") return "ar_EG";
  return std::string(language);
}

std::string formatLocale() {
  std::lock_guard lock(gDatesMutex);
  return datesLocaleSlot();
}

void setFormatLocale(std::string name) {
  std::lock_guard lock(gDatesMutex);
  datesLocaleSlot() = std::move(name);
}

std::string dayMonth(const LocalTime& t) { return format("MMMd", t); }
std::string dayMonthYear(const LocalTime& t) { return format("yMMMd", t); }

std::string dayMonthMaybeYear(const LocalTime& t, std::optional<LocalTime> now) {
  const LocalTime ref = now ? *now : LocalTime::now();
  return t.year == ref.year ? dayMonth(t) : dayMonthYear(t);
}

std::string dayMonthLong(const LocalTime& t) { return format("MMMMd", t); }
std::string weekday(const LocalTime& t) { return format("EEEE", t); }
std::string weekdayShort(const LocalTime& t) { return format("E", t); }
std::string hourMinute(const LocalTime& t) { return format("Hm", t); }
std::string dayMonthTime(const LocalTime& t) { return formatTwo("MMMd", "Hm", t); }
std::string weekdayTime(const LocalTime& t) { return formatTwo("E", "Hm", t); }
std::string mediumDateTime(const LocalTime& t) { return formatTwo("yMMMd", "Hms", t); }
std::string longDateTime(const LocalTime& t) { return formatTwo("yMMMMEEEEd", "Hm", t); }

std::string monthYear(const LocalTime& t) {
  const std::string text = format("yMMMM", t);
  if (text.empty()) return text;
  // Length of the first code point (a bad byte counts as one).
  int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
  (void)c;
  const auto first = static_cast<std::size_t>(i > 0 ? i : 1);
  return dateCaps(std::string_view(text).substr(0, first)) + text.substr(first);
}

std::string dateCaps(std::string_view text) {
  icu::UnicodeString u = fromUtf8(text);
  const std::string lang = languageOf(formatLocale());
  if (lang == "tr" || lang == "az") u.findAndReplace(icu::UnicodeString(u"i"), icu::UnicodeString(u"\u0130"));
  u.toUpper(icu::Locale::getRoot());
  return toUtf8(u);
}

int weekStartDay() {
  std::lock_guard lock(gDatesMutex);
  const std::string loc = datesLocaleSlot();
  auto& starts = cache().weekStarts;
  if (auto it = starts.find(loc); it != starts.end()) return it->second;
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(icuDateLocale(loc), err));
  int day = 1;
  if (U_SUCCESS(err) && cal) {
    const UCalendarDaysOfWeek first = cal->getFirstDayOfWeek(err);
    // ICU counts Sunday as 1 and Saturday as 7; here Monday is 1 and Sunday 7.
    if (U_SUCCESS(err)) day = first == UCAL_SUNDAY ? 7 : static_cast<int>(first) - 1;
  }
  starts[loc] = day;
  return day;
}

}  // namespace velmo::loc

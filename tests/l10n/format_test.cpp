// Dates and numbers in the formatting locale of the interface language.
#include <gtest/gtest.h>

#include "l10n/dates.h"
#include "l10n/l10n.h"
#include "l10n/numbers.h"

using namespace velmo::loc;

namespace {

// Friday 5 January 2024, 09:05:07.
const LocalTime kFriday{2024, 1, 5, 9, 5, 7};

class Formats : public ::testing::Test {
 protected:
  void TearDown() override { setL10nLocale(Locale("en")); }
  void use(const Locale& locale) { setL10nLocale(locale); }
};

}  // namespace

TEST_F(Formats, EnglishReadsDayBeforeMonthAndTwentyFourHourTimes) {
  use(Locale("en"));
  EXPECT_EQ(formatLocale(), "en_GB");
  const std::pair<std::string, std::string> cases[] = {
      {dayMonth(kFriday), "5 Jan"},
      {dayMonthYear(kFriday), "5 Jan 2024"},
      {dayMonthMaybeYear(kFriday, LocalTime{2024, 6, 1}), "5 Jan"},
      {dayMonthLong(kFriday), "5 January"},
      {weekday(kFriday), "Friday"},
      {weekdayShort(kFriday), "Fri"},
      {hourMinute(kFriday), "09:05"},
      {dayMonthTime(kFriday), "5 Jan 09:05"},
      {weekdayTime(kFriday), "Fri 09:05"},
      {mediumDateTime(kFriday), "5 Jan 2024 09:05:07"},
      {longDateTime(kFriday), "Friday, 5 January 2024 09:05"},
      {monthYear(kFriday), "January 2024"},
      {hourMinute(LocalTime{2024, 1, 5, 21, 0, 0}), "21:00"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST_F(Formats, OnlyTheYearDecidesWhetherItShows) {
  use(Locale("en"));
  const LocalTime newYearsEve{2023, 12, 31, 23, 59, 0};
  EXPECT_EQ(dayMonthMaybeYear(newYearsEve, LocalTime{2024, 1, 1, 0, 1, 0}), "31 Dec 2023");
  EXPECT_EQ(dayMonthMaybeYear(newYearsEve, LocalTime{2023, 1, 1}), "31 Dec");
}

TEST_F(Formats, EnglishNumbers) {
  use(Locale("en"));
  EXPECT_EQ(whole(12345), "12,345");
  EXPECT_EQ(whole(-1234567), "-1,234,567");
  EXPECT_EQ(decimal(1, 2.5), "2.5");
  EXPECT_EQ(decimal(1, 1234.25), "1,234.3");
  EXPECT_EQ(decimal(0, 2.5), "3");
  EXPECT_EQ(percent(0.42), "42%");
  EXPECT_EQ(percent(1.0), "100%");
  EXPECT_EQ(twoDigits(7), "07");
  EXPECT_EQ(twoDigits(0), "00");
  EXPECT_EQ(twoDigits(123), "123");
  EXPECT_EQ(dollars(25), "$25");
  EXPECT_EQ(dollars(1500), "$1,500");
}

TEST_F(Formats, ArabicWritesArabicIndicDigitsOutsideTheCatalogue) {
  use(Locale("ar"));
  EXPECT_EQ(formatLocale(), "ar_EG");
  EXPECT_EQ(whole(12345), "\xD9\xA1\xD9\xA2\xD9\xAC\xD9\xA3\xD9\xA4\xD9\xA5");  // ١٢٬٣٤٥
  EXPECT_EQ(twoDigits(7), "\xD9\xA0\xD9\xA7");                                  // ٠٧
  EXPECT_EQ(hourMinute(kFriday), "\xD9\xA0\xD9\xA9:\xD9\xA0\xD9\xA5");           // ٠٩:٠٥
  EXPECT_NE(decimal(1, 2.5).find("\xD9\xA2"), std::string::npos);
  EXPECT_NE(percent(0.42).find("\xD9\xA4\xD9\xA2"), std::string::npos);
  // A count inside a catalogue text keeps the digits 0 to 9.
  EXPECT_EQ(l10n().newGroupSelected(1234), "1,234 selected");
}

TEST_F(Formats, PersianDatesStayInTheGregorianCalendar) {
  use(Locale("fa"));
  EXPECT_EQ(formatLocale(), "fa");
  const std::string date = dayMonthYear(kFriday);
  EXPECT_NE(date.find("\xDB\xB2\xDB\xB0\xDB\xB2\xDB\xB4"), std::string::npos) << date;  // ۲۰۲۴, not ۱۴۰۲
  EXPECT_EQ(weekStartDay(), 6);
}

TEST_F(Formats, ChineseScriptsUseTheirOwnLocales) {
  use(Locale("zh", "Hant"));
  EXPECT_EQ(formatLocale(), "zh_TW");
  EXPECT_EQ(dayMonthYear(kFriday), "2024\xE5\xB9\xB4" "1\xE6\x9C\x88" "5\xE6\x97\xA5");  // 2024年1月5日
  EXPECT_EQ(weekdayShort(kFriday), "\xE9\x80\xB1\xE4\xBA\x94");                          // 週五
  EXPECT_EQ(weekStartDay(), 7);
  use(Locale("zh"));
  EXPECT_EQ(formatLocale(), "zh");
  EXPECT_EQ(weekdayShort(kFriday), "\xE5\x91\xA8\xE4\xBA\x94");  // 周五
}

TEST_F(Formats, FirstDayOfTheWeek) {
  use(Locale("en"));
  EXPECT_EQ(weekStartDay(), 1);
  use(Locale("ar"));
  EXPECT_EQ(weekStartDay(), 6);
  use(Locale("de"));
  EXPECT_EQ(weekStartDay(), 1);
}

TEST_F(Formats, HeadingsAreCapitalisedTheLanguagesWay) {
  use(Locale("tr"));
  EXPECT_EQ(dateCaps("i"), "\xC4\xB0");       // İ
  EXPECT_EQ(dateCaps("ilk"), "\xC4\xB0LK");
  use(Locale("en"));
  EXPECT_EQ(dateCaps("i"), "I");
  EXPECT_EQ(dateCaps("stra\xC3\x9F" "e"), "STRASSE");
  use(Locale("pl"));
  EXPECT_EQ(monthYear(kFriday), "Stycze\xC5\x84 2024");  // Styczeń 2024: only the first letter changes
  use(Locale("ru"));
  EXPECT_EQ(monthYear(kFriday).rfind("\xD0\xAF\xD0\xBD\xD0\xB2\xD0\xB0\xD1\x80\xD1\x8C", 0), 0u);  // Январь
}

TEST_F(Formats, LocalTimeFollowsTheProcessTimeZone) {
  // The test program runs with TZ=UTC.
  EXPECT_EQ(LocalTime::fromEpochMs(1704445507000), kFriday);
  EXPECT_EQ(LocalTime::fromEpochMs(-1), (LocalTime{1969, 12, 31, 23, 59, 59}));
}

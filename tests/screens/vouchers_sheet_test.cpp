// The vouchers sheet's words: the title with a grouped number, the time of a
// vouch by its age, and the rows' staggered fade.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "l10n/dates.h"
#include "screens/vouchers_sheet_model.h"

using namespace velmo;
using namespace velmo::screens;

TEST(VouchersSheet, TitleSaysOneWithoutANumberAndGroupsLargeOnes) {
  EXPECT_EQ(vouchersTitle(1), "Vouched by");
  EXPECT_EQ(vouchersTitle(2), "Vouched by 2");
  EXPECT_EQ(vouchersTitle(1234), "Vouched by 1,234");
}

TEST(VouchersSheet, WhenByAge) {
  constexpr std::int64_t hour = 3'600'000, day = 24 * hour;
  const std::int64_t now = 1'700'000'000'000;
  struct Case {
    std::int64_t ago;
    std::string (*form)(const loc::LocalTime&);
  };
  for (const Case& c : std::vector<Case>{{23 * hour, &loc::hourMinute},
                                         {3 * day, &loc::weekdayShort},
                                         {6 * day, &loc::weekdayShort},
                                         {7 * day, &loc::dayMonth}}) {
    EXPECT_EQ(voucherWhen(now - c.ago, now), c.form(loc::LocalTime::fromEpochMs(now - c.ago))) << c.ago / hour << " h";
  }
}

TEST(VouchersSheet, TheFifthRowStartsAfter220Ms) {
  EXPECT_EQ(voucherRowDelayMs(0), 60);
  EXPECT_EQ(voucherRowDelayMs(4), 220);
}

#include "screens/vouchers_sheet_model.h"

#include "l10n/dates.h"
#include "l10n/l10n.h"

namespace velmo::screens {

namespace {
constexpr std::int64_t kVouchDayMs = 24LL * 60 * 60 * 1000;
}  // namespace

std::string vouchersTitle(std::int64_t count) { return loc::l10n().vouchersVouchedBy(int(count)); }

std::string voucherWhen(std::int64_t atMs, std::int64_t nowMs) {
  const std::int64_t days = (nowMs - atMs) / kVouchDayMs;
  const loc::LocalTime t = loc::LocalTime::fromEpochMs(atMs);
  if (days < 1) return loc::hourMinute(t);
  if (days > 6) return loc::dayMonth(t);
  return loc::weekdayShort(t);
}

}  // namespace velmo::screens

#include "l10n/numbers.h"

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/numberformatter.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "l10n/dates.h"
#include "l10n/icu_text.h"

namespace velmo::loc {

namespace num = icu::number;

namespace {

enum class Kind { whole, percent, twoDigits };

std::mutex gNumbersMutex;  // guards the caches

// Formatters of one kind for one locale. LocalizedNumberFormatter is immutable and
// may format from any thread once made.
const num::LocalizedNumberFormatter& formatterFor(Kind kind, int digits = 0) {
  static std::map<std::string, num::LocalizedNumberFormatter> cache;
  const std::string loc = formatLocale();
  const std::string key = loc + "|" + std::to_string(static_cast<int>(kind)) + "|" + std::to_string(digits);
  std::lock_guard lock(gNumbersMutex);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  auto f = num::NumberFormatter::withLocale(icu::Locale(loc.c_str()))
               .roundingMode(UNUM_ROUND_HALFUP)
               .grouping(UNUM_GROUPING_ON_ALIGNED);
  switch (kind) {
    case Kind::whole:
      f = f.precision(digits > 0 ? num::Precision::fixedFraction(digits) : num::Precision::integer());
      break;
    case Kind::percent:
      f = f.unit(icu::NoUnit::percent()).scale(num::Scale::powerOfTen(2)).precision(num::Precision::integer());
      break;
    case Kind::twoDigits:
      f = f.grouping(UNUM_GROUPING_OFF)
              .integerWidth(num::IntegerWidth::zeroFillTo(2))
              .precision(num::Precision::integer());
      break;
  }
  return cache.emplace(key, std::move(f)).first->second;
}

std::string formatted(const num::LocalizedNumberFormatter& f, double x) {
  UErrorCode err = U_ZERO_ERROR;
  auto result = f.formatDouble(x, err);
  icu::UnicodeString text = result.toString(err);
  return U_FAILURE(err) ? std::string() : toUtf8(text);
}

std::string formatted(const num::LocalizedNumberFormatter& f, std::int64_t n) {
  UErrorCode err = U_ZERO_ERROR;
  auto result = f.formatInt(n, err);
  icu::UnicodeString text = result.toString(err);
  return U_FAILURE(err) ? std::to_string(n) : toUtf8(text);
}

}  // namespace

std::string whole(std::int64_t n) { return formatted(formatterFor(Kind::whole), n); }

std::string decimal(int digits, double x) {
  if (!std::isfinite(x)) return formatted(formatterFor(Kind::whole), x);
  return formatted(formatterFor(Kind::whole, std::clamp(digits, 0, 15)), x);
}

std::string percent(double x) { return formatted(formatterFor(Kind::percent), x); }

std::string twoDigits(std::int64_t n) { return formatted(formatterFor(Kind::twoDigits), n); }

std::string dollars(std::int64_t n) {
  // The currency pattern comes from the legacy format, which takes a symbol of our
  // choosing; it is not safe to share between threads, so it is used under the lock.
  static std::map<std::string, std::unique_ptr<icu::DecimalFormat>> cache;
  const std::string loc = formatLocale();
  std::lock_guard lock(gNumbersMutex);
  auto& slot = cache[loc];
  if (!slot) {
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> nf(icu::NumberFormat::createCurrencyInstance(icu::Locale(loc.c_str()), err));
    auto* df = dynamic_cast<icu::DecimalFormat*>(nf.get());
    if (U_FAILURE(err) || !df) return "$" + std::to_string(n);
    icu::DecimalFormatSymbols symbols(*df->getDecimalFormatSymbols());
    symbols.setSymbol(icu::DecimalFormatSymbols::kCurrencySymbol, icu::UnicodeString(u"$"));
    df->setDecimalFormatSymbols(symbols);
    df->setMinimumFractionDigits(0);
    df->setMaximumFractionDigits(0);
    df->setMinimumGroupingDigits(1);
    nf.release();
    slot.reset(df);
  }
  icu::UnicodeString out;
  slot->format(static_cast<int64_t>(n), out);
  return toUtf8(out);
}

}  // namespace velmo::loc

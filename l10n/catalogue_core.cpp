#include "l10n/catalogue_core.h"

#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>

#include <charconv>
#include <cmath>
#include <cstring>

#include "l10n/icu_text.h"

namespace velmo::loc {

PlainValue::PlainValue(double x) {
  if (std::isnan(x)) {
    text_ = "NaN";
    return;
  }
  if (std::isinf(x)) {
    text_ = x > 0 ? "Infinity" : "-Infinity";
    return;
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, x);
  text_.assign(buf, res.ptr);
  if (text_.find_first_of(".e") == std::string::npos) text_ += ".0";
}

struct CatalogueCore::Icu {
  icu::number::LocalizedNumberFormatter counts;
  std::unique_ptr<icu::PluralRules> plurals;
};

namespace {

// Counts inside the texts of a catalogue use its own locale. Arabic catalogue texts
// write them with the digits 0 to 9, which ICU's "ar" does not by default.
icu::Locale countLocaleOf(const std::string& tag) {
  if (tag == "ar") return icu::Locale("ar@numbers=latn");
  return icu::Locale(tag.c_str());
}

PluralForm formOfKeyword(const icu::UnicodeString& k) {
  if (k == u"zero") return PluralForm::zero;
  if (k == u"one") return PluralForm::one;
  if (k == u"two") return PluralForm::two;
  if (k == u"few") return PluralForm::few;
  if (k == u"many") return PluralForm::many;
  return PluralForm::other;
}

bool defines(unsigned mask, PluralForm f) { return (mask >> static_cast<unsigned>(f)) & 1u; }

}  // namespace

CatalogueCore::CatalogueCore(std::string localeTag) : localeTag_(std::move(localeTag)) {}
CatalogueCore::~CatalogueCore() = default;

const CatalogueCore::Icu& CatalogueCore::icu() const {
  std::call_once(icuOnce_, [this] {
    auto made = std::make_unique<Icu>();
    const icu::Locale loc = countLocaleOf(localeTag_);
    made->counts = icu::number::NumberFormatter::withLocale(loc)
                       .grouping(UNUM_GROUPING_ON_ALIGNED)
                       .precision(icu::number::Precision::integer());
    UErrorCode err = U_ZERO_ERROR;
    made->plurals.reset(icu::PluralRules::forLocale(loc, err));
    if (U_FAILURE(err)) made->plurals.reset();
    icu_ = std::move(made);
  });
  return *icu_;
}

std::string CatalogueCore::formatCount(std::int64_t n) const {
  UErrorCode err = U_ZERO_ERROR;
  auto formatted = icu().counts.formatInt(n, err);
  icu::UnicodeString text = formatted.toString(err);
  if (U_FAILURE(err)) return plainDigits(n);
  return toUtf8(text);
}

std::string CatalogueCore::plainDigits(std::int64_t n) { return std::to_string(n); }

PluralForm CatalogueCore::pluralCategory(std::int64_t n) const {
  const auto& rules = icu().plurals;
  if (!rules) return n == 1 ? PluralForm::one : PluralForm::other;
  if (n >= INT32_MIN && n <= INT32_MAX) return formOfKeyword(rules->select(static_cast<int32_t>(n)));
  return formOfKeyword(rules->select(static_cast<double>(n)));
}

PluralForm CatalogueCore::pluralFormOf(std::int64_t n, unsigned defined) const {
  if (n == 0 && defines(defined, PluralForm::zero)) return PluralForm::zero;
  if (n == 1 && defines(defined, PluralForm::one)) return PluralForm::one;
  if (n == 2 && defines(defined, PluralForm::two)) return PluralForm::two;
  const PluralForm f = pluralCategory(n);
  return defines(defined, f) ? f : PluralForm::other;
}

}  // namespace velmo::loc

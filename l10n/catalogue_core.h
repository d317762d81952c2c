#pragma once
// What every catalogue shares: its locale tag, the formatting of the counts it
// inserts and the plural rule of its language. The members themselves are
// generated from the message files (l10n/catalogue/*.txt) into AppLocalizations.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

namespace velmo::loc {

// The plural forms a message may define (bit i of a form mask is form i).
enum class PluralForm : unsigned { zero = 0, one = 1, two = 2, few = 3, many = 4, other = 5 };

// A value inserted in its plain text form: a text as it is, a number as digits.
class PlainValue {
 public:
  PlainValue(std::string_view s) : text_(s) {}
  PlainValue(const std::string& s) : text_(s) {}
  PlainValue(const char* s) : text_(s ? s : "") {}
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
  PlainValue(I n) : text_(std::to_string(n)) {}
  PlainValue(double x);

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

class CatalogueCore {
 public:
  virtual ~CatalogueCore();
  CatalogueCore(const CatalogueCore&) = delete;
  CatalogueCore& operator=(const CatalogueCore&) = delete;

  // The canonical name of the catalogue's locale: "en", "de", ..., "zh_Hant".
  const std::string& localeTag() const { return localeTag_; }

  // The plural category of n under this catalogue's language (ICU's rule).
  PluralForm pluralCategory(std::int64_t n) const;

 protected:
  explicit CatalogueCore(std::string localeTag);

  // A count in the decimal pattern of the catalogue's locale (digits grouped).
  std::string formatCount(std::int64_t n) const;
  // A count as plain decimal digits, without grouping.
  static std::string plainDigits(std::int64_t n);
  // The form a plural message with the forms in `defined` shows for n: exact 0, 1
  // and 2 take zero, one and two where defined; otherwise the language's category,
  // or other when the message lacks that category.
  PluralForm pluralFormOf(std::int64_t n, unsigned defined) const;

 private:
  struct Icu;
  const Icu& icu() const;

  std::string localeTag_;
  mutable std::once_flag icuOnce_;
  mutable std::unique_ptr<const Icu> icu_;
};

}  // namespace velmo::loc

#include "contacts/vouch_text.h"

#include "l10n/l10n.h"

namespace velmo::contacts {

std::string vouchNames(const std::vector<std::string>& names) {
  const auto& l = loc::l10n();
  switch (names.size()) {
    case 0:
      return {};
    case 1:
      return names[0];
    case 2:
      return l.vouchTextAnd(names[0], names[1]);
    default:
      return l.vouchTextAndOtherYouKnow(names[0], names[1], static_cast<std::int64_t>(names.size()) - 2);
  }
}

std::string vouchedByLine(const std::vector<std::string>& names) {
  if (names.empty()) return {};
  return loc::l10n().vouchTextVouchedBy(vouchNames(names));
}

std::string introducedByLine(const std::vector<std::string>& names) {
  if (names.empty()) return {};
  return loc::l10n().vouchTextIntroducedBy(vouchNames(names));
}

std::string shareWarning(const std::string& name, const std::string& other) {
  return loc::l10n().vouchTextThisSharesSAddress(name, other);
}

}  // namespace velmo::contacts

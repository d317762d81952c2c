#pragma once
// The short lines that name a person's vouchers ("Vouched by Ada and Bo",
// "Introduced by Ada, Bo and 2 others you know") and the introduce sheet's
// warning. A voucher's name is its nickname, or its id where it has none.
#include <string>
#include <vector>

namespace velmo::contacts {

// The names in their order, joined for a sentence.
std::string vouchNames(const std::vector<std::string>& names);
// Empty for no names.
std::string vouchedByLine(const std::vector<std::string>& names);
std::string introducedByLine(const std::vector<std::string>& names);
// "This shares <name>'s address with <other>".
std::string shareWarning(const std::string& name, const std::string& other);

}  // namespace velmo::contacts

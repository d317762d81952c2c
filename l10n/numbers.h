#pragma once
// Numbers in the formatting locale of the interface language (see dates.h). Counts
// inside catalogue texts do not use these: a catalogue formats them itself.
#include <cstdint>
#include <string>

namespace velmo::loc {

// The locale's decimal pattern, digits grouped, no fraction: 12345 → "12,345".
std::string whole(std::int64_t n);
// The decimal pattern with exactly `digits` fraction digits: (1, 2.5) → "2.5".
std::string decimal(int digits, double x);
// The percent pattern of a fraction (1.0 is 100 %): 0.42 → "42%".
std::string percent(double x);
// At least two digits, no grouping: 7 → "07", 123 → "123".
std::string twoDigits(std::int64_t n);
// The locale's currency pattern with the symbol "$" and no fraction: 25 → "$25".
std::string dollars(std::int64_t n);

}  // namespace velmo::loc

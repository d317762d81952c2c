#pragma once
// Phone makers that stop background apps on top of the system's own battery
// rules, recognised from the manufacturer and brand the platform reports,
// with the catalogue keys of each maker's short guide. The desktop platform
// reports no maker, so no guide ever shows there and the automatic prompt
// does nothing.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/channels.h"
#include "runtime/task.h"

namespace velmo::messaging::delivery {

enum class PhoneBrand { xiaomi, huawei, oppo, vivo, samsung, oneplus, other };

// The value name that goes over the channel ("xiaomi", ..., "other").
std::string brandName(PhoneBrand brand);
// The maker of a manufacturer and brand, each trimmed and lowercased and
// compared word for word; the manufacturer wins over the brand at each maker.
PhoneBrand brandOf(std::string_view manufacturer, std::string_view brand);

// The catalogue keys of a maker's guide.
struct BrandGuide {
  std::string title;
  std::string body;
  std::vector<std::string> steps;
  std::optional<std::string> after;
  bool operator==(const BrandGuide&) const = default;
};
std::optional<BrandGuide> brandGuide(PhoneBrand brand);

// This device's maker: "phoneMaker" on the platform channel; a missing answer
// or key reads as the empty text, any failure (the desktop has no answer) as other.
rt::Task<PhoneBrand> phoneBrand(const rt::MethodChannel& platform);
rt::Task<std::optional<BrandGuide>> makerGuide(const rt::MethodChannel& platform);

// Whether the automatic prompt runs at all (never on the desktop).
inline bool backgroundPromptRuns(bool desktop) { return !desktop; }

}  // namespace velmo::messaging::delivery

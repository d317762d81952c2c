#include "controls/tool_parts.h"

#include <cmath>

#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "l10n/numbers.h"

namespace velmo::controls {

namespace {
constexpr std::int64_t kToolKiB = 1024;
constexpr std::int64_t kToolMiB = 1024 * 1024;
constexpr double kToolWholeMbFrom = 100;
}  // namespace

std::string prettySize(std::int64_t bytes) {
  const auto& words = loc::l10n();
  if (bytes < kToolKiB) return words.toolSizeBytes(loc::whole(bytes));
  if (bytes < kToolMiB) {
    return words.toolSizeKb(loc::whole(static_cast<std::int64_t>(std::llround(double(bytes) / kToolKiB))));
  }
  const double m = double(bytes) / kToolMiB;
  return words.toolSizeMb(loc::decimal(m < kToolWholeMbFrom ? 1 : 0, m));
}

}  // namespace velmo::controls

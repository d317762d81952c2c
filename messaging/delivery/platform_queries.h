#pragma once
// The diagnostics page's questions to the platform channel: how the last run
// ended, how long the host has been up, and whether the battery exemption is
// granted. Each answers none when the platform cannot answer; the last exit is
// never asked inside the quiet container.
#include <cstdint>
#include <utility>
#include <vector>
#include <optional>
#include <string>

#include "runtime/channels.h"
#include "runtime/codec.h"
#include "runtime/task.h"

namespace velmo::messaging::delivery {

// "lastExit" with its keys as texts (a key that is no text is written as its number or left out).
using ExitFacts = std::vector<std::pair<std::string, codec::Value>>;
rt::Task<std::optional<ExitFacts>> lastExit(const rt::MethodChannel& platform, bool quiet);
rt::Task<std::optional<std::int64_t>> processUptimeMs(const rt::MethodChannel& platform);
rt::Task<std::optional<bool>> isBatteryExempt(const rt::MethodChannel& platform);

}  // namespace velmo::messaging::delivery

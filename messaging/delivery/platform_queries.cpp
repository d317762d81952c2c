// The diagnostics page's platform questions; any failure answers none.
#include "messaging/delivery/platform_queries.h"

namespace velmo::messaging::delivery {

rt::Task<std::optional<ExitFacts>> lastExit(const rt::MethodChannel& platform, bool quiet) {
  if (quiet) co_return std::nullopt;
  try {
    auto asking = platform.invokeMethod("lastExit");
    const codec::Value answer = co_await asking;
    const codec::Map* m = answer.asMap();
    if (!m) co_return std::nullopt;
    ExitFacts out;
    for (const codec::MapEntry& e : *m) {
      if (const std::string* k = e.key.asString()) {
        out.emplace_back(*k, e.value);
      } else if (auto n = e.key.asInt()) {
        out.emplace_back(std::to_string(*n), e.value);
      }
    }
    co_return out;
  } catch (...) {
    co_return std::nullopt;
  }
}

rt::Task<std::optional<std::int64_t>> processUptimeMs(const rt::MethodChannel& platform) {
  try {
    auto asking = platform.invokeMethod("processUptimeMs");
    const codec::Value answer = co_await asking;
    co_return answer.asInt();
  } catch (...) {
    co_return std::nullopt;
  }
}

rt::Task<std::optional<bool>> isBatteryExempt(const rt::MethodChannel& platform) {
  try {
    auto asking = platform.invokeMethod("isBatteryExempt");
    const codec::Value answer = co_await asking;
    co_return answer.asBool();
  } catch (...) {
    co_return std::nullopt;
  }
}

}  // namespace velmo::messaging::delivery

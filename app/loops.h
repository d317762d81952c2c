#pragma once
// The loop context: one record per boot that the one-second status loop and
// the five-second loop share (the periodic passes themselves are operations of
// AppState). Times are monotonic milliseconds of the application clock.
#include <cstdint>
#include <string>

namespace velmo::app {

struct LoopContext {
  std::string dataFolder;
  std::int64_t lastListenerStart = 0;
  std::int64_t lastOnionRetry = 0;
  bool retryRunning = false;
  int relayHealthPasses = 0;
  bool startWatch = true;
  bool startStepTracing = false;
  int startWatchPasses = 0;
  int statusPasses = 0;
  int burnFailures = 0;
  int fiveSecondPasses = 0;
};

// Periods and limits of the loops.
inline constexpr std::int64_t kStatusPeriodMs = 1000;
inline constexpr std::int64_t kDrainPeriodMs = 1000;
inline constexpr std::int64_t kPollPeriodMs = 1000;
inline constexpr std::int64_t kFivePeriodMs = 5000;
inline constexpr int kWatchdogEvery = 15;       // status passes
inline constexpr int kStartWatchLimit = 600;    // status passes
inline constexpr std::int64_t kListenerRestartAfterS = 45;
inline constexpr std::int64_t kOnionRetryAfterS = 30;
inline constexpr int kBurnToastAt = 12;

}  // namespace velmo::app

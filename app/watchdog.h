#pragma once
// The reconnect and restart watchdog: while the application is not in front,
// delivers "always" over the private route and Tor has stalled, it asks the
// engine to reconnect (at most every ten minutes), and after a reconnect that
// failed for good it restarts the application quietly (at most once in 30
// minutes of device uptime). Also the operations around a restart and the
// quiet wait before a failure answer.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/tor_valve.h"
#include "runtime/clock.h"
#include "runtime/secure.h"
#include "runtime/task.h"

namespace velmo::app {

enum class AutoStep { none, reconnect, restart };
const char* autoStepName(AutoStep s);

using AutoView = engine::AutoView;

// A reading of the device's boot clock.
struct BootTime {
  std::int64_t uptime = 1;  // ms since the device started
  std::int64_t boot = -1;   // the number of the device's boot; negative when unknown
  std::string encode() const;
  static std::optional<BootTime> parse(const std::optional<std::string>& text);
  bool operator==(const BootTime&) const = default;
};

// Times are milliseconds since the epoch.
AutoStep autoStepAt(const AutoView& view, std::int64_t now, bool reconnectFailed,
                    std::optional<std::int64_t> lastReconnectAt);
bool autoRestartDue(const std::optional<BootTime>& last, const BootTime& now);
bool reconnectFailedWith(const std::string& answer, int ctrlSilent, bool autoPassRuns);
bool torWaitsWith(const std::string& answer, bool autoPassRuns);

class AutoRestart {
 public:
  rt::Task<AutoStep> tick();
  AutoStep _step() const;
  rt::Task<std::optional<BootTime>> _last();

  bool busy = false;
  bool reconnectFailed = false;
  std::optional<std::int64_t> lastReconnectAt;
};
AutoRestart& autoRestart();
// Tests start from a fresh watchdog.
void resetAutoRestartForTesting();

// The restart channel's boot clock, or none.
rt::Task<std::optional<BootTime>> bootTime();
// True when the quiet restart was set in motion.
rt::Task<bool> restartQuietly();
rt::Task<bool> armQuietRestart();
rt::Task<bool> endQuietly();
rt::Task<bool> _ask(std::string method);
// Asks the platform to close the application and open it again.
rt::Task<bool> reopenApp();
rt::Task<void> _shutDatabases();

// 2,000 ms plus a uniform draw of 0 to 6,000 ms from a secure generator.
std::int64_t quietWait();
template <class T>
rt::Task<T> unreachedLater(T value) {
  auto wait = rt::sleepMs(quietWait());
  co_await wait;
  co_return value;
}

}  // namespace velmo::app

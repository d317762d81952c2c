#include "app/watchdog.h"

#include <charconv>

#include "app/app_state.h"
#include "app/ports.h"
#include "runtime/channels.h"
#include "runtime/error_type.h"
#include "runtime/stores.h"

namespace velmo::app {

namespace {
constexpr std::int64_t kStallMs = 300'000;
constexpr std::int64_t kReconnectGapMs = 600'000;
constexpr std::int64_t kRestartGapMs = 1'800'000;

std::optional<std::int64_t> parseInt(std::string_view t) {
  std::int64_t v = 0;
  if (t.empty()) return std::nullopt;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
  return v;
}

AutoRestart*& restartSlot() {
  static AutoRestart* a = new AutoRestart();
  return a;
}
}  // namespace

const char* autoStepName(AutoStep s) {
  switch (s) {
    case AutoStep::none: return "none";
    case AutoStep::reconnect: return "reconnect";
    case AutoStep::restart: return "restart";
  }
  return "none";
}

std::string BootTime::encode() const { return std::to_string(uptime) + "/" + std::to_string(boot); }

std::optional<BootTime> BootTime::parse(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto slash = text->find('/');
  if (slash == std::string::npos || text->find('/', slash + 1) != std::string::npos) return std::nullopt;
  auto up = parseInt(std::string_view(*text).substr(0, slash));
  auto boot = parseInt(std::string_view(*text).substr(slash + 1));
  if (!up || !boot) return std::nullopt;
  return BootTime{*up, *boot};
}

AutoStep autoStepAt(const AutoView& v, std::int64_t now, bool reconnectFailed,
                    std::optional<std::int64_t> lastReconnectAt) {
  if (v.inFront || !v.deliveryAlways || !v.privateRoute || v.quiet || !v.online || v.torAsleep || v.torReady) {
    return AutoStep::none;
  }
  if (!v.stuckSince || now - *v.stuckSince < kStallMs) return AutoStep::none;
  if (!lastReconnectAt || std::llabs(now - *lastReconnectAt) >= kReconnectGapMs) return AutoStep::reconnect;
  if (reconnectFailed && !v.restartBlocked) return AutoStep::restart;
  return AutoStep::none;
}

bool autoRestartDue(const std::optional<BootTime>& last, const BootTime& now) {
  if (!last) return true;
  if (last->boot >= 0 && now.boot >= 0 && last->boot != now.boot) return true;
  if (now.uptime >= last->uptime && now.uptime - last->uptime < kRestartGapMs) return false;
  return true;
}

bool torWaitsWith(const std::string& answer, bool autoPassRuns) { return engine::torWaitsWith(answer, autoPassRuns); }

bool reconnectFailedWith(const std::string& answer, int ctrlSilent, bool autoPassRuns) {
  if (answer.rfind("error", 0) != 0) return false;
  if (torWaitsWith(answer, autoPassRuns)) return false;
  if (answer.find("control port timeout") != std::string::npos) return ctrlSilent >= 2;
  return true;
}

AutoRestart& autoRestart() { return *restartSlot(); }
void resetAutoRestartForTesting() { restartSlot() = new AutoRestart(); }  // the old one may still run

AutoStep AutoRestart::_step() const {
  return autoStepAt(ports().route->autoView(), rt::appClock().nowMs(), reconnectFailed, lastReconnectAt);
}

rt::Task<std::optional<BootTime>> AutoRestart::_last() {
  auto prefsTask = rt::Preferences::instance();
  rt::Preferences* prefs = co_await prefsTask;
  co_return BootTime::parse(prefs->getString("auto_restart.at"));
}

rt::Task<AutoStep> AutoRestart::tick() {
  if (busy) co_return AutoStep::none;
  busy = true;
  AutoStep step = AutoStep::none;
  try {
    step = _step();
    if (step == AutoStep::restart) {
      auto clockTask = bootTime();
      std::optional<BootTime> current = co_await clockTask;
      if (!current) {
        step = AutoStep::none;
      } else {
        auto lastTask = _last();
        std::optional<BootTime> stored = co_await lastTask;
        if (!autoRestartDue(stored, *current)) step = AutoStep::none;
      }
      if (step == AutoStep::restart) {
        auto prefsTask = rt::Preferences::instance();
        rt::Preferences* prefs = co_await prefsTask;
        bool written = false;
        try {
          auto writing = prefs->setString("auto_restart.at", current->encode());
          written = co_await writing;
        } catch (...) {
          written = false;
        }
        if (!written || _step() != AutoStep::restart) {
          busy = false;
          co_return AutoStep::none;
        }
        std::function<rt::Task<void>()> restart = []() -> rt::Task<void> {
          auto quiet = restartQuietly();
          co_await quiet;
        };
        auto restarting = ports().drafts->restartKeepingDrafts(std::move(restart));
        co_await restarting;
      }
    }
    if (step == AutoStep::reconnect) {
      std::string answer;
      try {
        auto reconnect = ports().route->reconnectNow();
        answer = co_await reconnect;
      } catch (...) {
        answer = "error: " + rt::errorText(std::current_exception());
      }
      lastReconnectAt = rt::appClock().nowMs();
      const AutoView fresh = ports().route->autoView();
      reconnectFailed = reconnectFailedWith(answer, fresh.ctrlSilent, fresh.autoPassRuns);
    }
  } catch (...) {
    busy = false;
    co_return AutoStep::none;
  }
  busy = false;
  co_return step;
}

rt::Task<std::optional<BootTime>> bootTime() {
  try {
    rt::MethodChannel channel("wrem/restart");
    auto call = channel.invokeMethod("clock");
    codec::Value v = co_await call;
    const codec::List* l = v.asList();
    if (!l || l->size() != 2) co_return std::nullopt;
    auto up = (*l)[0].asInt();
    auto boot = (*l)[1].asInt();
    if (!up || !boot || *up < 1) co_return std::nullopt;
    co_return BootTime{*up, *boot};
  } catch (...) {
    co_return std::nullopt;
  }
}

rt::Task<bool> _ask(std::string method) {
  try {
    rt::MethodChannel channel("wrem/restart");
    auto call = channel.invokeMethod(method);
    codec::Value v = co_await call;
    co_return v.asBool().value_or(false);
  } catch (...) {
    co_return false;
  }
}

rt::Task<bool> armQuietRestart() {
  auto asking = _ask("arm");
  co_return co_await asking;
}
rt::Task<bool> endQuietly() {
  auto asking = _ask("end");
  co_return co_await asking;
}

rt::Task<bool> restartQuietly() {
  auto arm = armQuietRestart();
  if (!co_await arm) co_return false;
  auto shut = _shutDatabases();
  co_await shut;
  auto end = endQuietly();
  co_return co_await end;
}

rt::Task<void> _shutDatabases() {
  try {
    auto closing = ports().store->shutDatabases();
    co_await closing;
  } catch (...) {
    ports().platform->trace("watchdog: databases not shut (" + rt::errorTypeName(std::current_exception()) + ")");
  }
}

rt::Task<bool> reopenApp() {
  try {
    rt::MethodChannel channel("wrem/platform");
    auto call = channel.invokeMethod("reopen");
    co_await call;
    co_return true;
  } catch (...) {
    co_return false;
  }
}

std::int64_t quietWait() { return 2000 + static_cast<std::int64_t>(rt::randomUniform(6001)); }

}  // namespace velmo::app

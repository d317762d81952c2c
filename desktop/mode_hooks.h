#pragma once
// The desktop-mode switch points of code shared with the phone build. Every hook
// is empty until the sealed layer fills it; every reader falls back to the plain
// behaviour while its hook is empty.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/notifier.h"
#include "runtime/secure.h"
#include "runtime/task.h"
#include "runtime/worker.h"

namespace velmo::desktop {

// Process-wide values of the desktop mode (set by the desktop entry).
extern std::atomic<bool> deskMode;
extern std::atomic<bool> deskLinkAsked;
extern std::optional<std::string> deskLaunchLink;  // interface thread only
// Whether desktop notifications make a sound (true until read).
rt::ValueNotifier<bool>& deskSound();

using Job = std::function<void()>;
using NativeStep = std::function<rt::Task<void>(std::vector<std::string> reads, std::vector<std::string> writes)>;

struct DeskHooks {
  // job -> its completion, the job run on a worker that sees the sealed layer.
  std::function<rt::Task<void>(Job)> runIsolated;
  // (reads, writes, step, ok) -> the step's completion, with plain copies.
  std::function<rt::Task<void>(std::vector<std::string>, std::vector<std::string>, NativeStep, std::function<bool()>)>
      nativeFiles;
  std::function<std::optional<std::string>(const std::string&)> engineDir;
  std::function<rt::Task<std::string>(std::string, std::function<rt::Task<std::string>(std::string)>)> startEngine;
  std::function<rt::Task<std::string>()> diskTmp;
  std::function<void(const std::string& containerId, const std::string& suffix, const rt::SecureString& key)> dbOpened;
  std::function<void(const std::string& containerId)> dbClosed;
  std::function<void()> containersSwept;
};
// The hooks; set on the interface thread once the sealed layer opens.
DeskHooks& deskHooks();

// Runs a blocking job on a worker (with the sealed layer when the hook is set).
template <class F, class R = std::invoke_result_t<F>>
rt::Task<R> runIsolated(F job) {
  auto& hook = deskHooks().runIsolated;
  if (!hook) return rt::onWorker(std::move(job));
  if constexpr (std::is_void_v<R>) {
    return hook(Job(std::move(job)));
  } else {
    auto out = std::make_shared<std::optional<R>>();
    auto done = hook([out, f = std::move(job)]() mutable { out->emplace(f()); });
    return [](rt::Task<void> d, std::shared_ptr<std::optional<R>> o) -> rt::Task<R> {
      co_await d;
      co_return std::move(**o);
    }(std::move(done), std::move(out));
  }
}

namespace detail {
template <class R>
rt::Task<void> keepResult(std::function<rt::Task<R>(std::vector<std::string>, std::vector<std::string>)> step,
                          std::shared_ptr<std::optional<R>> out, std::vector<std::string> r,
                          std::vector<std::string> w) {
  auto running = step(std::move(r), std::move(w));
  out->emplace(co_await running);
}
}  // namespace detail

// Runs a native step on plain places for sealed paths (when the hook is set);
// ok, when given, tells from the result whether outputs are sealed back.
template <class R>
rt::Task<R> withNativeFiles(std::vector<std::string> reads, std::vector<std::string> writes,
                            std::function<rt::Task<R>(std::vector<std::string>, std::vector<std::string>)> step,
                            std::function<bool(const R&)> ok = nullptr) {
  auto& hook = deskHooks().nativeFiles;
  if (!hook) {
    auto direct = step(std::move(reads), std::move(writes));
    co_return co_await direct;
  }
  auto out = std::make_shared<std::optional<R>>();
  NativeStep erased = [out, step](std::vector<std::string> r, std::vector<std::string> w) {
    return detail::keepResult<R>(step, out, std::move(r), std::move(w));
  };
  std::function<bool()> test;
  if (ok) test = [out, ok] { return out->has_value() && ok(**out); };
  auto running = hook(std::move(reads), std::move(writes), std::move(erased), std::move(test));
  co_await running;
  co_return std::move(**out);
}

std::string engineDir(const std::string& folder);
rt::Task<std::string> startEngineIn(std::string folder, std::function<rt::Task<std::string>(std::string)> start);
// A temporary folder on disk, for tool output and backups (fallback given).
rt::Task<std::string> diskTmpOr(std::string fallback);
void dbOpened(const std::string& containerId, const std::string& suffix, const rt::SecureString& key);
void dbClosed(const std::string& containerId);
void containersSwept();

// The first argument of at most 8192 characters whose scheme is "velmo:" (any case).
std::optional<std::string> launchLinkOf(const std::vector<std::string>& args);
// The launch link once (then none); none when it does not parse as a link.
std::optional<std::string> takeDeskLaunchLink();

rt::Task<void> setDeskSound(bool on);
rt::Task<void> readDeskSound();

}  // namespace velmo::desktop

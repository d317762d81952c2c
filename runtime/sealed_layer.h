#pragma once
// The sealed layer as the code below the desktop sees it: a port the desktop
// implements and its start installs once the sealed areas are open. While none
// is installed (before that, in tests, on builds without the layer) every call
// here falls back to the plain behaviour.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "runtime/secure.h"
#include "runtime/task.h"
#include "runtime/worker.h"

namespace velmo::rt {

class SealedLayer {
 public:
  using Job = std::function<void()>;
  using NativeStep = std::function<Task<void>(std::vector<std::string> reads, std::vector<std::string> writes)>;
  using EngineStart = std::function<Task<std::string>(std::string folder)>;

  virtual ~SealedLayer() = default;
  // Runs a blocking job on a worker that sees the sealed layer.
  virtual Task<void> runJob(Job job) = 0;
  // Runs a native step on plain places for the sealed paths among reads and
  // writes; ok, when set, tells from the step's result whether the outputs are
  // sealed back.
  virtual Task<void> nativeFiles(std::vector<std::string> reads, std::vector<std::string> writes, NativeStep step,
                                 std::function<bool()> ok) = 0;
  // The folder the engine runs in instead of the given one (none: the given one).
  virtual std::optional<std::string> engineDir(const std::string& folder) = 0;
  // Starts the engine in its folder, with its sealed files handed over for the start.
  virtual Task<std::string> startEngine(std::string folder, EngineStart start) = 0;
  // A private temporary folder on disk.
  virtual Task<std::string> diskTmp() = 0;
  // A container database was opened with its key, or closed.
  virtual void dbOpened(const std::string& containerId, const std::string& suffix, const SecureString& key) = 0;
  virtual void dbClosed(const std::string& containerId) = 0;
  // The container files were swept (their placeholders are due again).
  virtual void containersSwept() = 0;
};

// Installs the process's sealed layer (nullptr: plain again). Any thread.
void setSealedLayer(std::shared_ptr<SealedLayer> layer);
std::shared_ptr<SealedLayer> sealedLayer();  // nullptr while plain

// Runs a blocking job on a worker that sees the process's file layer (the
// sealed one when installed).
template <class F, class R = std::invoke_result_t<F>>
Task<R> onFileWorker(F job) {
  auto layer = sealedLayer();
  if (!layer) return onWorker(std::move(job));
  if constexpr (std::is_void_v<R>) {
    return layer->runJob(SealedLayer::Job(std::move(job)));
  } else {
    auto out = std::make_shared<std::optional<R>>();
    auto done = layer->runJob([out, f = std::move(job)]() mutable { out->emplace(f()); });
    return [](Task<void> d, std::shared_ptr<std::optional<R>> o, std::shared_ptr<SealedLayer>) -> Task<R> {
      co_await d;
      co_return std::move(**o);
    }(std::move(done), std::move(out), std::move(layer));
  }
}

namespace detail {
template <class R>
Task<void> keepResult(std::function<Task<R>(std::vector<std::string>, std::vector<std::string>)> step,
                      std::shared_ptr<std::optional<R>> out, std::vector<std::string> r, std::vector<std::string> w) {
  auto running = step(std::move(r), std::move(w));
  out->emplace(co_await running);
}
}  // namespace detail

// Runs a native step on plain places for sealed paths (when the layer is
// installed); ok, when given, tells from the result whether outputs are sealed back.
template <class R>
Task<R> withNativeFiles(std::vector<std::string> reads, std::vector<std::string> writes,
                        std::function<Task<R>(std::vector<std::string>, std::vector<std::string>)> step,
                        std::function<bool(const R&)> ok = nullptr) {
  auto layer = sealedLayer();
  if (!layer) {
    auto direct = step(std::move(reads), std::move(writes));
    co_return co_await direct;
  }
  auto out = std::make_shared<std::optional<R>>();
  SealedLayer::NativeStep erased = [out, step](std::vector<std::string> r, std::vector<std::string> w) {
    return detail::keepResult<R>(step, out, std::move(r), std::move(w));
  };
  std::function<bool()> test;
  if (ok) test = [out, ok] { return out->has_value() && ok(**out); };
  auto running = layer->nativeFiles(std::move(reads), std::move(writes), std::move(erased), std::move(test));
  co_await running;
  co_return std::move(**out);
}

// The engine's folder: the sealed layer's when it names one, else the given one.
std::string engineDir(const std::string& folder);
Task<std::string> startEngineIn(std::string folder, SealedLayer::EngineStart start);
// A temporary folder on disk, for tool output and backups (fallback given).
Task<std::string> diskTmpOr(std::string fallback);
void dbOpened(const std::string& containerId, const std::string& suffix, const SecureString& key);
void dbClosed(const std::string& containerId);
void containersSwept();

}  // namespace velmo::rt

#pragma once
// Blocking work off the interface thread. onWorker runs one call on a thread of
// its own (one left waiting by an earlier call, or a new one) and posts the
// answer back; with a time limit, the caller gets
// the timeout answer when the limit passes first, and the late answer is dropped.
// The worker itself is never stopped: it runs on until its call returns.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include "runtime/clock.h"
#include "runtime/loop.h"
#include "runtime/task.h"
#include "runtime/task_local.h"

namespace velmo::rt {

namespace detail {
void workerStarted();
void workerEnded();
// Runs body on a call thread: a waiting one, or a new one when none waits.
void runOnCallThread(std::function<void()> body);

template <class R>
struct WorkerCall {
  Completer<R> done;
  TimerId timer = 0;
  bool settled = false;  // interface thread only
};

template <class R>
void settleWith(const std::shared_ptr<WorkerCall<R>>& call, std::function<void(Completer<R>&)> how) {
  if (call->settled) return;
  call->settled = true;
  if (call->timer) appClock().cancelTimer(call->timer);
  how(call->done);
}
}  // namespace detail

// Number of worker threads still running (late ones included).
int liveWorkers();
// Waits (pumping the loop) until no worker thread runs; for tests and shutdown.
bool waitWorkersIdle(std::chrono::milliseconds limit);

// Runs fn on a call thread. timeoutAnswer is produced on the interface thread when
// the limit passes first. fn's exception becomes the task's error.
template <class F, class R = std::invoke_result_t<F>>
Task<R> onWorker(F fn, std::optional<std::int64_t> limitMs = std::nullopt,
                 std::function<R()> timeoutAnswer = nullptr) {
  auto call = std::make_shared<detail::WorkerCall<R>>();
  auto task = call->done.task();
  ContextRef ctx = currentContext();
  if (limitMs) {
    call->timer = appClock().startTimer(*limitMs, [call, timeoutAnswer] {
      call->timer = 0;
      detail::settleWith<R>(call, [&](Completer<R>& c) {
        if (!timeoutAnswer) {
          c.failWith(std::runtime_error("error: worker timeout"));
          return;
        }
        try {
          if constexpr (std::is_void_v<R>) {
            timeoutAnswer();
            c.complete();
          } else {
            c.complete(timeoutAnswer());
          }
        } catch (...) {
          c.fail(std::current_exception());
        }
      });
    });
  }
  detail::workerStarted();
  detail::runOnCallThread([call, ctx, f = std::move(fn)]() mutable {
    setCurrentContext(ctx);
    std::function<void(Completer<R>&)> how;
    try {
      if constexpr (std::is_void_v<R>) {
        f();
        how = [](Completer<R>& c) { c.complete(); };
      } else {
        auto value = std::make_shared<R>(f());
        how = [value](Completer<R>& c) { c.complete(std::move(*value)); };
      }
    } catch (...) {
      auto err = std::current_exception();
      how = [err](Completer<R>& c) { c.fail(err); };
    }
    // Free what the call holds before the hand-back, so that a caller never
    // waits on the worker's own clean-up.
    { [[maybe_unused]] auto dropped = std::move(f); }
    setCurrentContext(nullptr);
    post([call, how = std::move(how)] { detail::settleWith<R>(call, how); });
    detail::workerEnded();
  });
  return task;
}

// A worker call that answers a text; when the limit passes first the answer is
// "error: " + what + " timeout".
Task<std::string> onWorkerText(std::function<std::string()> fn, std::optional<std::int64_t> limitMs,
                               const std::string& what);

// One long-lived thread that serves jobs in order (the database worker, the
// translation worker). Jobs posted after stop() fail with "worker stopped".
class SerialWorker {
 public:
  explicit SerialWorker(std::string name);
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  template <class F, class R = std::invoke_result_t<F>>
  Task<R> run(F fn) {
    auto done = std::make_shared<Completer<R>>();
    auto task = done->task();
    ContextRef ctx = currentContext();
    bool accepted = enqueue([done, ctx, f = std::move(fn)]() mutable {
      setCurrentContext(ctx);
      std::function<void()> back;
      try {
        if constexpr (std::is_void_v<R>) {
          f();
          back = [done] { done->complete(); };
        } else {
          auto value = std::make_shared<R>(f());
          back = [done, value] { done->complete(std::move(*value)); };
        }
      } catch (...) {
        auto err = std::current_exception();
        back = [done, err] { done->fail(err); };
      }
      setCurrentContext(nullptr);
      post(std::move(back));
    });
    if (!accepted) done->failWith(std::runtime_error("worker stopped"));
    return task;
  }

  // Finishes the queued jobs and ends the thread (waits for it).
  void stop();
  bool onThisWorker() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  bool enqueue(std::function<void()> job);
  void loop();

  std::string name_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace velmo::rt

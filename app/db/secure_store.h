#pragma once
// The guard of every secure-store call: a call that has waited 30 s raises the
// process-wide keyStoreSlow flag; one that has not answered in 45 s fails with
// KeyStoreStuck (its late answer is dropped).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "runtime/clock.h"
#include "runtime/notifier.h"
#include "runtime/task.h"

namespace velmo::db {

inline constexpr std::int64_t keyStoreSlowAfterMs = 30'000;
inline constexpr std::int64_t keyStoreWaitMs = 45'000;

class KeyStoreStuck : public std::runtime_error {
 public:
  KeyStoreStuck() : std::runtime_error("KeyStoreStuck: no answer in 45 s") {}
};

// True while a guarded call has been waiting longer than 30 s.
rt::ValueNotifier<bool>& keyStoreSlow();
// Guarded calls in flight.
int keyStoreCallsInFlight();

namespace detail {
rt::TimerId keyStoreEnter();
void keyStoreLeave(rt::TimerId slowTimer);
}  // namespace detail

template <class T>
rt::Task<T> keyStoreCall(std::function<rt::Task<T>()> body) {
  const rt::TimerId slow = detail::keyStoreEnter();
  rt::Task<T> inner;
  try {
    inner = body();
  } catch (...) {
    inner = rt::failedTask<T>(std::current_exception());
  }
  rt::Completer<T> gate;
  // The body's task is held here only while the call waits, so that a body
  // that never answers is not kept alive by its own waiter.
  auto holder = std::make_shared<rt::Task<T>>(inner);
  std::weak_ptr<rt::Task<T>> weak = holder;
  inner.onDone([gate, weak] {
    auto held = weak.lock();
    if (!held) return;
    if (held->failed()) {
      gate.fail(held->error());
    } else if constexpr (std::is_void_v<T>) {
      gate.complete();
    } else {
      gate.complete(held->get());
    }
  });
  inner = rt::Task<T>();
  const rt::TimerId stuck = rt::appClock().startTimer(keyStoreWaitMs, [gate] { gate.failWith(KeyStoreStuck()); });
  auto waiting = gate.task();
  std::exception_ptr err;
  std::optional<rt::detail::Stored<T>> value;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await waiting;
      value.emplace();
    } else {
      value.emplace(co_await waiting);
    }
  } catch (...) {
    err = std::current_exception();
  }
  rt::appClock().cancelTimer(stuck);
  detail::keyStoreLeave(slow);
  if (err) std::rethrow_exception(err);
  if constexpr (!std::is_void_v<T>) co_return std::move(*value);
}

}  // namespace velmo::db

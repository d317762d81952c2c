#pragma once
// Work that must not overlap: serial chains (one queue per key) and busy flags.
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "runtime/task.h"

namespace velmo::rt {

// Runs tasks one after another, in call order; a failed task does not stop the
// ones behind it (its error goes to its own caller).
class SerialChain {
 public:
  template <class F>
  auto run(F fn) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    static_assert(isTask<R>, "a chained job returns a Task");
    using V = typename R::value_type;
    auto job = [](Task<void> before, F f) -> Task<V> {
      try {
        co_await before;
      } catch (...) {
        // The previous job reports its own failure to its caller; this one runs after it either way.
      }
      if constexpr (std::is_void_v<V>) {
        co_await f();
      } else {
        co_return co_await f();
      }
    }(tail_, std::move(fn));
    // The tail only tells when the job has ended; it never carries its value or error.
    Completer<void> ended;
    job.onDone([ended] { ended.complete(); });
    tail_ = ended.task();
    return job;
  }
  bool idle() const { return !tail_.valid() || tail_.done(); }

 private:
  Task<void> tail_ = ready();
};

// One serial chain per key (per chat, per peer). Chains of keys with nothing
// pending are forgotten.
template <class Key>
class SerialChains {
 public:
  template <class F>
  auto run(const Key& key, F fn) -> std::invoke_result_t<F> {
    auto& slot = chains_[key];
    if (!slot) slot = std::make_shared<Slot>();
    auto s = slot;
    s->count++;
    auto job = s->chain.run(std::move(fn));
    job.onDone([this, key, s] {
      if (--s->count == 0) {
        auto it = chains_.find(key);
        if (it != chains_.end() && it->second == s) chains_.erase(it);
      }
    });
    return job;
  }
  bool busy(const Key& key) const { return chains_.count(key) != 0; }
  std::size_t size() const { return chains_.size(); }

 private:
  struct Slot {
    SerialChain chain;
    int count = 0;
  };
  std::map<Key, std::shared_ptr<Slot>> chains_;
};

// A flag that a loop's next pass tests and skips on while the previous one runs.
class BusyFlag {
 public:
  class Guard {
   public:
    explicit Guard(BusyFlag* f) : flag_(f) {}
    Guard(Guard&& o) noexcept : flag_(std::exchange(o.flag_, nullptr)) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (flag_) flag_->busy_ = false;
    }

   private:
    BusyFlag* flag_;
  };
  // A guard when the flag was free (it is now taken), none when busy.
  std::optional<Guard> tryEnter() {
    if (busy_) return std::nullopt;
    busy_ = true;
    return Guard(this);
  }
  bool busy() const { return busy_; }

 private:
  bool busy_ = false;
};

}  // namespace velmo::rt

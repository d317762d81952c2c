#pragma once
// Task<T>: the eager, awaitable future of this code base. A coroutine returning
// Task<T> starts running at once, up to its first suspension; awaiting it gives
// its value or rethrows its error. Tasks are cheap shared handles: any number of
// awaiters may wait on one task. Errors travel as exceptions.
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/task_local.h"

namespace velmo::rt {

template <class T = void>
class Task;

struct Unit {};

namespace detail {

template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, Unit, T>;

template <class T>
struct State {
  std::variant<std::monostate, Stored<T>, std::exception_ptr> result;
  std::vector<std::function<void()>> waiters;

  bool done() const { return result.index() != 0; }
  bool failed() const { return result.index() == 2; }

  // Runs the waiters once; waiters added while running are run too.
  void settle() {
    while (!waiters.empty()) {
      auto now = std::move(waiters);
      waiters.clear();
      for (auto& w : now) w();
    }
  }
  bool setValue(Stored<T> v) {
    if (done()) return false;
    result.template emplace<1>(std::move(v));
    settle();
    return true;
  }
  bool setError(std::exception_ptr e) {
    if (done()) return false;
    result.template emplace<2>(std::move(e));
    settle();
    return true;
  }
  void onDone(std::function<void()> fn) {
    if (done()) {
      fn();
    } else {
      waiters.push_back(std::move(fn));
    }
  }
  Stored<T> take() {
    if (result.index() == 2) std::rethrow_exception(std::get<2>(result));
    if constexpr (std::is_copy_constructible_v<Stored<T>>) {
      return std::get<1>(result);
    } else {
      return std::move(std::get<1>(result));
    }
  }
};

template <class A>
decltype(auto) awaiterOf(A&& a) {
  if constexpr (requires { std::forward<A>(a).operator co_await(); }) {
    return std::forward<A>(a).operator co_await();
  } else {
    return std::forward<A>(a);
  }
}

// Restores a coroutine's task-local context whenever it resumes, and hands the
// resumer's context back whenever it suspends.
struct ContextHolder {
  ContextRef own = currentContext();
  ContextRef resumer = currentContext();
};

template <class Awaiter>
struct ContextAwaiter {
  Awaiter inner;
  ContextHolder* holder;
  // Only a real suspension changes who resumes the coroutine: an await that
  // was ready at once keeps the resumer of the last suspension.
  bool suspended = false;

  bool await_ready() { return inner.await_ready(); }
  template <class P>
  auto await_suspend(std::coroutine_handle<P> h) {
    suspended = true;
    setCurrentContext(holder->resumer);
    using R = decltype(inner.await_suspend(h));
    if constexpr (std::is_void_v<R>) {
      inner.await_suspend(h);
    } else {
      static_assert(std::is_same_v<R, bool>, "awaiters return void or bool from await_suspend");
      const bool away = inner.await_suspend(h);
      if (!away) {
        // Resumed at once: the coroutine goes on in its own context.
        suspended = false;
        setCurrentContext(holder->own);
      }
      return away;
    }
  }
  decltype(auto) await_resume() {
    if (suspended) holder->resumer = currentContext();
    setCurrentContext(holder->own);
    return inner.await_resume();
  }
};

template <class T>
struct PromiseBase {
  std::shared_ptr<State<T>> state = std::make_shared<State<T>>();
  ContextHolder ctx;
  std::optional<Stored<T>> value;
  std::exception_ptr error;

  std::suspend_never initial_suspend() noexcept { return {}; }

  struct Final {
    bool await_ready() noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) noexcept {
      auto& p = h.promise();
      auto st = p.state;
      auto val = std::move(p.value);
      auto err = p.error;
      setCurrentContext(p.ctx.resumer);
      h.destroy();
      if (err) {
        st->setError(err);
      } else {
        st->setValue(std::move(*val));
      }
    }
    void await_resume() noexcept {}
  };
  Final final_suspend() noexcept { return {}; }
  void unhandled_exception() { error = std::current_exception(); }

  template <class A>
  auto await_transform(A&& a) {
    using Aw = std::remove_cvref_t<decltype(awaiterOf(std::forward<A>(a)))>;
    return ContextAwaiter<Aw>{awaiterOf(std::forward<A>(a)), &ctx};
  }
};

template <class T>
struct Promise : PromiseBase<T> {
  Task<T> get_return_object();
  template <class U>
  void return_value(U&& v) {
    this->value.emplace(std::forward<U>(v));
  }
};

template <>
struct Promise<void> : PromiseBase<void> {
  Task<void> get_return_object();
  void return_void() { this->value.emplace(); }
};

}  // namespace detail

template <class T>
class Task {
 public:
  using promise_type = detail::Promise<T>;
  using value_type = T;

  Task() = default;
  explicit Task(std::shared_ptr<detail::State<T>> s) : state_(std::move(s)) {}

  bool valid() const { return state_ != nullptr; }
  bool done() const { return state_ && state_->done(); }
  bool failed() const { return state_ && state_->failed(); }

  // The value of a finished task (rethrows its error). Only for finished tasks.
  detail::Stored<T> get() const { return state_->take(); }
  std::exception_ptr error() const {
    return state_ && state_->failed() ? std::get<2>(state_->result) : nullptr;
  }

  // Calls fn once the task has finished (at once when it already has).
  void onDone(std::function<void()> fn) const { state_->onDone(std::move(fn)); }

  struct Awaiter {
    std::shared_ptr<detail::State<T>> state;
    bool await_ready() const { return state->done(); }
    void await_suspend(std::coroutine_handle<> h) const {
      state->onDone([h] { h.resume(); });
    }
    T await_resume() const {
      if constexpr (std::is_void_v<T>) {
        state->take();
      } else {
        return state->take();
      }
    }
  };
  Awaiter operator co_await() const { return Awaiter{state_}; }

  template <class F>
  auto then(F fn) const;

  static Task fromError(std::exception_ptr e) {
    auto s = std::make_shared<detail::State<T>>();
    s->setError(std::move(e));
    return Task(s);
  }

 private:
  std::shared_ptr<detail::State<T>> state_;
};

namespace detail {
template <class T>
Task<T> Promise<T>::get_return_object() {
  return Task<T>(this->state);
}
inline Task<void> Promise<void>::get_return_object() { return Task<void>(this->state); }

template <class>
struct IsTask : std::false_type {};
template <class U>
struct IsTask<Task<U>> : std::true_type {};
}  // namespace detail

template <class T>
inline constexpr bool isTask = detail::IsTask<std::remove_cvref_t<T>>::value;

// A task that is already finished with a value.
template <class T>
Task<std::decay_t<T>> ready(T&& v) {
  auto s = std::make_shared<detail::State<std::decay_t<T>>>();
  s->setValue(std::forward<T>(v));
  return Task<std::decay_t<T>>(s);
}
inline Task<void> ready() {
  auto s = std::make_shared<detail::State<void>>();
  s->setValue(Unit{});
  return Task<void>(s);
}
template <class T>
Task<T> failedTask(std::exception_ptr e) {
  return Task<T>::fromError(std::move(e));
}
template <class T, class E>
Task<T> failedWith(E e) {
  return Task<T>::fromError(std::make_exception_ptr(std::move(e)));
}

// The completing side of a task made by hand (for callbacks and threads).
template <class T = void>
class Completer {
 public:
  Completer() : state_(std::make_shared<detail::State<T>>()) {}
  Task<T> task() const { return Task<T>(state_); }
  bool isCompleted() const { return state_->done(); }

  template <class U = T>
    requires(!std::is_void_v<U>)
  bool complete(U v) const {
    return state_->setValue(std::move(v));
  }
  template <class U = T>
    requires std::is_void_v<U>
  bool complete() const {
    return state_->setValue(Unit{});
  }
  bool fail(std::exception_ptr e) const { return state_->setError(std::move(e)); }
  template <class E>
  bool failWith(E e) const {
    return fail(std::make_exception_ptr(std::move(e)));
  }

 private:
  std::shared_ptr<detail::State<T>> state_;
};

namespace detail {
template <class T, class F>
auto thenImpl(Task<T> t, F fn) {
  using Arg = T;
  if constexpr (std::is_void_v<Arg>) {
    using R = std::invoke_result_t<F>;
    if constexpr (isTask<R>) {
      using V = typename R::value_type;
      return [](Task<T> t2, F f) -> Task<V> {
        co_await t2;
        if constexpr (std::is_void_v<V>) {
          co_await f();
        } else {
          co_return co_await f();
        }
      }(std::move(t), std::move(fn));
    } else {
      return [](Task<T> t2, F f) -> Task<R> {
        co_await t2;
        if constexpr (std::is_void_v<R>) {
          f();
        } else {
          co_return f();
        }
      }(std::move(t), std::move(fn));
    }
  } else {
    using R = std::invoke_result_t<F, Arg>;
    if constexpr (isTask<R>) {
      using V = typename R::value_type;
      return [](Task<T> t2, F f) -> Task<V> {
        if constexpr (std::is_void_v<V>) {
          co_await f(co_await t2);
        } else {
          co_return co_await f(co_await t2);
        }
      }(std::move(t), std::move(fn));
    } else {
      return [](Task<T> t2, F f) -> Task<R> {
        if constexpr (std::is_void_v<R>) {
          f(co_await t2);
        } else {
          co_return f(co_await t2);
        }
      }(std::move(t), std::move(fn));
    }
  }
}
}  // namespace detail

template <class T>
template <class F>
auto Task<T>::then(F fn) const {
  return detail::thenImpl<T, F>(*this, std::move(fn));
}

// Waits for every task; fails with the first error (after all have finished).
template <class T>
Task<std::vector<T>> whenAll(std::vector<Task<T>> tasks) {
  std::vector<T> out;
  out.reserve(tasks.size());
  std::exception_ptr first;
  for (auto& t : tasks) {
    try {
      out.push_back(co_await t);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
  co_return out;
}
Task<void> whenAllDone(std::vector<Task<void>> tasks);

// Reports failures of tasks that nobody awaits. The default reporter does nothing;
// the desktop layer installs one that writes the trace.
using ErrorReporter = std::function<void(const char* label, std::exception_ptr)>;
void setErrorReporter(ErrorReporter r);
// The reporter installed now (empty for the default), so a new one can chain to it.
ErrorReporter errorReporter();
void reportError(const char* label, std::exception_ptr e);

// Lets a task run on without anyone waiting for it; its failure goes to the reporter.
template <class T>
void detach(Task<T> t, const char* label) {
  if (!t.valid()) return;
  t.onDone([t, label] {
    if (t.failed()) reportError(label, t.error());
  });
}

// The text of an exception, for error answers and logs.
std::string errorText(std::exception_ptr e);

}  // namespace velmo::rt

#pragma once
// Task-local values: a value set for a call chain follows the coroutines created
// inside it (and their continuations, and the workers they start), but never work
// that was started outside it, even when both run at the same time.
#include <memory>
#include <utility>

namespace velmo::rt {

struct TaskContext {
  std::shared_ptr<const TaskContext> parent;
  const void* key = nullptr;
  std::shared_ptr<const void> value;
};

using ContextRef = std::shared_ptr<const TaskContext>;

// The context of the code running on this thread right now.
ContextRef currentContext();
void setCurrentContext(ContextRef ctx);

// Sets the current context for the lifetime of the object and puts the old one back.
class ContextScope {
 public:
  explicit ContextScope(ContextRef ctx) : saved_(currentContext()) { setCurrentContext(std::move(ctx)); }
  ~ContextScope() { setCurrentContext(std::move(saved_)); }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  ContextRef saved_;
};

template <class T>
class TaskLocal {
 public:
  TaskLocal() = default;
  TaskLocal(const TaskLocal&) = delete;
  TaskLocal& operator=(const TaskLocal&) = delete;

  // The value in the current chain, or nullptr when none was set.
  const T* get() const {
    for (const TaskContext* c = currentContext().get(); c; c = c->parent.get()) {
      if (c->key == this) return static_cast<const T*>(c->value.get());
    }
    return nullptr;
  }

  // Runs fn with the value set. Coroutines started by fn capture the value and keep
  // it across their suspensions; fn's result (often a Task) is returned as is.
  template <class F>
  decltype(auto) run(T value, F&& fn) const {
    auto ctx = std::make_shared<TaskContext>();
    ctx->parent = currentContext();
    ctx->key = this;
    ctx->value = std::make_shared<const T>(std::move(value));
    ContextScope scope(std::move(ctx));
    return std::forward<F>(fn)();
  }
};

}  // namespace velmo::rt

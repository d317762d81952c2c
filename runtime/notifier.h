#pragma once
// Observables: change notifiers, value notifiers and broadcast subjects. All of
// them live on the interface thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velmo::rt {

using ListenerId = std::uint64_t;

class ListenerHandle;

class Notifier {
 public:
  Notifier() = default;
  virtual ~Notifier() = default;
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  ListenerId addListener(std::function<void()> fn) {
    const ListenerId id = core_->next++;
    core_->entries.push_back({id, std::make_shared<std::function<void()>>(std::move(fn))});
    return id;
  }
  void removeListener(ListenerId id) { remove(*core_, id); }
  bool hasListeners() const { return !core_->entries.empty(); }
  std::size_t listenerCount() const { return core_->entries.size(); }

  // Calls every listener that was added before the call and is still added when
  // its turn comes (one removed by an earlier listener is skipped).
  void notifyListeners() {
    auto keep = core_;
    auto snapshot = keep->entries;
    for (auto& e : snapshot) {
      bool still = false;
      for (auto& cur : keep->entries) {
        if (cur.id == e.id) {
          still = true;
          break;
        }
      }
      if (still) (*e.fn)();
    }
  }

 private:
  friend class ListenerHandle;
  struct Entry {
    ListenerId id;
    std::shared_ptr<std::function<void()>> fn;
  };
  struct Core {
    std::vector<Entry> entries;
    ListenerId next = 1;
  };
  static void remove(Core& c, ListenerId id) {
    for (auto it = c.entries.begin(); it != c.entries.end(); ++it) {
      if (it->id == id) {
        c.entries.erase(it);
        return;
      }
    }
  }
  std::shared_ptr<Core> core_ = std::make_shared<Core>();
};

// Removes a listener when it goes out of scope; safe if the notifier went first.
class ListenerHandle {
 public:
  ListenerHandle() = default;
  ListenerHandle(Notifier& n, ListenerId id) : core_(n.core_), id_(id) {}
  ListenerHandle(ListenerHandle&& o) noexcept : core_(std::move(o.core_)), id_(o.id_) { o.core_.reset(); }
  ListenerHandle& operator=(ListenerHandle&& o) noexcept {
    if (this != &o) {
      reset();
      core_ = std::move(o.core_);
      o.core_.reset();
      id_ = o.id_;
    }
    return *this;
  }
  ~ListenerHandle() { reset(); }
  void reset() {
    if (auto c = core_.lock()) Notifier::remove(*c, id_);
    core_.reset();
  }

 private:
  std::weak_ptr<Notifier::Core> core_;
  ListenerId id_ = 0;
};

[[nodiscard]] inline ListenerHandle listen(Notifier& n, std::function<void()> fn) {
  return ListenerHandle(n, n.addListener(std::move(fn)));
}

template <class T>
class ValueNotifier : public Notifier {
 public:
  explicit ValueNotifier(T v = T{}) : value_(std::move(v)) {}
  const T& value() const { return value_; }
  // Notifies only when the value changes.
  void setValue(T v) {
    if (value_ == v) return;
    value_ = std::move(v);
    notifyListeners();
  }

 private:
  T value_;
};

// A cancellable subscription to a subject; cancelled when destroyed.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& o) noexcept : cancel_(std::exchange(o.cancel_, nullptr)) {}
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      cancel();
      cancel_ = std::exchange(o.cancel_, nullptr);
    }
    return *this;
  }
  ~Subscription() { cancel(); }
  void cancel() {
    if (cancel_) std::exchange(cancel_, nullptr)();
  }
  bool active() const { return cancel_ != nullptr; }

 private:
  std::function<void()> cancel_;
};

// A broadcast stream: every listener sees the events added after it subscribed.
template <class T>
class Subject {
 public:
  Subject() = default;
  Subject(const Subject&) = delete;
  Subject& operator=(const Subject&) = delete;
  virtual ~Subject() { core_->closed = true; }

  [[nodiscard]] Subscription listen(std::function<void(const T&)> fn) {
    const auto id = core_->next++;
    core_->subs.push_back({id, std::make_shared<std::function<void(const T&)>>(std::move(fn))});
    std::weak_ptr<Core> weak = core_;
    return Subscription([weak, id] {
      if (auto c = weak.lock()) {
        auto& v = c->subs;
        for (auto it = v.begin(); it != v.end(); ++it) {
          if (it->id == id) {
            v.erase(it);
            break;
          }
        }
      }
    });
  }
  virtual void add(const T& v) {
    auto keep = core_;
    auto snapshot = keep->subs;
    for (auto& s : snapshot) {
      bool still = false;
      for (auto& cur : keep->subs) still = still || cur.id == s.id;
      if (still) (*s.fn)(v);
    }
  }
  bool hasListeners() const { return !core_->subs.empty(); }

 private:
  struct Sub {
    std::uint64_t id;
    std::shared_ptr<std::function<void(const T&)>> fn;
  };
  struct Core {
    std::vector<Sub> subs;
    std::uint64_t next = 1;
    bool closed = false;
  };
  std::shared_ptr<Core> core_ = std::make_shared<Core>();
};

// A subject that remembers its latest event and gives it to new listeners at once.
template <class T>
class BehaviorSubject : public Subject<T> {
 public:
  BehaviorSubject() = default;
  explicit BehaviorSubject(T first) : last_(std::move(first)) {}
  [[nodiscard]] Subscription listenNow(std::function<void(const T&)> fn) {
    if (last_) fn(*last_);
    return this->listen(std::move(fn));
  }
  void add(const T& v) override {
    last_ = v;
    Subject<T>::add(v);
  }
  const std::optional<T>& value() const { return last_; }

 private:
  std::optional<T> last_;
};

}  // namespace velmo::rt

#pragma once
// Short-lived workers that talk to the interface thread through ports.
//
// A worker's messages reach the interface thread through its ReplyPort: each
// typed message, an error notice when the body throws, and always an exit
// notice as the very last one (after an exception too). Commands go the other
// way through a CommandPort that the worker opens and hands over as one of its
// messages; the worker reads it between blocks of work, or waits on it with a
// time limit as its timer.
//
//   auto replies = ReplyPort<Note>::open([](PortNote<Note> n) { ... });
//   bool started = spawnPortWorker(replies, [replies] { ...; replies->send(x); });
//
// A worker runs on a thread of its own with the task context of the spawning
// code (so it sees the same file layer); it is never stopped from outside.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "runtime/loop.h"

namespace velmo::rt {

// What arrives on a reply port.
template <class Up>
struct PortNote {
  enum class Kind { message, error, exit };
  Kind kind = Kind::message;
  std::optional<Up> message;  // for a message
  std::string error;          // for an error notice: the exception's text
  bool isExit() const { return kind == Kind::exit; }
};

// The interface thread's end of a worker's messages.
template <class Up>
class ReplyPort : public std::enable_shared_from_this<ReplyPort<Up>> {
 public:
  using Handler = std::function<void(PortNote<Up>)>;
  static std::shared_ptr<ReplyPort> open(Handler handler) {
    return std::shared_ptr<ReplyPort>(new ReplyPort(std::move(handler)));
  }
  // Any thread: the message reaches the handler on the interface thread, in
  // order, unless the port was closed by then.
  void send(Up message) {
    PortNote<Up> n;
    n.message = std::move(message);
    deliver(std::move(n));
  }
  void sendError(std::string what) {
    PortNote<Up> n;
    n.kind = PortNote<Up>::Kind::error;
    n.error = std::move(what);
    deliver(std::move(n));
  }
  void sendExit() {
    PortNote<Up> n;
    n.kind = PortNote<Up>::Kind::exit;
    deliver(std::move(n));
  }
  // Interface thread: nothing more reaches the handler.
  void close() {
    std::lock_guard<std::mutex> g(mu_);
    closed_ = true;
    handler_ = nullptr;
  }
  bool closed() const {
    std::lock_guard<std::mutex> g(mu_);
    return closed_;
  }

 private:
  explicit ReplyPort(Handler h) : handler_(std::move(h)) {}
  void deliver(PortNote<Up> note) {
    auto self = this->shared_from_this();
    auto held = std::make_shared<PortNote<Up>>(std::move(note));
    post([self, held] {
      Handler h;
      {
        std::lock_guard<std::mutex> g(self->mu_);
        if (self->closed_) return;
        h = self->handler_;
      }
      if (h) h(std::move(*held));
    });
  }
  mutable std::mutex mu_;
  Handler handler_;
  bool closed_ = false;
};

// A worker's end of its commands: sent from the interface thread, read on the
// worker. Sends after close are dropped.
template <class Down>
class CommandPort {
 public:
  void send(Down command) {
    {
      std::lock_guard<std::mutex> g(mu_);
      if (closed_) return;
      queue_.push_back(std::move(command));
    }
    cv_.notify_all();
  }
  // The next command, without waiting.
  std::optional<Down> take() {
    std::lock_guard<std::mutex> g(mu_);
    return popLocked();
  }
  // The next command, waiting at most the given time.
  std::optional<Down> wait(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait_for(l, limit, [&] { return !queue_.empty() || closed_; });
    return popLocked();
  }
  void close() {
    {
      std::lock_guard<std::mutex> g(mu_);
      closed_ = true;
      queue_.clear();
    }
    cv_.notify_all();
  }

 private:
  std::optional<Down> popLocked() {
    if (queue_.empty()) return std::nullopt;
    Down d = std::move(queue_.front());
    queue_.pop_front();
    return d;
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Down> queue_;
  bool closed_ = false;
};

namespace detail {
// Starts body on a new thread with the current task context; false when no
// thread could be started.
bool startPortThread(std::function<void()> body);
std::string exceptionText(std::exception_ptr e);
}  // namespace detail

// Runs body on a worker of its own. An exception of body is sent as an error
// notice; the exit notice always follows as the last message. False when the
// worker could not be started (nothing is sent then).
template <class Up>
bool spawnPortWorker(std::shared_ptr<ReplyPort<Up>> replies, std::function<void()> body) {
  return detail::startPortThread([replies, body = std::move(body)]() mutable {
    try {
      body();
    } catch (...) {
      replies->sendError(detail::exceptionText(std::current_exception()));
    }
    { [[maybe_unused]] auto dropped = std::move(body); }
    replies->sendExit();
  });
}

// Tests make spawning fail.
void failPortWorkersForTesting(bool fail);

}  // namespace velmo::rt

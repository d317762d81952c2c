#pragma once
// The interface thread: the GLib main loop of the default main context. Everything
// that touches state runs there; other threads hand work over with post().
#include <chrono>
#include <functional>

#include "runtime/task.h"

namespace velmo::rt {

// Queues fn to run on the interface thread. Safe from any thread; callbacks run
// in the order they were posted.
void post(std::function<void()> fn);

// Marks the calling thread as the interface thread (the one that iterates the
// default GLib main context). The first caller of any loop function wins.
void bindInterfaceThread();
bool onInterfaceThread();

// Runs everything posted so far, on the interface thread. Returns how many ran.
int drainPosted();

// Iterates the default main context until done() holds or the real-time limit
// passes. Answers done(). For tests and for the few places that must wait.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
// Iterates the main context for the given real time.
void pumpFor(std::chrono::milliseconds span);

// Waits (pumping the loop) for a task to finish and answers its value.
// Throws std::runtime_error("pump: task did not finish") when the limit passes.
template <class T>
detail::Stored<T> waitFor(const Task<T>& t, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  if (!pumpUntil([&] { return t.done(); }, limit)) throw std::runtime_error("pump: task did not finish");
  return t.get();
}

}  // namespace velmo::rt

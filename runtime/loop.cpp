#include "runtime/loop.h"

#include <glib.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

namespace velmo::rt {
namespace {

// Lives for the whole process (never destroyed), so that a late worker can post
// even while the process is ending.
struct PostQueue {
  std::mutex mu;
  std::deque<std::function<void()>> items;
  GSource* source = nullptr;
};

PostQueue& queue() {
  static PostQueue* q = new PostQueue();
  return *q;
}

std::atomic<std::thread::id> g_ui_thread{};

gboolean queue_prepare(GSource*, gint* timeout) {
  *timeout = -1;
  auto& q = queue();
  std::lock_guard<std::mutex> lock(q.mu);
  return q.items.empty() ? FALSE : TRUE;
}
gboolean queue_check(GSource*) {
  auto& q = queue();
  std::lock_guard<std::mutex> lock(q.mu);
  return q.items.empty() ? FALSE : TRUE;
}
gboolean queue_dispatch(GSource*, GSourceFunc, gpointer) {
  drainPosted();
  return G_SOURCE_CONTINUE;
}
GSourceFuncs g_queue_funcs = {queue_prepare, queue_check, queue_dispatch, nullptr, nullptr, nullptr};

void ensureSource() {
  auto& q = queue();
  std::lock_guard<std::mutex> lock(q.mu);
  if (q.source) return;
  q.source = g_source_new(&g_queue_funcs, sizeof(GSource));
  g_source_set_priority(q.source, G_PRIORITY_DEFAULT);
  g_source_set_name(q.source, "velmo posted work");
  g_source_attach(q.source, nullptr);
}

}  // namespace

void bindInterfaceThread() {
  std::thread::id none{};
  g_ui_thread.compare_exchange_strong(none, std::this_thread::get_id());
  ensureSource();
}

bool onInterfaceThread() { return g_ui_thread.load() == std::this_thread::get_id(); }

void post(std::function<void()> fn) {
  ensureSource();
  auto& q = queue();
  {
    std::lock_guard<std::mutex> lock(q.mu);
    q.items.push_back(std::move(fn));
  }
  g_main_context_wakeup(nullptr);
}

int drainPosted() {
  auto& q = queue();
  int n = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> lock(q.mu);
      if (q.items.empty()) break;
      fn = std::move(q.items.front());
      q.items.pop_front();
    }
    fn();
    ++n;
  }
  return n;
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  bindInterfaceThread();
  const gint64 end = g_get_monotonic_time() + static_cast<gint64>(limit.count()) * 1000;
  while (!done()) {
    if (g_get_monotonic_time() >= end) return done();
    // Block at most a short while so that the deadline is honoured.
    if (!g_main_context_iteration(nullptr, FALSE)) {
      g_usleep(200);
    }
  }
  return true;
}

void pumpFor(std::chrono::milliseconds span) {
  const gint64 end = g_get_monotonic_time() + static_cast<gint64>(span.count()) * 1000;
  pumpUntil([end] { return g_get_monotonic_time() >= end; }, span + std::chrono::milliseconds(10));
}

}  // namespace velmo::rt

#include "runtime/port_worker.h"

#include <atomic>
#include <thread>

#include "runtime/task_local.h"
#include "runtime/worker.h"

namespace velmo::rt {
namespace {
std::atomic<bool> g_failPorts{false};
}  // namespace

namespace detail {

bool startPortThread(std::function<void()> body) {
  if (g_failPorts.load()) return false;
  ContextRef ctx = currentContext();
  try {
    workerStarted();
    std::thread([ctx, b = std::move(body)]() mutable {
      setCurrentContext(ctx);
      b();
      { [[maybe_unused]] auto dropped = std::move(b); }
      setCurrentContext(nullptr);
      workerEnded();
    }).detach();
    return true;
  } catch (...) {
    workerEnded();
    return false;
  }
}

std::string exceptionText(std::exception_ptr e) {
  try {
    if (e) std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
  }
  return "unknown";
}

}  // namespace detail

void failPortWorkersForTesting(bool fail) { g_failPorts.store(fail); }

}  // namespace velmo::rt

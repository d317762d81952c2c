#include "runtime/task.h"

#include <mutex>
#include <stdexcept>
#include <string>

namespace velmo::rt {
namespace {
thread_local ContextRef t_context;
std::mutex g_reporter_mu;
ErrorReporter& reporter() {
  static ErrorReporter* r = new ErrorReporter();
  return *r;
}
}  // namespace

ContextRef currentContext() { return t_context; }
void setCurrentContext(ContextRef ctx) { t_context = std::move(ctx); }

Task<void> whenAllDone(std::vector<Task<void>> tasks) {
  std::exception_ptr first;
  for (auto& t : tasks) {
    try {
      co_await t;
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

void setErrorReporter(ErrorReporter r) {
  std::lock_guard<std::mutex> lock(g_reporter_mu);
  reporter() = std::move(r);
}

ErrorReporter errorReporter() {
  std::lock_guard<std::mutex> lock(g_reporter_mu);
  return reporter();
}

void reportError(const char* label, std::exception_ptr e) {
  ErrorReporter r;
  {
    std::lock_guard<std::mutex> lock(g_reporter_mu);
    r = reporter();
  }
  if (r) r(label, e);
}

std::string errorText(std::exception_ptr e) {
  if (!e) return "";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace velmo::rt

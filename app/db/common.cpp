#include "app/db/common.h"

#include "runtime/clock.h"
#include "runtime/error_type.h"

namespace velmo::db {
namespace {
NoteSink& sink() {
  static NoteSink s;
  return s;
}
}  // namespace

void setNoteSink(NoteSink s) { sink() = std::move(s); }
bool hasNoteSink() { return static_cast<bool>(sink()); }
void note(const std::string& line) {
  if (sink()) sink()(line);
}

std::string errorType(std::exception_ptr e) { return rt::errorTypeName(std::move(e)); }

std::string errorMessage(std::exception_ptr e) {
  if (!e) return "";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown error";
  }
}

std::int64_t nowMs() { return rt::appClock().nowMs(); }

int& backupsInFlight() {
  static int n = 0;
  return n;
}
bool& restoreRunning() {
  static bool b = false;
  return b;
}
bool& wipeStarted() {
  static bool b = false;
  return b;
}

}  // namespace velmo::db

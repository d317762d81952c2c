#include "app/db/common.h"

#include <cxxabi.h>

#include <typeinfo>

#include "runtime/clock.h"

namespace velmo::db {
namespace {
NoteSink& sink() {
  static NoteSink s;
  return s;
}
}  // namespace

void setNoteSink(NoteSink s) { sink() = std::move(s); }
void note(const std::string& line) {
  if (sink()) sink()(line);
}

std::string errorType(std::exception_ptr e) {
  if (!e) return "Null";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    int status = 0;
    const char* raw = typeid(ex).name();
    char* dem = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    std::string name = status == 0 && dem ? dem : raw;
    std::free(dem);
    auto pos = name.rfind("::");
    return pos == std::string::npos ? name : name.substr(pos + 2);
  } catch (...) {
    return "Object";
  }
}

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

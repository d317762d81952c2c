#include "app/core_functions.h"

#include "engine/ffi_paths.h"

namespace velmo::app {

rt::Task<std::string> torCtlOnWorker(std::string name) {
  try {
    auto call = engine::coreCallOnWorker(std::move(name), {}, kTorControlLimitMs, "tor control");
    co_return co_await call;
  } catch (...) {
    co_return "error: " + rt::errorText(std::current_exception());
  }
}

}  // namespace velmo::app

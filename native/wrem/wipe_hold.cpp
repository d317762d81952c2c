// The wipe's hold: Tor and the onion listener stop, so that the application's
// last erase pass finds the engine's folder unused.
#include <atomic>

#include "native/common/native_text.h"
#include "native/wrem/net/net_core.h"
#include "native/wrem/wrem.h"

namespace {
std::atomic<bool> held{false};
}  // namespace

extern "C" {

char* WremWipeHold(void) {
  return velmo::native::guarded([]() -> char* {
    held.store(true);
    const std::string r = velmo::wrem::net::NetCore::get().torStop();
    if (r.rfind("error", 0) == 0) return velmo::native::textOut(r);
    return velmo::native::ok();
  });
}

int32_t WremWipeHeld(void) { return held.load() ? 1 : 0; }

}  // extern "C"

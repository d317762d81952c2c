// The frame of the core library: version, release and the diagnostics switch.
#include <atomic>

#include "native/common/native_text.h"
#include "native/wrem/wrem.h"
#include "native/wrem/wrem_internal.h"

namespace velmo::wrem {
namespace {
std::atomic<bool> g_debug{false};
}
bool debugOn() { return g_debug.load(std::memory_order_relaxed); }
}  // namespace velmo::wrem

extern "C" {

char* WremVersion(void) { return velmo::native::textOut(VELMO_CORE_VERSION); }

void WremFree(char* text) { velmo::native::releaseText(text); }

void WremSetDebug(int32_t on) { velmo::wrem::g_debug.store(on != 0); }

}

#include "l10n/desk_words.h"

#include <atomic>

namespace velmo::loc {

namespace {
std::atomic<bool> gDesktop{false};
}  // namespace

bool desktopFlag() { return gDesktop.load(std::memory_order_relaxed); }
void setDesktopFlag(bool on) { gDesktop.store(on, std::memory_order_relaxed); }

}  // namespace velmo::loc

#include "app/db/secure_store.h"

namespace velmo::db {
namespace {
int g_inFlight = 0;
}

rt::ValueNotifier<bool>& keyStoreSlow() {
  static auto* n = new rt::ValueNotifier<bool>(false);
  return *n;
}

int keyStoreCallsInFlight() { return g_inFlight; }

namespace detail {
rt::TimerId keyStoreEnter() {
  ++g_inFlight;
  return rt::appClock().startTimer(keyStoreSlowAfterMs, [] { keyStoreSlow().setValue(true); });
}
void keyStoreLeave(rt::TimerId slowTimer) {
  rt::appClock().cancelTimer(slowTimer);
  if (--g_inFlight <= 0) {
    g_inFlight = 0;
    keyStoreSlow().setValue(false);
  }
}
}  // namespace detail

}  // namespace velmo::db

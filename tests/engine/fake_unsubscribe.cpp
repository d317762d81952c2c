// The core export that stops listening on an invite's first-contact key,
// recording each call (identity slot and invite id) for the engine tests.
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT char* FakeText(const char* s);

namespace {
std::mutex g_unsub_mu;
std::string g_unsub_calls;
int g_unsub_count = 0;
}  // namespace

FAKE_EXPORT char* WremNostrUnsubscribeFcKey(std::int32_t ident, const char* inviteId) {
  {
    std::lock_guard<std::mutex> l(g_unsub_mu);
    if (!g_unsub_calls.empty()) g_unsub_calls += ";";
    g_unsub_calls += std::to_string(ident) + ":" + (inviteId ? inviteId : "<null>");
    ++g_unsub_count;
  }
  return FakeText("ok");
}

FAKE_EXPORT int RowsUnsubscribeCount() {
  std::lock_guard<std::mutex> l(g_unsub_mu);
  return g_unsub_count;
}

// Copies the recorded calls ("ident:id;ident:id") into buf and forgets them.
FAKE_EXPORT void RowsUnsubscribeTake(char* buf, int size) {
  std::lock_guard<std::mutex> l(g_unsub_mu);
  std::strncpy(buf, g_unsub_calls.c_str(), static_cast<std::size_t>(size - 1));
  buf[size - 1] = 0;
  g_unsub_calls.clear();
  g_unsub_count = 0;
}

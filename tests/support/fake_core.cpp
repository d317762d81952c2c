// A fake core library for tests of the hand-over and the call paths. It hands
// out texts, records every release (and whether the bytes were zero by then),
// and offers exports that block until the test opens a gate.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::mutex g_mu;
std::map<char*, std::size_t> g_live;  // handed out → length
int g_frees = 0;
int g_frees_zeroed = 0;
int g_unknown_frees = 0;
std::condition_variable g_cv;
bool g_gate_open = false;
std::string g_last_args;

char* handOut(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(p, s.c_str(), s.size() + 1);
  std::lock_guard<std::mutex> l(g_mu);
  g_live[p] = s.size();
  return p;
}
std::string str(const char* p) { return p ? std::string(p) : std::string("<null>"); }
void waitGate() {
  std::unique_lock<std::mutex> l(g_mu);
  g_cv.wait(l, [] { return g_gate_open; });
}
}  // namespace

#ifndef FAKE_NO_FREE
FAKE_EXPORT void WremFree(char* p) {
  if (!p) return;
  std::lock_guard<std::mutex> l(g_mu);
  auto it = g_live.find(p);
  if (it == g_live.end()) {
    g_unknown_frees++;
    return;
  }
  bool zero = true;
  for (std::size_t i = 0; i < it->second; ++i) zero = zero && p[i] == 0;
  g_frees++;
  if (zero) g_frees_zeroed++;
  g_live.erase(it);
  std::free(p);
}
#endif

FAKE_EXPORT char* FakeText(const char* s) { return handOut(str(s)); }
FAKE_EXPORT char* FakeNull() { return nullptr; }
FAKE_EXPORT int FakeFrees() {
  std::lock_guard<std::mutex> l(g_mu);
  return g_frees;
}
FAKE_EXPORT int FakeFreesZeroed() {
  std::lock_guard<std::mutex> l(g_mu);
  return g_frees_zeroed;
}
FAKE_EXPORT int FakeUnknownFrees() {
  std::lock_guard<std::mutex> l(g_mu);
  return g_unknown_frees;
}
FAKE_EXPORT int FakeLive() {
  std::lock_guard<std::mutex> l(g_mu);
  return static_cast<int>(g_live.size());
}
FAKE_EXPORT void FakeReset() {
  std::lock_guard<std::mutex> l(g_mu);
  g_frees = g_frees_zeroed = g_unknown_frees = 0;
  g_gate_open = false;
}
FAKE_EXPORT void FakeOpenGate() {
  {
    std::lock_guard<std::mutex> l(g_mu);
    g_gate_open = true;
  }
  g_cv.notify_all();
}

// Call-path exports: each answers what it was given.
FAKE_EXPORT char* FakeZero() { return handOut("zero"); }
FAKE_EXPORT char* FakeOne(const char* a) { return handOut("one " + str(a)); }
FAKE_EXPORT char* FakeTwo(const char* a, const char* b) { return handOut("two " + str(a) + "|" + str(b)); }
FAKE_EXPORT char* FakeThree(const char* a, const char* b, const char* c) {
  return handOut("three " + str(a) + "|" + str(b) + "|" + str(c));
}
FAKE_EXPORT char* FakeFour(const char* a, const char* b, const char* c, const char* d) {
  return handOut("four " + str(a) + "|" + str(b) + "|" + str(c) + "|" + str(d));
}
FAKE_EXPORT char* FakeIdent(int32_t id, const char* a, const char* b) {
  return handOut("ident " + std::to_string(id) + " " + str(a) + "|" + str(b));
}
FAKE_EXPORT char* FakeSlow(const char* a) {
  waitGate();
  return handOut("slow " + str(a));
}
// Answers an address in the low 64 KiB: the taking must refuse it.
FAKE_EXPORT char* FakeBadAddress(const char*) { return reinterpret_cast<char*>(static_cast<std::uintptr_t>(4096)); }
FAKE_EXPORT char* FakeBadAddress2(const char*, const char*) {
  return reinterpret_cast<char*>(static_cast<std::uintptr_t>(4096));
}

FAKE_EXPORT char* WremNostrSend(int32_t id, const char* dest, const char* payload) {
  return handOut("relay " + std::to_string(id) + " " + str(dest) + " " + str(payload));
}
FAKE_EXPORT char* WremNostrSendHidden(int32_t id, const char* dest, const char* payload) {
  return handOut("hidden " + std::to_string(id) + " " + str(dest) + " " + str(payload));
}
FAKE_EXPORT char* WremSendTo(const char* dest, const char* payload) {
  return handOut("onion " + str(dest) + " " + str(payload));
}
FAKE_EXPORT char* WremNostrSendFirstContact(int32_t id, const char* dest, const char* fc, const char* payload) {
  return handOut("fc " + std::to_string(id) + " " + str(dest) + " " + str(fc) + " " + str(payload));
}
FAKE_EXPORT char* WremNostrSubscribe(int32_t id, const char* k) { return handOut("sub " + std::to_string(id) + " " + str(k)); }
FAKE_EXPORT char* WremNostrSubscribeNew(int32_t id, const char* k) { return handOut("subnew " + std::to_string(id) + " " + str(k)); }
FAKE_EXPORT char* WremNostrSubscribeHidden(int32_t id, const char* k) { return handOut("subhid " + std::to_string(id) + " " + str(k)); }
FAKE_EXPORT char* WremNostrSubscribeHiddenNew(int32_t id, const char* k) {
  return handOut("subhidnew " + std::to_string(id) + " " + str(k));
}
FAKE_EXPORT char* WremStartListener(const char* folder) { return handOut("listen " + str(folder)); }

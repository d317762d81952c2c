// A recording fake of the core library for the engine binding's tests. It has
// every export the engine binds when it is made and those its identity and key
// operations use; each export records its arguments and answers what the test
// set for it (by default a text naming the call). Builds without some exports
// stand for older or broken cores:
//   FAKE_WREM_NO_CTOR  lacks WremTorPaused (an export bound by the constructor);
//   FAKE_WREM_NO_LAZY  lacks WremFaceSign and WremFcKeyPk (bound at first use)
//                      and WremRoomKeygen (looked up at each call).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::mutex g_mu;
std::map<char*, std::size_t> g_live;
std::map<std::string, std::string> g_answers;
std::map<std::string, std::string> g_last;
std::map<std::string, int> g_calls;
int g_frees = 0;
int g_frees_zeroed = 0;
int g_debug = -1;

char* handOut(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(p, s.c_str(), s.size() + 1);
  std::lock_guard<std::mutex> l(g_mu);
  g_live[p] = s.size();
  return p;
}

std::string str(const char* p) { return p ? std::string(p) : std::string("<null>"); }

// Records the call and answers: the set answer, or "<name> <args>". The answers
// "<null>", "<bad address>" and "<not utf8>" stand for a null pointer, a pointer
// in the low 64 KiB and bytes that are not UTF-8.
char* answer(const char* name, const std::string& args) {
  std::string a;
  bool set = false;
  {
    std::lock_guard<std::mutex> l(g_mu);
    g_last[name] = args;
    g_calls[name]++;
    auto it = g_answers.find(name);
    if (it != g_answers.end()) {
      a = it->second;
      set = true;
    }
  }
  if (!set) return handOut(std::string(name) + " " + args);
  if (a == "<null>") return nullptr;
  if (a == "<bad address>") return reinterpret_cast<char*>(static_cast<std::uintptr_t>(4096));
  if (a == "<not utf8>") return handOut("\xff\xfe key");
  return handOut(a);
}

std::string join(std::initializer_list<std::string> parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += "|";
    out += p;
  }
  return out;
}
}  // namespace

// --- Test controls ---
FAKE_EXPORT void FakeWremSetAnswer(const char* name, const char* text) {
  std::lock_guard<std::mutex> l(g_mu);
  g_answers[name] = text;
}
FAKE_EXPORT void FakeWremReset() {
  std::lock_guard<std::mutex> l(g_mu);
  g_answers.clear();
  g_last.clear();
  g_calls.clear();
  g_frees = g_frees_zeroed = 0;
  g_debug = -1;
}
// The arguments of the last call of an export, "|"-joined (a copy the test frees).
FAKE_EXPORT char* FakeWremLastArgs(const char* name) {
  std::lock_guard<std::mutex> l(g_mu);
  auto it = g_last.find(name);
  const std::string s = it == g_last.end() ? std::string("<no call>") : it->second;
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}
FAKE_EXPORT int FakeWremCalls(const char* name) {
  std::lock_guard<std::mutex> l(g_mu);
  auto it = g_calls.find(name);
  return it == g_calls.end() ? 0 : it->second;
}
FAKE_EXPORT int FakeWremFrees() {
  std::lock_guard<std::mutex> l(g_mu);
  return g_frees;
}
FAKE_EXPORT int FakeWremFreesZeroed() {
  std::lock_guard<std::mutex> l(g_mu);
  return g_frees_zeroed;
}
FAKE_EXPORT int FakeWremLive() {
  std::lock_guard<std::mutex> l(g_mu);
  return static_cast<int>(g_live.size());
}
FAKE_EXPORT int FakeWremDebug() {
  std::lock_guard<std::mutex> l(g_mu);
  return g_debug;
}

FAKE_EXPORT void WremFree(char* p) {
  if (!p) return;
  std::lock_guard<std::mutex> l(g_mu);
  auto it = g_live.find(p);
  if (it == g_live.end()) return;
  bool zero = true;
  for (std::size_t i = 0; i < it->second; ++i) zero = zero && p[i] == 0;
  g_frees++;
  if (zero) g_frees_zeroed++;
  g_live.erase(it);
  std::free(p);
}

// --- Bound by the constructor ---
FAKE_EXPORT char* WremVersion() { return answer("WremVersion", ""); }
FAKE_EXPORT char* WremGenerateIdentity() { return answer("WremGenerateIdentity", ""); }
FAKE_EXPORT char* WremRestoreIdentity(const char* e, const char* x) {
  return answer("WremRestoreIdentity", join({str(e), str(x)}));
}
FAKE_EXPORT char* WremMyId() { return answer("WremMyId", ""); }
FAKE_EXPORT char* WremMyEdPubkey() { return answer("WremMyEdPubkey", ""); }
FAKE_EXPORT char* WremMyXPubkey() { return answer("WremMyXPubkey", ""); }
FAKE_EXPORT char* WremMyEdPrivkey() { return answer("WremMyEdPrivkey", ""); }
FAKE_EXPORT char* WremMyXPrivkey() { return answer("WremMyXPrivkey", ""); }
FAKE_EXPORT char* WremEncryptFor(int32_t i, const char* k, const char* t) {
  return answer("WremEncryptFor", join({std::to_string(i), str(k), str(t)}));
}
FAKE_EXPORT char* WremDecryptFrom(int32_t i, const char* k, const char* t) {
  return answer("WremDecryptFrom", join({std::to_string(i), str(k), str(t)}));
}
FAKE_EXPORT char* WremStartListener(const char* f) { return answer("WremStartListener", str(f)); }
FAKE_EXPORT char* WremDrainInbox() { return answer("WremDrainInbox", ""); }
FAKE_EXPORT char* WremGetStatus() { return answer("WremGetStatus", ""); }
FAKE_EXPORT char* WremNostrKick() { return answer("WremNostrKick", ""); }
FAKE_EXPORT char* WremMemStats() { return answer("WremMemStats", ""); }
FAKE_EXPORT char* WremNostrInit(const char* l) { return answer("WremNostrInit", str(l)); }
FAKE_EXPORT char* WremNostrSubscribe(int32_t i, const char* k) {
  return answer("WremNostrSubscribe", join({std::to_string(i), str(k)}));
}
FAKE_EXPORT char* WremNostrPoll() { return answer("WremNostrPoll", ""); }
FAKE_EXPORT char* WremFirstContactPk(int32_t i, int32_t c) {
  return answer("WremFirstContactPk", join({std::to_string(i), std::to_string(c)}));
}
FAKE_EXPORT char* WremTransportState() { return answer("WremTransportState", ""); }
#ifndef FAKE_WREM_NO_CTOR
FAKE_EXPORT int32_t WremTorPaused() { return 0; }
#endif
FAKE_EXPORT char* WremRestartTor() { return answer("WremRestartTor", ""); }
FAKE_EXPORT char* WremSetTransportMode(const char* m) { return answer("WremSetTransportMode", str(m)); }
FAKE_EXPORT char* WremIdFromEdPub(const char* k) { return answer("WremIdFromEdPub", str(k)); }
FAKE_EXPORT char* WremDecryptBackup(const char* a, const char* b) {
  return answer("WremDecryptBackup", join({str(a), str(b)}));
}
FAKE_EXPORT void WremSetDebug(int32_t on) {
  std::lock_guard<std::mutex> l(g_mu);
  g_debug = on;
}

// --- Bound at first use ---
#ifndef FAKE_WREM_NO_LAZY
FAKE_EXPORT char* WremFaceSign(const char* h) { return answer("WremFaceSign", str(h)); }
FAKE_EXPORT char* WremFcKeyPk(const char* h) { return answer("WremFcKeyPk", str(h)); }
#endif
FAKE_EXPORT char* WremOnionOfKey(const char* h) { return answer("WremOnionOfKey", str(h)); }
FAKE_EXPORT char* WremHelloSealPk(int32_t i, const char* h) {
  return answer("WremHelloSealPk", join({std::to_string(i), str(h)}));
}
FAKE_EXPORT char* WremIdentityPut(int32_t i, const char* h) {
  return answer("WremIdentityPut", join({std::to_string(i), str(h)}));
}
FAKE_EXPORT char* WremQuietIdentity() { return answer("WremQuietIdentity", ""); }
FAKE_EXPORT char* WremQuietDescribe(const char* e, const char* x, const char* o) {
  return answer("WremQuietDescribe", join({str(e), str(x), str(o)}));
}
FAKE_EXPORT char* WremQuietFirstContactPk(const char* x, int32_t n) {
  return answer("WremQuietFirstContactPk", join({str(x), std::to_string(n)}));
}
FAKE_EXPORT char* WremDecoyLaneNew() { return answer("WremDecoyLaneNew", ""); }
FAKE_EXPORT char* WremVaultKeys() { return answer("WremVaultKeys", ""); }
FAKE_EXPORT char* WremVaultSeal(const char* p, const char* t) { return answer("WremVaultSeal", join({str(p), str(t)})); }
FAKE_EXPORT char* WremVaultOpenMany(const char* p, const char* l) {
  return answer("WremVaultOpenMany", join({str(p), str(l)}));
}

// --- Looked up at each call ---
#ifndef FAKE_WREM_NO_LAZY
FAKE_EXPORT char* WremRoomKeygen() { return answer("WremRoomKeygen", ""); }
#endif
FAKE_EXPORT char* WremRoomFcPk(const char* h) { return answer("WremRoomFcPk", str(h)); }

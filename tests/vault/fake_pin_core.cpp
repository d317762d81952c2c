// A stand-in core for the PIN engine binding's tests: it answers begins with
// numbered handles, records the drops, the signed answers and the decoy calls,
// and finishes with whatever answer the test set.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::mutex mu;
int handles = 0;
std::string answer = R"({"k":0,"i":-1})";
std::string drops;
std::string lastSigned;
std::string decoy;
char* out(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}
}  // namespace

FAKE_EXPORT void WremFree(char* p) { std::free(p); }
FAKE_EXPORT void FakePinSetAnswer(const char* a) {
  std::lock_guard<std::mutex> l(mu);
  answer = a;
}
FAKE_EXPORT char* FakePinDrops() {
  std::lock_guard<std::mutex> l(mu);
  return out(drops);
}
FAKE_EXPORT char* FakePinLastSigned() {
  std::lock_guard<std::mutex> l(mu);
  return out(lastSigned);
}
FAKE_EXPORT char* FakePinDecoy() {
  std::lock_guard<std::mutex> l(mu);
  return out(decoy);
}
FAKE_EXPORT char* WremPinBegin(const char* pin, const char*, const char*) {
  std::lock_guard<std::mutex> l(mu);
  if (std::strcmp(pin, "failbegin") == 0) return out("error: bad pin");
  return out("{\"h\":\"h" + std::to_string(++handles) + "\",\"x\":\"" + std::string(64, 'c') + "\"}");
}
FAKE_EXPORT char* WremPinFinish(const char*, const char* signedAnswer, const char*, const char*, const char*) {
  std::lock_guard<std::mutex> l(mu);
  lastSigned = signedAnswer;
  return out(answer);
}
FAKE_EXPORT char* WremPinSetupFinish(const char*, const char* signedAnswer, const char*, const char*, int, int,
                                     const char*, const char*) {
  std::lock_guard<std::mutex> l(mu);
  lastSigned = signedAnswer;
  return out(answer);
}
FAKE_EXPORT char* WremPinRewrapFinish(const char*, const char*, const char*, const char*, const char*, const char*,
                                      int) {
  std::lock_guard<std::mutex> l(mu);
  return out(answer);
}
FAKE_EXPORT void WremPinDrop(const char* h) {
  std::lock_guard<std::mutex> l(mu);
  drops += std::string(h) + ";";
}
FAKE_EXPORT char* WremPinClear(const char* t, int) { return out(t); }
FAKE_EXPORT char* WremPinUpgrade(const char*) { return out("error: bad table"); }
FAKE_EXPORT char* WremPinNewTable(int) { return out("{\"v\":2}"); }
FAKE_EXPORT char* WremPinCalibrate() { return out("{\"n\":9,\"ms\":1}"); }
FAKE_EXPORT int WremPinFits(const char* pin) { return std::strcmp(pin, "nofit") == 0 ? 0 : 1; }
FAKE_EXPORT char* WremSetDecoy(int on) {
  std::lock_guard<std::mutex> l(mu);
  decoy += on ? "1" : "0";
  return out("ok");
}

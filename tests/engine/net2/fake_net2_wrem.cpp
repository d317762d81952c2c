// The recording fake core with the exports of the network services besides the
// ones the engine binds when it is made: web requests, the registry, files,
// pair codes, push sealing, the crash file and the bridge calls. An export
// answers what the test set for it, else "<name> <args>"; the answer "<hang>"
// holds the call until FakeNet2Release. FAKE_NET2_BARE stands for an older
// core without push sealing, the crash file and the bridge exports.
#include "tests/support/fake_wrem.cpp"

#include <condition_variable>

namespace {
std::mutex g_hang_mu;
std::condition_variable g_hang_cv;
bool g_released = false;

char* net(const char* name, const std::string& args) {
  bool hang = false;
  {
    std::lock_guard<std::mutex> l(g_mu);
    auto it = g_answers.find(name);
    hang = it != g_answers.end() && it->second == "<hang>";
  }
  if (hang) {
    {
      std::lock_guard<std::mutex> l(g_mu);
      g_last[name] = args;
      g_calls[name]++;
    }
    std::unique_lock<std::mutex> l(g_hang_mu);
    g_hang_cv.wait(l, [] { return g_released; });
    return handOut("late " + std::string(name));
  }
  return answer(name, args);
}
}  // namespace

FAKE_EXPORT void FakeNet2Hold() {
  std::lock_guard<std::mutex> l(g_hang_mu);
  g_released = false;
}
FAKE_EXPORT void FakeNet2Release() {
  std::lock_guard<std::mutex> l(g_hang_mu);
  g_released = true;
  g_hang_cv.notify_all();
}

#define NET1(N) \
  FAKE_EXPORT char* N(const char* a) { return net(#N, str(a)); }
#define NET2(N) \
  FAKE_EXPORT char* N(const char* a, const char* b) { return net(#N, join({str(a), str(b)})); }
#define NET3(N) \
  FAKE_EXPORT char* N(const char* a, const char* b, const char* c) { return net(#N, join({str(a), str(b), str(c)})); }
#define NET0(N) \
  FAKE_EXPORT char* N() { return net(#N, ""); }

NET1(WremOwnHandleGetJSON)
NET3(WremHandleClaim)
NET1(WremHandleRelease)
NET1(WremHandleCheck)
NET1(WremDecoyHandleCheck)
NET3(WremHandleListing)
NET1(WremFileSend)
NET1(WremFileValues)
NET1(WremFileDrop)
NET1(WremFileFetch)
NET3(WremFileGot)
NET1(WremFileProgress)
NET1(WremFileCancel)
NET1(WremTorGetJSON)
NET1(WremDecoyTorGetJSON)
NET2(WremTorPost)
NET2(WremSearchPost)
NET2(WremDecoyTorPost)
NET1(WremTorGetStrict)
NET2(WremGifPost)
NET1(WremGifGet)
NET2(WremGifGetFile)
NET1(WremPairShare)
NET2(WremPairJoin)
NET1(WremDecoyPairLook)
FAKE_EXPORT char* WremPairStep(std::int64_t h) { return net("WremPairStep", std::to_string(h)); }
FAKE_EXPORT char* WremPairCancel(std::int64_t h) { return net("WremPairCancel", std::to_string(h)); }
FAKE_EXPORT char* WremPairSeed(std::int32_t i, const char* p, const char* s) {
  return net("WremPairSeed", join({std::to_string(i), str(p), str(s)}));
}
FAKE_EXPORT char* WremDevicePairsOn(std::int32_t on) { return net("WremDevicePairsOn", std::to_string(on)); }

#ifndef FAKE_NET2_BARE
NET2(WremPushSeal)
NET1(WremTraceCrash)
NET2(WremSetBridgeMode)
NET2(WremRestoreBridgeMode)
NET0(WremBridgeLineChecks)
NET1(WremBuiltinBridges)
NET0(WremAutoMemory)
NET0(WremBridgeCache)
NET1(WremSetAutoMemory)
NET1(WremSetBridgeCache)
NET0(WremBridgeStatus)
NET0(WremBridgeRetry)
#endif

#pragma once
// The fake core of the network services' tests, made the process's core for
// each test, with a watch on every argument copy the engine makes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "engine/ffi_paths.h"
#include "engine/wrem_engine.h"
#include "native/testkit/native_kit.h"
#include "runtime/loop.h"
#include "runtime/native_text.h"
#include "runtime/worker.h"

namespace velmo::engine::net2test {

using namespace std::chrono_literals;

// A recording fake core of the tests' library folder: canned answers, the
// last arguments and the call counts of its exports.
struct FakeWremLib : testkit::NativeLibrary {
  explicit FakeWremLib(const char* file) : testkit::NativeLibrary(testkit::testLibDir() + "/" + file) {}
  void answer(const char* name, const char* text) const {
    fn<void(const char*, const char*)>("FakeWremSetAnswer")(name, text);
  }
  std::string lastArgs(const char* name) const {
    char* p = fn<char*(const char*)>("FakeWremLastArgs")(name);
    std::string s(p);
    std::free(p);
    return s;
  }
  int calls(const char* name) const { return fn<int(const char*)>("FakeWremCalls")(name); }
  int live() const { return fn<int()>("FakeWremLive")(); }
};

// The network services' fake, whose calls can be held and released.
struct FakeNet2 : FakeWremLib {
  explicit FakeNet2(const char* file = "fake_net2_wrem.so") : FakeWremLib(file) {}
  void reset() const {
    fn<void()>("FakeWremReset")();
    fn<void()>("FakeNet2Hold")();
  }
  void release() const { fn<void()>("FakeNet2Release")(); }
};

// Every argument copy: how many were released, and how many of them zeroed.
struct CopyWatch {
  static std::mutex& mu() {
    static std::mutex m;
    return m;
  }
  static std::map<char*, std::size_t>& live() {
    static std::map<char*, std::size_t> m;
    return m;
  }
  static std::vector<std::pair<std::string, bool>>& released() {
    static std::vector<std::pair<std::string, bool>> v;
    return v;
  }
  static char* alloc(std::size_t n) {
    char* p = static_cast<char*>(std::malloc(n));
    std::lock_guard<std::mutex> l(mu());
    live()[p] = n - 1;
    return p;
  }
  // Remembers the text the copy held when it was made (the fake reads it
  // before release), and whether it was zero at release.
  static void release(char* p) {
    std::lock_guard<std::mutex> l(mu());
    auto it = live().find(p);
    std::size_t n = it == live().end() ? 0 : it->second;
    bool zero = true;
    for (std::size_t i = 0; i < n; ++i) zero = zero && p[i] == 0;
    released().push_back({std::string(p, zero ? 0 : n), zero});
    live().erase(p);
    std::free(p);
  }
  static std::vector<std::pair<std::string, bool>> take() {
    std::lock_guard<std::mutex> l(mu());
    auto v = released();
    released().clear();
    return v;
  }
};

class Net2Core : public ::testing::Test {
 protected:
  void SetUp() override {
    core_.reset();
    setWremLibraryForTesting(core_.handle());
    setArgAllocatorForTesting({CopyWatch::alloc, CopyWatch::release});
    CopyWatch::take();
  }
  void TearDown() override {
    core_.release();
    ASSERT_TRUE(rt::waitWorkersIdle(10s));
    rt::drainPosted();
    setArgAllocatorForTesting({});
    forgetEngineForTesting();
    setWremLibraryForTesting(nullptr);
  }
  template <class T>
  auto run(rt::Task<T> t) {
    return rt::waitFor(t, 10s);
  }
  FakeNet2 core_;
};

}  // namespace velmo::engine::net2test

#pragma once
// The test side of the fake core library (tests/support/fake_core.cpp).
#include <dlfcn.h>

#include <string>

#include "native/testkit/native_kit.h"

namespace velmo::testing {

struct FakeCore : testkit::NativeLibrary {
  explicit FakeCore(const char* file = "fake_core.so")
      : testkit::NativeLibrary(testkit::testLibDir() + "/" + file, RTLD_NOW | RTLD_GLOBAL) {}
  char* text(const char* s) const { return fn<char*(const char*)>("FakeText")(s); }
  int frees() const { return fn<int()>("FakeFrees")(); }
  int freesZeroed() const { return fn<int()>("FakeFreesZeroed")(); }
  int unknownFrees() const { return fn<int()>("FakeUnknownFrees")(); }
  int live() const { return fn<int()>("FakeLive")(); }
  void reset() const { fn<void()>("FakeReset")(); }
  void openGate() const { fn<void()>("FakeOpenGate")(); }
};

}  // namespace velmo::testing

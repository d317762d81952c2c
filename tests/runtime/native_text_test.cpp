// The hand-over of native texts against a fake core that records every release.
#include "runtime/native_text.h"

#include <gtest/gtest.h>

#include <thread>

#include "runtime/utf8.h"
#include "tests/support/fake_core.h"

using namespace velmo;

class NativeText : public ::testing::Test {
 protected:
  void SetUp() override {
    core_.reset();
    setWremLibraryForTesting(core_.handle());
  }
  void TearDown() override { setWremLibraryForTesting(nullptr); }
  velmo::testing::FakeCore core_;
};

TEST_F(NativeText, TakesEachTextOnceAndReleasesItThroughTheLibrary) {
  EXPECT_EQ(engineTake(core_.text("hello ✓")), "hello ✓");
  EXPECT_EQ(engineTake(core_.text("")), "");
  EXPECT_EQ(core_.frees(), 2);
  EXPECT_EQ(core_.freesZeroed(), 1);  // the empty text is trivially zero; plain texts are not zeroed
  EXPECT_EQ(core_.live(), 0);
  EXPECT_EQ(core_.unknownFrees(), 0);
}

TEST_F(NativeText, NullIsTheEmptyTextAndLowAddressesAreRefusedUntouched) {
  EXPECT_EQ(engineTake(nullptr), "");
  EXPECT_TRUE(engineTakeSecret(nullptr).empty());
  EXPECT_FALSE(engineTakeSecretKey(nullptr).has_value());
  const char* low = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(4096));
  try {
    engineTake(low);
    FAIL();
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(), "engine string at a bad address");
  }
  EXPECT_THROW(engineTakeSecret(low), StateError);
  EXPECT_THROW(engineTakeSecretKey(reinterpret_cast<const char*>(static_cast<std::uintptr_t>(65535))), StateError);
  EXPECT_EQ(core_.frees(), 0);
}

TEST_F(NativeText, SecretsAreZeroBeforeReleaseOnEveryPath) {
  auto s = engineTakeSecret(core_.text("private key text"));
  EXPECT_EQ(s.view(), "private key text");
  EXPECT_THROW(engineTakeSecret(core_.text("bad \xC3\x28 utf8")), rt::Utf8Error);
  EXPECT_THROW(engineTake(core_.text("\xED\xA0\x80")), rt::Utf8Error);  // a surrogate
  EXPECT_EQ(core_.frees(), 3);
  EXPECT_EQ(core_.freesZeroed(), 2);  // the two secrets; the plain failure is released unzeroed
  EXPECT_EQ(core_.live(), 0);
}

TEST_F(NativeText, SecretKeysAreExactly64LowerCaseHexDigits) {
  const std::string lower(64, 'a');
  struct Case {
    std::string text;
    bool key;
  } cases[] = {
      {"00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff", true},
      {std::string(64, 'A'), false},
      {std::string(62, 'a'), false},
      {std::string(66, 'a'), false},
      {lower.substr(0, 63) + "g", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto k = engineTakeSecretKey(core_.text(c.text.c_str()));
    EXPECT_EQ(k.has_value(), c.key) << c.text;
    if (k) {
      EXPECT_EQ(k->size(), 32u);
      EXPECT_EQ((*k)[1], 0x11);
      EXPECT_EQ((*k)[31], 0xff);
    }
  }
  const int n = static_cast<int>(std::size(cases));
  EXPECT_EQ(core_.frees(), n);
  EXPECT_EQ(core_.freesZeroed(), n);
}

TEST_F(NativeText, NativeTakeSecretUsesTheGivenRelease) {
  int released = 0;
  bool zeroAtRelease = false;
  char* p = core_.text("translation");
  const std::size_t n = 11;
  auto out = nativeTakeSecret(p, [&](char* q) {
    released++;
    zeroAtRelease = true;
    for (std::size_t i = 0; i < n; ++i) zeroAtRelease = zeroAtRelease && q[i] == 0;
    core_.fn<void(char*)>("WremFree")(q);
  });
  EXPECT_EQ(out.view(), "translation");
  EXPECT_EQ(released, 1);
  EXPECT_TRUE(zeroAtRelease);
  EXPECT_TRUE(nativeTakeSecret(nullptr, [&](char*) { released++; }).empty());
  EXPECT_EQ(released, 1);
}

TEST_F(NativeText, SecretArgumentsAreZeroedAndFreed) {
  char* a = secretArg("1234 pin");
  EXPECT_STREQ(a, "1234 pin");
  zeroNative(a);
  EXPECT_EQ(a[0], 0);
  EXPECT_EQ(a[7], 0);
  freeSecret(a);
  freeSecret(nullptr);
  zeroNative(nullptr);
}

TEST_F(NativeText, EachThreadFindsTheReleaseFunction) {
  std::string a, b;
  std::thread t([&] { a = engineTake(core_.text("from a worker")); });
  t.join();
  b = engineTake(core_.text("from the loop"));
  EXPECT_EQ(a, "from a worker");
  EXPECT_EQ(b, "from the loop");
  EXPECT_EQ(core_.frees(), 2);
}

TEST(NativeTextFallback, WithoutWremFreeTheCLibraryFreeReleases) {
  velmo::testing::FakeCore noFree("fake_core_nofree.so");
  setWremLibraryForTesting(noFree.handle());
  EXPECT_EQ(lookupEngineFree([&] { return noFree.handle(); }) != nullptr, true);
  EXPECT_EQ(engineTake(noFree.text("freed by free")), "freed by free");  // ASan checks the release
  setWremLibraryForTesting(nullptr);
}

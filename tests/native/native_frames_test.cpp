// The frames of our native libraries: version and release exports, the Signal
// library's framing convention and its build report.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "native/signal/vs_build.h"
#include "native/signal/vs_frame.h"
#include "native/testkit/native_kit.h"

using namespace velmo;
using testkit::NativeLibrary;

namespace {
// Whether the memory at p has gone back to the allocator. The sanitizer poisons
// what is freed (and keeps it in quarantine), so a release export that does not
// free, or frees only part of a buffer, shows here; without the sanitizer the
// check cannot be made and the tests that need it are skipped.
#if defined(__SANITIZE_ADDRESS__)
bool released(const void* p) { return __asan_address_is_poisoned(p) != 0; }
constexpr bool kCanSeeReleases = true;
#else
bool released(const void*) { return false; }
constexpr bool kCanSeeReleases = false;
#endif
}  // namespace

TEST(Wrem, VersionAndReleaseFollowTheTextConvention) {
  if (!kCanSeeReleases) GTEST_SKIP() << "needs the address sanitizer to see releases";
  NativeLibrary lib(testkit::libDir() + "/libwrem.so");
  auto* version = lib.fn<char*()>("WremVersion");
  auto* wremFree = lib.fn<void(char*)>("WremFree");
  char* text = version();
  ASSERT_NE(text, nullptr);
  EXPECT_GT(std::strlen(text), 0u);
  EXPECT_FALSE(released(text));
  wremFree(text);
  EXPECT_TRUE(released(text));
  wremFree(nullptr);
  lib.fn<void(std::int32_t)>("WremSetDebug")(1);
  lib.fn<void(std::int32_t)>("WremSetDebug")(0);
}

TEST(Translate, ReleasesItsTexts) {
  if (!kCanSeeReleases) GTEST_SKIP() << "needs the address sanitizer to see releases";
  NativeLibrary lib(testkit::libDir() + "/libvelmo_translate.so");
  auto* kt_free = lib.fn<void(char*)>("kt_free");
  kt_free(nullptr);
  // The engine's texts come from malloc; the release takes one back whole.
  char* text = static_cast<char*>(std::malloc(8));
  std::memcpy(text, "engine!", 8);
  kt_free(text);
  EXPECT_TRUE(released(text));
  EXPECT_TRUE(released(text + 7));
}

TEST(Signal, AbiVersionAndBuildReport) {
  NativeLibrary lib(testkit::libDir() + "/libvelmo_signal.so");
  EXPECT_EQ(lib.fn<std::uint32_t()>("vs_abi_version")(), 4u);
  int status = -1;
  auto fields = testkit::vsCall(lib, "vs_build_info", {}, &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(fields.size(), 2u);
  const std::regex pinned(R"(git\+https://[^?#]+\?[a-z]+=[^#]+#[0-9a-f]{40})");
  const std::string protocol(fields[0].begin(), fields[0].end());
  const std::string spqr(fields[1].begin(), fields[1].end());
  EXPECT_TRUE(std::regex_match(protocol, pinned)) << protocol;
  EXPECT_TRUE(std::regex_match(spqr, pinned)) << spqr;
  EXPECT_EQ(protocol, VELMO_SIGNAL_SOURCE_PROTOCOL);
  EXPECT_EQ(spqr, VELMO_SIGNAL_SOURCE_SPQR);
  lib.fn<void(std::uint8_t*, std::size_t)>("vs_free")(nullptr, 0);
}

TEST(Signal, TheReleaseTakesBackWhatAnOperationAnswered) {
  if (!kCanSeeReleases) GTEST_SKIP() << "needs the address sanitizer to see releases";
  NativeLibrary lib(testkit::libDir() + "/libvelmo_signal.so");
  using Op = std::int32_t(const std::uint8_t*, std::size_t, std::uint8_t**, std::size_t*);
  std::uint8_t* out = nullptr;
  std::size_t len = 0;
  ASSERT_EQ(lib.fn<Op>("vs_build_info")(nullptr, 0, &out, &len), 0);
  ASSERT_NE(out, nullptr);
  ASSERT_GT(len, 0u);
  EXPECT_FALSE(released(out));
  lib.fn<void(std::uint8_t*, std::size_t)>("vs_free")(out, len);
  EXPECT_TRUE(released(out));
  EXPECT_TRUE(released(out + len - 1));
}

TEST(SignalFrame, AbsentAndEmptyFieldsFrameAlikeAndBadFramesAreRefused) {
  vs::Fields fields{{}, {1, 2, 3}, vs::fieldU32(4294967295u)};
  auto bytes = vs::frame(fields);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 0, 0, 0, 3, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 255, 255, 255, 255}));
  EXPECT_EQ(vs::unframe(bytes.data(), bytes.size()), fields);
  EXPECT_TRUE(vs::unframe(nullptr, 0).empty());
  const std::vector<std::uint8_t> cut1{3, 0, 0};           // ends inside a length
  const std::vector<std::uint8_t> cut2{3, 0, 0, 0, 1, 2};  // last field too short
  for (const auto& b : {cut1, cut2}) {
    try {
      vs::unframe(b.data(), b.size());
      FAIL();
    } catch (const vs::Failure& f) {
      EXPECT_EQ(f.status, vs::kBadFrame);
    }
  }
  EXPECT_EQ(vs::u64(vs::fieldU64(0)), 0u);
  EXPECT_THROW(vs::u32(vs::Field{1, 2}), vs::Failure);
}

TEST(SignalFrame, ServeTurnsFailuresIntoStatusesAndNoFieldsIntoANullResult) {
  std::uint8_t* out = reinterpret_cast<std::uint8_t*>(1);
  std::size_t len = 99;
  const std::vector<std::uint8_t> bad{9, 0, 0, 0};
  EXPECT_EQ(vs::serve(bad.data(), bad.size(), &out, &len, [](const vs::Fields&) { return vs::Fields{}; }),
            vs::kBadFrame);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(vs::serve(nullptr, 0, &out, &len, [](const vs::Fields&) -> vs::Fields { throw vs::Failure(9); }), 9);
  EXPECT_EQ(vs::serve(nullptr, 0, &out, &len, [](const vs::Fields&) { return vs::Fields{}; }), 0);
  EXPECT_EQ(out, nullptr);
}

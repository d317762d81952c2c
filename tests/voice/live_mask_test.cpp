// Live masking over a growing take: the same bytes as the file job, the
// whole-file fallback on a changed take, the wait for a late file and the give
// up after 25 ticks, the cap, cancel and finish before the port.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "runtime/files.h"
#include "runtime/loop.h"
#include "tests/native/wrem_voice/voice_tools.h"
#include "voice/live_mask.h"

namespace velmo::voice {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes wavHead(std::uint32_t dataSize) {
  Bytes w;
  auto p32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) w.push_back(std::uint8_t(v >> (8 * i)));
  };
  auto p16 = [&](unsigned v) {
    w.push_back(std::uint8_t(v));
    w.push_back(std::uint8_t(v >> 8));
  };
  w.insert(w.end(), {'R', 'I', 'F', 'F'});
  p32(36 + dataSize);
  w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  p32(16);
  p16(1);
  p16(1);
  p32(16000);
  p32(32000);
  p16(2);
  p16(16);
  w.insert(w.end(), {'d', 'a', 't', 'a'});
  p32(dataSize);
  return w;
}

Bytes samples(std::size_t from, std::size_t count) {
  Bytes b;
  for (std::size_t i = from; i < from + count; ++i) {
    const double t = double(i) / 16000;
    const auto v = std::int16_t(5000 * std::sin(2 * std::numbers::pi * 210 * t) + 2500 * std::sin(2 * std::numbers::pi * 630 * t));
    b.push_back(std::uint8_t(std::uint16_t(v)));
    b.push_back(std::uint8_t(std::uint16_t(v) >> 8));
  }
  return b;
}

class LiveMaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testkit::voiceScratch("live");
    take = dir + "/vn_1.wav";
  }
  void TearDown() override { testkit::runTool("rm -rf '" + dir + "'"); }
  void append(const Bytes& b) {
    auto f = rt::file(take)->open(rt::FileMode::append);
    f->write(b);
    f->close();
  }
  // The recorder's stop: the header's sizes completed.
  void completeHeader(std::uint32_t dataSize) {
    auto f = rt::file(take)->open(rt::FileMode::append);
    const Bytes h = wavHead(dataSize);
    f->setPosition(0);
    f->write(h);
    f->close();
  }
  // Grows the take by pieces (an odd count now and then), waiting for the
  // worker to mask each one.
  void grow(const std::shared_ptr<LiveMask>& live, std::size_t total, std::size_t piece) {
    std::int64_t masked = 0;
    auto sub = live->progress().listen([&](const std::int64_t& n) { masked = n; });
    Bytes all = samples(0, total);
    std::size_t at = 0;
    while (at < all.size()) {
      const std::size_t n = std::min(piece * 2 + (at % 3 == 0 ? 1 : 0), all.size() - at);
      append(Bytes(all.begin() + std::ptrdiff_t(at), all.begin() + std::ptrdiff_t(at + n)));
      at += n;
      const std::int64_t want = std::int64_t(at / 2) - 2048;  // the vocoder's delay stays behind
      rt::pumpUntil([&] { return masked >= want; }, std::chrono::seconds(10));
    }
  }
  std::optional<std::string> finish(const std::shared_ptr<LiveMask>& live) {
    return rt::waitFor(live->finish(), std::chrono::seconds(60));
  }
  std::string dir, take;
};

TEST_F(LiveMaskTest, AGrowingTakeGivesTheFileJobsBytes) {
  rt::file(take)->writeAsBytes(wavHead(0));
  auto live = LiveMask::start(take, 16000, 5, 10);
  ASSERT_TRUE(live);
  grow(live, 16000 * 5, 7000);
  completeHeader(16000 * 5 * 2);
  const auto path = finish(live);
  ASSERT_EQ(path, maskPathOf(take));
  ASSERT_TRUE(_maskFile(take, dir + "/whole.wav", _drawOf(5)));
  EXPECT_EQ(rt::file(*path)->readAsBytes(), rt::file(dir + "/whole.wav")->readAsBytes());
  EXPECT_FALSE(testkit::fileExists(_prePath(*path)));
  rt::waitFor(live->ended());
  EXPECT_FALSE(rt::waitFor(live->finish()));  // after the end: nothing
}

TEST_F(LiveMaskTest, ChangedSamplesFallBackToTheWholeFile) {
  rt::file(take)->writeAsBytes(wavHead(0));
  auto live = LiveMask::start(take, 16000, 9, 10);
  ASSERT_TRUE(live);
  grow(live, 16000 * 2, 8000);
  // A sample already read changes.
  auto f = rt::file(take)->open(rt::FileMode::append);
  f->setPosition(100);
  f->write(Bytes{0x12, 0x34});
  f->close();
  completeHeader(16000 * 2 * 2);
  const auto path = finish(live);
  ASSERT_EQ(path, maskPathOf(take));
  ASSERT_TRUE(_maskFile(take, dir + "/whole.wav", _drawOf(9)));
  EXPECT_EQ(rt::file(*path)->readAsBytes(), rt::file(dir + "/whole.wav")->readAsBytes());
}

TEST_F(LiveMaskTest, ALateFileIsAwaitedAndAMissingOneGivenUp) {
  auto late = LiveMask::start(take, 16000, 3, 20);
  ASSERT_TRUE(late);
  rt::pumpFor(std::chrono::milliseconds(200));  // about ten ticks without a file
  rt::file(take)->writeAsBytes(wavHead(0));
  grow(late, 16000, 8000);
  completeHeader(32000);
  EXPECT_EQ(finish(late), maskPathOf(take));

  auto missing = LiveMask::start(dir + "/never.wav", 16000, 3, 5);
  ASSERT_TRUE(missing);
  ASSERT_NO_THROW(rt::waitFor(missing->ended(), std::chrono::seconds(10)));
  EXPECT_FALSE(finish(missing));
  EXPECT_FALSE(testkit::fileExists(dir + "/never_m.wav"));
}

TEST_F(LiveMaskTest, TheCapEndsTheWorker) {
  rt::file(take)->writeAsBytes(wavHead(0));
  append(samples(0, 16000));
  auto live = LiveMask::start(take, 16000, 3, 10, 150);
  ASSERT_TRUE(live);
  ASSERT_NO_THROW(rt::waitFor(live->ended(), std::chrono::seconds(10)));
  EXPECT_FALSE(finish(live));
  EXPECT_FALSE(testkit::fileExists(maskPathOf(take)));
  EXPECT_FALSE(testkit::fileExists(_prePath(maskPathOf(take))));
}

TEST_F(LiveMaskTest, CancelLeavesNothingAndAFinishAfterItGivesNothing) {
  rt::file(take)->writeAsBytes(wavHead(0));
  auto live = LiveMask::start(take, 16000, 3, 10);
  ASSERT_TRUE(live);
  grow(live, 16000 * 2, 8000);
  ASSERT_TRUE(testkit::fileExists(_prePath(maskPathOf(take))));
  live->cancel();
  auto after = live->finish();
  EXPECT_TRUE(after.done());
  EXPECT_FALSE(rt::waitFor(after));
  ASSERT_NO_THROW(rt::waitFor(live->ended(), std::chrono::seconds(10)));
  EXPECT_FALSE(testkit::fileExists(maskPathOf(take)));
  EXPECT_FALSE(testkit::fileExists(_prePath(maskPathOf(take))));
  EXPECT_TRUE(testkit::fileExists(take));  // the recording itself is never touched

  // A cancel before the port arrives still reaches the worker.
  auto early = LiveMask::start(take, 16000, 3, 10);
  early->cancel();
  ASSERT_NO_THROW(rt::waitFor(early->ended(), std::chrono::seconds(10)));
  EXPECT_FALSE(testkit::fileExists(maskPathOf(take)));
}

TEST_F(LiveMaskTest, AFinishBeforeThePortIsSentWhenItArrives) {
  Bytes whole = wavHead(32000);
  const Bytes s = samples(0, 16000);
  whole.insert(whole.end(), s.begin(), s.end());
  rt::file(take)->writeAsBytes(whole);
  auto live = LiveMask::start(take, 16000, 4, 1000);
  const auto path = finish(live);
  ASSERT_EQ(path, maskPathOf(take));
  ASSERT_TRUE(_maskFile(take, dir + "/whole.wav", _drawOf(4)));
  EXPECT_EQ(rt::file(*path)->readAsBytes(), rt::file(dir + "/whole.wav")->readAsBytes());
}

TEST(LiveHash, FnvOverWords) {
  const std::uint8_t b[] = {0x01, 0x00, 0xFF, 0xFF, 0x7F};
  std::uint32_t h = kFnvBasis;
  h = (h ^ 0x0001u) * kFnvPrime;
  h = (h ^ 0xFFFFu) * kFnvPrime;
  EXPECT_EQ(foldHash(kFnvBasis, b, 5), h);
  EXPECT_EQ(foldHash(kFnvBasis, b, 0), kFnvBasis);
}

}  // namespace
}  // namespace velmo::voice

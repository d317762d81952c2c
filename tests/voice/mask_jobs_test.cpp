// Voice changer file jobs: the PCM layout reader, the job's messages and
// outcome, cancel before the port, refused inputs leaving nothing, stereo and
// empty takes.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "runtime/files.h"
#include "runtime/loop.h"
#include "tests/native/wrem_voice/voice_tools.h"
#include "voice/mask_jobs.h"

namespace velmo::voice {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes header(unsigned format, unsigned channels, std::uint32_t rate, unsigned bits, std::uint32_t dataSize) {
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
  p16(format);
  p16(channels);
  p32(rate);
  p32(rate * channels * bits / 8);
  p16(channels * bits / 8);
  p16(bits);
  w.insert(w.end(), {'d', 'a', 't', 'a'});
  p32(dataSize);
  return w;
}

// A take of speech-like frames: each channel gets the same tone mix.
Bytes take(double seconds, unsigned channels = 1, std::uint32_t rate = 16000, bool sizeKnown = true) {
  const auto frames = std::size_t(seconds * rate);
  Bytes w = header(1, channels, rate, 16, sizeKnown ? std::uint32_t(frames * channels * 2) : 0);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = double(i) / rate;
    const auto v = std::int16_t(6000 * std::sin(2 * std::numbers::pi * 180 * t) + 3000 * std::sin(2 * std::numbers::pi * 540 * t));
    for (unsigned c = 0; c < channels; ++c) {
      w.push_back(std::uint8_t(std::uint16_t(v)));
      w.push_back(std::uint8_t(std::uint16_t(v) >> 8));
    }
  }
  return w;
}

TEST(PcmLayout, WhatTheMaskingTakes) {
  struct Case {
    const char* what;
    Bytes head;
    std::int64_t length;
    std::optional<PcmLayout> layout;
  };
  const std::vector<Case> cases = {
      {"mono 16-bit", header(1, 1, 16000, 16, 32000), 44 + 32000, PcmLayout{44, 32000, 1, 16000}},
      {"the extensible tag", header(0xFFFE, 2, 48000, 16, 4000), 44 + 4000, PcmLayout{44, 4000, 2, 48000}},
      {"a data size of 0: to the end", header(1, 1, 16000, 16, 0), 44 + 1000, PcmLayout{44, 1000, 1, 16000}},
      {"past the end: to the end", header(1, 1, 16000, 16, 90000), 44 + 1000, PcmLayout{44, 1000, 1, 16000}},
      {"an odd byte is cut", header(1, 1, 16000, 16, 1001), 44 + 1001, PcmLayout{44, 1000, 1, 16000}},
      {"stereo cut to whole frames", header(1, 2, 16000, 16, 1002), 44 + 1002, PcmLayout{44, 1000, 2, 16000}},
      {"8,000 Hz is the lowest", header(1, 1, 8000, 16, 100), 144, PcmLayout{44, 100, 1, 8000}},
      {"7,999 Hz", header(1, 1, 7999, 16, 100), 144, std::nullopt},
      {"8-bit", header(1, 1, 16000, 8, 100), 144, std::nullopt},
      {"24-bit", header(1, 1, 16000, 24, 102), 146, std::nullopt},
      {"float", header(3, 1, 16000, 32, 100), 144, std::nullopt},
      {"no channels", header(1, 0, 16000, 16, 100), 144, std::nullopt},
      {"too short", Bytes(11, 'R'), 11, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = _pcmAt(c.head, c.length);
    ASSERT_EQ(got.has_value(), c.layout.has_value());
    if (!got) continue;
    EXPECT_EQ(got->dataOffset, c.layout->dataOffset);
    EXPECT_EQ(got->byteCount, c.layout->byteCount);
    EXPECT_EQ(got->channels, c.layout->channels);
    EXPECT_EQ(got->rate, c.layout->rate);
  }
  EXPECT_EQ(maskPathOf("/t/vn_1.wav"), "/t/vn_1_m.wav");
  EXPECT_EQ(maskPathOf("/t/vn_1.WAV"), "/t/vn_1.WAV.m");
}

class MaskJobs : public ::testing::Test {
 protected:
  void SetUp() override { dir = testkit::voiceScratch("jobs"); }
  void TearDown() override { testkit::runTool("rm -rf '" + dir + "'"); }
  std::string write(const std::string& name, const Bytes& b) {
    const std::string p = dir + "/" + name;
    rt::file(p)->writeAsBytes(b);
    return p;
  }
  static bool wait(const std::shared_ptr<MaskJob>& job) { return rt::waitFor(job->done(), std::chrono::seconds(60)); }
  std::string dir;
};

TEST_F(MaskJobs, AJobReportsRisingPercentsAndGivesTheSameBytesAsTheWholeFileMasking) {
  const std::string in = write("vn_1.wav", take(5.0));
  const std::string out = maskPathOf(in);
  std::vector<double> seen;
  auto job = startMaskFile(in, out, [&](double f) { seen.push_back(f); }, 42);
  EXPECT_EQ(job->outputPath(), out);
  ASSERT_TRUE(wait(job));
  ASSERT_FALSE(seen.empty());
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
  EXPECT_DOUBLE_EQ(seen.back(), 1.0);
  EXPECT_EQ(seen.size(), 3u);  // 80,000 frames: blocks end at 40, 81 and 100 %
  const Bytes masked = rt::file(out)->readAsBytes();
  ASSERT_EQ(masked.size(), rt::file(in)->readAsBytes().size());
  EXPECT_FALSE(testkit::fileExists(dir + "/vn_1_m_f.wav"));
  EXPECT_TRUE(testkit::fileExists(in));  // the input is never touched

  ASSERT_TRUE(_maskFile(in, dir + "/again.wav", _drawOf(42)));
  EXPECT_EQ(rt::file(dir + "/again.wav")->readAsBytes(), masked);
}

TEST_F(MaskJobs, CancelBeforeThePortLeavesNothing) {
  const std::string in = write("vn_2.wav", take(6.0));
  const std::string out = maskPathOf(in);
  bool heard = false;
  auto job = startMaskFile(in, out, [&](double) { heard = true; });
  job->cancel();
  job->cancel();
  EXPECT_FALSE(wait(job));
  EXPECT_FALSE(heard);
  EXPECT_FALSE(testkit::fileExists(out));
  EXPECT_FALSE(testkit::fileExists(dir + "/vn_2_m_f.wav"));
}

TEST_F(MaskJobs, RefusedInputsLeaveNoFile) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  Bytes eight = header(1, 1, 16000, 8, 1000);
  eight.resize(eight.size() + 1000, 0x80);
  Bytes twentyFour = header(1, 1, 16000, 24, 3000);
  twentyFour.resize(twentyFour.size() + 3000, 0x10);
  for (const auto& c : std::vector<Case>{{"8-bit", eight}, {"24-bit", twentyFour}, {"7,999 Hz", take(1.0, 1, 7999)},
                                         {"not a WAV", Bytes(500, 'x')}}) {
    SCOPED_TRACE(c.what);
    const std::string in = write("bad.wav", c.bytes);
    EXPECT_FALSE(wait(startMaskFile(in, dir + "/bad_m.wav")));
    EXPECT_FALSE(testkit::fileExists(dir + "/bad_m.wav"));
    EXPECT_FALSE(testkit::fileExists(dir + "/bad_m_f.wav"));
    EXPECT_FALSE(_maskFile(in, dir + "/bad_s.wav", _drawOf(1)));
    EXPECT_FALSE(testkit::fileExists(dir + "/bad_s.wav"));
  }
  EXPECT_FALSE(wait(startMaskFile(dir + "/missing.wav", dir + "/missing_m.wav")));
  EXPECT_FALSE(testkit::fileExists(dir + "/missing_m.wav"));
}

TEST_F(MaskJobs, StereoEmptyAndUnfinishedTakes) {
  const std::string stereo = write("st.wav", take(2.0, 2));
  ASSERT_TRUE(rt::waitFor(maskWavFile(stereo, dir + "/st_m.wav")));
  const Bytes s = rt::file(dir + "/st_m.wav")->readAsBytes();
  ASSERT_EQ(s.size(), 44u + 2 * 32000 * 2);
  bool someSound = false;
  for (std::size_t i = 44; i + 3 < s.size(); i += 4) {
    ASSERT_EQ(s[i], s[i + 2]);
    ASSERT_EQ(s[i + 1], s[i + 3]);
    someSound = someSound || s[i] != 0 || s[i + 1] != 0;
  }
  EXPECT_TRUE(someSound);

  const std::string empty = write("empty.wav", header(1, 1, 16000, 16, 0));
  std::vector<double> progress;
  auto job = startMaskFile(empty, dir + "/empty_m.wav", [&](double f) { progress.push_back(f); });
  ASSERT_TRUE(wait(job));
  EXPECT_TRUE(progress.empty());
  const Bytes e = rt::file(dir + "/empty_m.wav")->readAsBytes();
  ASSERT_EQ(e.size(), 44u);
  EXPECT_EQ(e[4] | e[5] << 8 | e[6] << 16 | e[7] << 24, 36);

  // A header never finished (data size 0): the samples to the end are masked.
  const std::string open = write("open.wav", take(1.5, 1, 16000, false));
  ASSERT_TRUE(rt::waitFor(maskWavFile(open, dir + "/open_m.wav")));
  EXPECT_EQ(rt::file(dir + "/open_m.wav")->readAsBytes().size(), 44u + 24000 * 2);

  // An odd last byte of a mono take is neither masked nor written.
  Bytes odd = take(1.0);
  odd.push_back(0x7F);
  odd[40] = std::uint8_t((32001) & 0xFF);
  odd[41] = std::uint8_t(32001 >> 8);
  const std::string oddIn = write("odd.wav", odd);
  ASSERT_TRUE(rt::waitFor(maskWavFile(oddIn, dir + "/odd_m.wav")));
  EXPECT_EQ(rt::file(dir + "/odd_m.wav")->readAsBytes().size(), 44u + 32000);
}

TEST_F(MaskJobs, AFailedSpawnEndsTheJobWithFalse) {
  const std::string in = write("vn_3.wav", take(1.0));
  rt::failPortWorkersForTesting(true);
  auto job = startMaskFile(in, maskPathOf(in));
  rt::failPortWorkersForTesting(false);
  EXPECT_FALSE(wait(job));
  EXPECT_FALSE(testkit::fileExists(maskPathOf(in)));
}

}  // namespace
}  // namespace velmo::voice

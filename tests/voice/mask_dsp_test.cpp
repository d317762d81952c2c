// The voice changer's signal chain: sizes per rate, the draw, piece-size
// independence, the pitch shift measured by an FFT, the output limits, silence,
// and the writer's two passes into a WAV.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <cstring>
#include <random>

#include "runtime/files.h"
#include "tests/native/wrem_voice/voice_tools.h"
#include "voice/mask_dsp.h"

namespace velmo::voice {
namespace {

MaskDraw fixedDraw(double u = 0.5) {
  return MaskDraw::from([u] { return u; });
}

// A speech-like test signal: a few harmonics with a slow glide and some noise.
std::vector<double> voiceLike(int rate, double seconds, unsigned seed = 7) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> noise(0.0, 300.0);
  std::vector<double> s(std::size_t(rate * seconds));
  double phase = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = double(i) / rate;
    const double f0 = 140 + 30 * std::sin(2 * std::numbers::pi * 0.7 * t);
    phase += 2 * std::numbers::pi * f0 / rate;
    double v = 0;
    for (int h = 1; h <= 6; ++h) v += std::sin(h * phase) * 3000.0 / h;
    s[i] = v + noise(gen);
  }
  return s;
}

std::vector<float> maskAll(int rate, const MaskDraw& draw, const std::vector<double>& in, std::size_t piece) {
  MaskStreamer m(rate, draw);
  std::vector<float> out;
  auto sink = [&](std::span<const float> s) { out.insert(out.end(), s.begin(), s.end()); };
  for (std::size_t at = 0; at < in.size(); at += piece) {
    const std::size_t n = std::min(piece, in.size() - at);
    m.add(std::span<const double>(in.data() + at, n));
    m.drain(sink);
  }
  m.end();
  m.drain(sink);
  return out;
}

TEST(MaskSizes, PerRate) {
  struct Case {
    int rate, n, hop, lifter, coarse;
  };
  for (const auto& c : std::vector<Case>{{8000, 256, 64, 13, 65},
                                         {16000, 512, 128, 26, 129},
                                         {44100, 2048, 512, 71, 513},
                                         {48000, 2048, 512, 77, 513}}) {
    Vocoder v(c.rate, fixedDraw());
    EXPECT_EQ(v.n(), c.n) << c.rate;
    EXPECT_EQ(v.hop(), c.hop) << c.rate;
    EXPECT_EQ(v.half(), c.n / 2) << c.rate;
    EXPECT_EQ(v.lifter(), c.lifter) << c.rate;
    EXPECT_EQ(v.coarse(), c.coarse) << c.rate;
  }
  // The band: closed below 90 Hz and above 7.6 kHz, open between 160 Hz and 6.5 kHz.
  Vocoder v(16000, fixedDraw());
  const auto& band = v.band();
  EXPECT_EQ(band[2], 0.0);    // 62.5 Hz
  EXPECT_GT(band[4], 0.0);    // 125 Hz: the rising edge
  EXPECT_LT(band[4], 1.0);
  EXPECT_EQ(band[6], 1.0);    // 187.5 Hz
  EXPECT_EQ(band[208], 1.0);  // 6.5 kHz
  EXPECT_EQ(band[244], 0.0);  // 7,625 Hz
}

TEST(MaskDraw, RangesOfTheDraw) {
  const MaskDraw low = fixedDraw(0.0);
  EXPECT_NEAR(low.pitchRatio, 1.1892, 1e-4);
  EXPECT_DOUBLE_EQ(low.formantRatio, 1.15);
  EXPECT_DOUBLE_EQ(low.wobbleRate, 0.18);
  EXPECT_DOUBLE_EQ(low.wobblePhase, 0.0);
  const MaskDraw high = fixedDraw(std::nextafter(1.0, 0.0));
  EXPECT_NEAR(high.pitchRatio, 1.2746, 1e-4);
  EXPECT_NEAR(high.formantRatio, 1.20, 1e-9);
  EXPECT_NEAR(high.wobbleRate, 0.38, 1e-9);
  // The four draws are taken in order.
  std::vector<double> us = {0.25, 0.5, 0.75, 0.1};
  std::size_t i = 0;
  const MaskDraw d = MaskDraw::from([&] { return us[i++]; });
  EXPECT_NEAR(d.pitchRatio, std::pow(2.0, 3.3 / 12), 1e-12);
  EXPECT_NEAR(d.formantRatio, 1.175, 1e-12);
  EXPECT_NEAR(d.wobbleRate, 0.33, 1e-12);
  EXPECT_NEAR(d.wobblePhase, 0.2 * std::numbers::pi, 1e-12);
}

TEST(MaskFftTest, MatchesADirectTransformAndInverts) {
  const int n = 64;
  MaskFft fft(n);
  std::vector<double> re(n), im(n);
  for (int i = 0; i < n; ++i) {
    re[std::size_t(i)] = std::sin(i * 0.3) + 0.1 * i;
    im[std::size_t(i)] = std::cos(i * 0.7);
  }
  auto r = re, m = im;
  fft.run(r.data(), m.data(), false);
  for (int k = 0; k < n; ++k) {
    double sr = 0, si = 0;
    for (int t = 0; t < n; ++t) {
      const double a = -2 * std::numbers::pi * k * t / n;
      sr += re[std::size_t(t)] * std::cos(a) - im[std::size_t(t)] * std::sin(a);
      si += re[std::size_t(t)] * std::sin(a) + im[std::size_t(t)] * std::cos(a);
    }
    EXPECT_NEAR(r[std::size_t(k)], sr, 1e-9);
    EXPECT_NEAR(m[std::size_t(k)], si, 1e-9);
  }
  fft.run(r.data(), m.data(), true);
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(r[std::size_t(i)], re[std::size_t(i)], 1e-12);
    EXPECT_NEAR(m[std::size_t(i)], im[std::size_t(i)], 1e-12);
  }
}

TEST(MaskStreamerTest, PiecesOfAnySizeGiveTheSameBytes) {
  const auto in = voiceLike(16000, 7.0);
  const auto whole = maskAll(16000, fixedDraw(0.3), in, in.size());
  ASSERT_EQ(whole.size(), in.size());
  for (std::size_t piece : {1u, 127u, 4096u, 100000u}) {
    const auto out = maskAll(16000, fixedDraw(0.3), in, piece);
    ASSERT_EQ(out.size(), in.size()) << piece;
    EXPECT_EQ(std::memcmp(out.data(), whole.data(), out.size() * sizeof(float)), 0) << piece;
  }
  // Not a copy of the input: the voice has moved.
  double diff = 0;
  for (std::size_t i = 0; i < in.size(); ++i) diff += std::fabs(double(whole[i]) - in[i]);
  EXPECT_GT(diff / double(in.size()), 100.0);
}

// The strongest frequency of a stretch, by an FFT of 32,768 points.
double strongestHz(const std::vector<float>& s, std::size_t from, int rate) {
  const int n = 32768;
  MaskFft fft(n);
  std::vector<double> re(n), im(n, 0.0);
  for (int i = 0; i < n; ++i)
    re[std::size_t(i)] = s[from + std::size_t(i)] * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n));
  fft.run(re.data(), im.data(), false);
  int best = 1;
  for (int k = 1; k < n / 2; ++k)
    if (std::hypot(re[std::size_t(k)], im[std::size_t(k)]) > std::hypot(re[std::size_t(best)], im[std::size_t(best)]))
      best = k;
  return double(best) * rate / n;
}

TEST(MaskStreamerTest, AToneMovesByThePitchRatio) {
  for (double u : {0.0, 0.5, 0.99}) {
    const MaskDraw draw = fixedDraw(u);
    std::vector<double> tone(16000 * 4);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 10000 * std::sin(2 * std::numbers::pi * 1000 * i / 16000.0);
    const auto out = maskAll(16000, draw, tone, 4096);
    const double hz = strongestHz(out, 16000, 16000);
    EXPECT_NEAR(hz / (1000 * draw.pitchRatio), 1.0, 0.02) << "u " << u << ": " << hz << " Hz";
  }
}

TEST(MaskStreamerTest, SilenceStaysSilentAndFeedingAfterTheEndThrows) {
  MaskStreamer quiet(16000, fixedDraw());
  std::vector<double> zeros(20000, 0.0);
  quiet.add(zeros);
  quiet.end();
  double peak = 0;
  std::size_t count = 0;
  quiet.drain([&](std::span<const float> s) {
    count += s.size();
    for (float v : s) peak = std::max(peak, double(std::fabs(v)));
  });
  EXPECT_EQ(count, zeros.size());
  EXPECT_EQ(peak, 0.0);
  EXPECT_EQ(quiet.gain(), 0.0);
  EXPECT_THROW(quiet.add(zeros), MaskFinished);
  try {
    quiet.end();
    ADD_FAILURE() << "a second end";
  } catch (const MaskFinished& e) {
    EXPECT_STREQ(e.what(), "finished");
  }
  quiet.clear();  // still works after the end

  MaskStreamer empty(16000, fixedDraw());
  empty.end();
  std::size_t none = 0;
  empty.drain([&](std::span<const float> s) { none += s.size(); });
  EXPECT_EQ(none, 0u);
}

TEST(MaskStreamerTest, DcHasNoPeaksAndComesOutSilent) {
  std::vector<double> dc(16000 * 2, 12000.0);
  MaskStreamer m(16000, fixedDraw());
  m.add(dc);
  m.end();
  double peak = 0;
  m.drain([&](std::span<const float> s) {
    for (float v : s) peak = std::max(peak, double(std::fabs(v)));
  });
  EXPECT_LT(peak, 0.5);
  // Rounding residue is never scaled up to full loudness.
  EXPECT_EQ(m.gain(), 0.0);
}

// ---- the writer ------------------------------------------------------------------------

std::vector<std::uint8_t> wavBytes(const std::vector<std::int16_t>& samples, int channels = 1, int rate = 16000) {
  std::vector<std::uint8_t> w;
  auto p32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) w.push_back(std::uint8_t(v >> (8 * i)));
  };
  auto p16 = [&](unsigned v) {
    w.push_back(std::uint8_t(v));
    w.push_back(std::uint8_t(v >> 8));
  };
  const auto data = std::uint32_t(samples.size() * 2);
  w.insert(w.end(), {'R', 'I', 'F', 'F'});
  p32(36 + data);
  w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  p32(16);
  p16(1);
  p16(unsigned(channels));
  p32(std::uint32_t(rate));
  p32(std::uint32_t(rate * channels * 2));
  p16(unsigned(channels * 2));
  p16(16);
  w.insert(w.end(), {'d', 'a', 't', 'a'});
  p32(data);
  for (auto s : samples) p16(std::uint16_t(s));
  return w;
}

std::vector<std::int16_t> samplesOf(const std::vector<std::uint8_t>& wav, std::size_t offset = 44) {
  std::vector<std::int16_t> s;
  for (std::size_t i = offset; i + 1 < wav.size(); i += 2) s.push_back(std::int16_t(wav[i] | wav[i + 1] << 8));
  return s;
}

class MaskWriter : public ::testing::Test {
 protected:
  void SetUp() override { dir = testkit::voiceScratch("writer"); }
  void TearDown() override { testkit::runTool("rm -rf '" + dir + "'"); }
  // Masks a mono WAV of the samples into out and answers the output's bytes.
  std::vector<std::uint8_t> mask(const std::vector<std::int16_t>& samples, const std::string& out) {
    const std::string in = dir + "/in.wav";
    rt::file(in)->writeAsBytes(wavBytes(samples));
    auto input = rt::file(in)->open(rt::FileMode::read);
    MaskOut w(out, 16000, fixedDraw(0.4));
    input->setPosition(44);
    std::vector<std::uint8_t> raw(samples.size() * 2);
    if (!raw.empty()) input->readInto(raw.data(), std::int64_t(raw.size()));
    w.addPcm16(raw);
    EXPECT_TRUE(testkit::fileExists(_prePath(out)));
    w.finish(*input, 44, std::int64_t(samples.size()), 1);
    w.drop();
    EXPECT_FALSE(testkit::fileExists(_prePath(out)));
    input->close();
    return rt::file(out)->readAsBytes();
  }
  std::string dir;
};

TEST_F(MaskWriter, AFullScaleSquareStaysBelowTheLimit) {
  std::vector<std::int16_t> square(16000 * 3);
  for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 40) % 2 ? 32767 : -32768;
  const auto out = mask(square, dir + "/sq_m.wav");
  ASSERT_EQ(out.size(), 44 + square.size() * 2);
  const auto s = samplesOf(out);
  int high = 0;
  for (auto v : s) {
    EXPECT_NE(v, -32768);
    high = std::max(high, std::abs(int(v)));
  }
  EXPECT_LE(high, 31129);
  EXPECT_GT(high, 20000);
  // The header is the input's, with its RIFF size.
  const auto in = wavBytes(square);
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 44), std::vector<std::uint8_t>(in.begin(), in.begin() + 44));
}

TEST_F(MaskWriter, SilenceDcAndAnEmptyTake) {
  const auto quiet = mask(std::vector<std::int16_t>(8000, 0), dir + "/q_m.wav");
  for (auto v : samplesOf(quiet)) ASSERT_EQ(v, 0);
  const auto dc = mask(std::vector<std::int16_t>(32000, 12000), dir + "/dc_m.wav");
  ASSERT_EQ(dc.size(), 44u + 64000);
  for (auto v : samplesOf(dc)) ASSERT_EQ(v, 0);
  const auto empty = mask({}, dir + "/e_m.wav");
  ASSERT_EQ(empty.size(), 44u);
  EXPECT_EQ(empty[4] | empty[5] << 8 | empty[6] << 16 | empty[7] << 24, 36);
}

TEST(MaskFiles, PathsAndShredding) {
  EXPECT_EQ(_prePath("/t/vn_1_m.wav"), "/t/vn_1_m_f.wav");
  EXPECT_EQ(_prePath("/t/vn_1.WAV"), "/t/vn_1.WAV.f");
  EXPECT_EQ(_prePath("/t/x"), "/t/x.f");
  const std::string dir = testkit::voiceScratch("shred");
  const std::string f = dir + "/a.bin";
  rt::file(f)->writeAsBytes(std::vector<std::uint8_t>(70000, 0xAB));
  _shredSync(f);
  EXPECT_FALSE(testkit::fileExists(f));
  _shredSync(dir + "/nothing");  // nothing there: nothing done, no throw
  testkit::runTool("ln -s '" + dir + "/target' '" + dir + "/link' && echo keep > '" + dir + "/target'");
  _shredSync(dir + "/link");
  EXPECT_FALSE(testkit::fileExists(dir + "/link"));
  EXPECT_EQ(testkit::fileBytes(dir + "/target").size(), 5u);  // a link's target is never touched
  testkit::runTool("rm -rf '" + dir + "'");
}

}  // namespace
}  // namespace velmo::voice

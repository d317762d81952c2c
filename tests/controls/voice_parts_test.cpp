// The voice file pieces: the WAV chunk walk over real files (pad bytes, an
// unfinished header, stereo, refused depths, the extensible tag, a header that
// promises more than the file gives), the thirty peaks, the cache of 300 with
// one reading at a time, holds with their free waiters, mic levels, the level
// meter (64 px shows the newest 14, goldens in both directions and palettes)
// and the wave's mirrored drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "controls/atmo_wash.h"
#include "controls/theme_colors.h"
#include "controls/voice_bars.h"
#include "controls/voice_parts.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "tests/ui/support.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/navigator.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

namespace fs = std::filesystem;

void le16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.push_back(std::uint8_t(v));
  b.push_back(std::uint8_t(v >> 8));
}
void le32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
void id(std::vector<std::uint8_t>& b, const char* s) { b.insert(b.end(), s, s + 4); }

struct WavSpec {
  int channels = 1;
  int bits = 16;
  std::uint16_t tag = 1;
  std::vector<std::int16_t> samples;  // interleaved
  std::optional<std::uint32_t> dataSize;  // none: the true size
  std::vector<std::uint8_t> listBefore;   // a "LIST" chunk before "fmt " (its size may be odd)
  std::size_t cut = 0;                    // bytes cut off the end
};

std::vector<std::uint8_t> wavBytes(const WavSpec& s) {
  std::vector<std::uint8_t> b;
  id(b, "RIFF");
  le32(b, 0);
  id(b, "WAVE");
  if (!s.listBefore.empty()) {
    id(b, "LIST");
    le32(b, std::uint32_t(s.listBefore.size()));
    b.insert(b.end(), s.listBefore.begin(), s.listBefore.end());
    if (s.listBefore.size() % 2) b.push_back(0);
  }
  id(b, "fmt ");
  le32(b, 16);
  le16(b, s.tag);
  le16(b, std::uint32_t(s.channels));
  le32(b, 16000);
  le32(b, std::uint32_t(16000 * s.channels * s.bits / 8));
  le16(b, std::uint32_t(s.channels * s.bits / 8));
  le16(b, std::uint32_t(s.bits));
  id(b, "data");
  const auto bytes = std::uint32_t(s.samples.size() * 2);
  le32(b, s.dataSize.value_or(bytes));
  for (auto v : s.samples) le16(b, std::uint16_t(v));
  b.resize(b.size() - s.cut);
  return b;
}

struct TempDir {
  TempDir() {
    path = fs::temp_directory_path() / ("voice_parts_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    const auto p = (path / name).string();
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p;
  }
  fs::path path;
  static inline int n = 0;
};

std::vector<std::int16_t> ramp(std::size_t frames, int channels = 1) {
  std::vector<std::int16_t> out;
  for (std::size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      // The first channel grows with i; the others are loud noise that must not count.
      out.push_back(c == 0 ? std::int16_t(i * 30000 / frames) : std::int16_t(i % 2 ? 30000 : -30000));
    }
  }
  return out;
}

bool risesMostly(const Peaks& p) {
  int ups = 0;
  for (std::size_t i = 1; i < p.size(); ++i) ups += p[i] >= p[i - 1];
  return ups >= 27;
}

}  // namespace

TEST(VoicePeaks, WalksTheChunksOfRealFiles) {
  TempDir dir;
  struct Row {
    const char* what;
    WavSpec spec;
    bool gives;
  };
  std::vector<Row> rows{
      {"plain mono", {.samples = ramp(3000)}, true},
      {"a LIST chunk of odd size before fmt (its pad byte skipped)",
       {.samples = ramp(3000), .listBefore = {'I', 'N', 'F', 'O', 'x'}}, true},
      {"data size 0: still being written, read to the end", {.samples = ramp(3000), .dataSize = 0}, true},
      {"stereo: the first channel only", {.channels = 2, .samples = ramp(3000, 2)}, true},
      {"extensible tag", {.tag = 0xFFFE, .samples = ramp(3000)}, true},
      {"8-bit refused", {.bits = 8, .samples = ramp(3000)}, false},
      {"24-bit refused", {.bits = 24, .samples = ramp(3000)}, false},
      {"a compressed tag refused", {.tag = 3, .samples = ramp(3000)}, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const auto path = dir.write("f.wav", wavBytes(r.spec));
    const auto peaks = wavFilePeaks(path);
    ASSERT_EQ(peaks.has_value(), r.gives);
    if (!peaks) continue;
    ASSERT_EQ(peaks->size(), 30u);
    EXPECT_DOUBLE_EQ(*std::max_element(peaks->begin(), peaks->end()), 1.0) << "scaled to the loudest";
    EXPECT_TRUE(risesMostly(*peaks)) << "the ramp of the first channel shows, not the noise of the second";
  }

  // A header that promises more than the file holds runs to the end (the
  // data size reaches past it); one whose frames cannot be read gives none.
  auto longer = WavSpec{.samples = ramp(3000), .dataSize = 6000 * 2};
  EXPECT_TRUE(wavFilePeaks(dir.write("long.wav", wavBytes(longer))));
  EXPECT_FALSE(wavFilePeaks((dir.path / "missing.wav").string()));
  EXPECT_FALSE(wavFilePeaks(dir.write("text.wav", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'})));
}

TEST(VoicePeaks, WalkerOnHeadersAlone) {
  // The walker decides from the head and the length: a data chunk whose
  // promised size reaches past the file's end is cut at the end.
  auto bytes = wavBytes({.samples = ramp(100)});
  auto at = wavSamplesAt(bytes, std::int64_t(bytes.size()));
  ASSERT_TRUE(at);
  EXPECT_EQ(at->dataStart, 44);
  EXPECT_EQ(at->frames, 100);
  auto stereo = wavBytes({.channels = 2, .samples = ramp(100, 2)});
  EXPECT_EQ(wavSamplesAt(stereo, std::int64_t(stereo.size()))->frameBytes, 4);
  auto past = wavBytes({.samples = ramp(100), .dataSize = 1'000'000});
  EXPECT_EQ(wavSamplesAt(past, std::int64_t(past.size()))->frames, 100);
  std::vector<std::uint8_t> noData(bytes.begin(), bytes.begin() + 36);
  EXPECT_FALSE(wavSamplesAt(noData, 36)) << "no data chunk within the bytes read";
}

TEST(VoicePeaks, FewFramesSilenceAndEmpty) {
  TempDir dir;
  auto few = wavFilePeaks(dir.write("few.wav", wavBytes({.samples = {1000, 2000, 3000, 4000, 5000}})));
  ASSERT_TRUE(few);
  EXPECT_EQ(few->size(), 30u) << "fewer than 30 frames still give 30 values";
  EXPECT_GT(few->front(), 0);
  auto silent = wavFilePeaks(dir.write("silent.wav", wavBytes({.samples = std::vector<std::int16_t>(8000, 0)})));
  ASSERT_TRUE(silent);
  EXPECT_EQ(*silent, Peaks(30, 0.0));
  auto empty = wavFilePeaks(dir.write("empty.wav", wavBytes({})));
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, Peaks(30, 0.0)) << "no frames: thirty zeros";
  // A sample reader that runs dry ends the reading with none.
  EXPECT_FALSE(peaksOfFrames(100, [](std::int64_t i) -> std::optional<std::int16_t> {
    if (i > 50) return std::nullopt;
    return std::int16_t(1);
  }));
}

TEST(VoicePeaks, LongFileReadsThroughTheWindowAndFarSamples) {
  TempDir dir;
  // Ten minutes: segments are sampled sparsely, far samples read alone.
  const std::size_t frames = 16000 * 600;
  std::vector<std::int16_t> samples(frames);
  for (std::size_t i = 0; i < frames; ++i) samples[i] = std::int16_t((i * 29) % 20000 * (i < frames / 2 ? 1 : -1));
  auto peaks = wavFilePeaks(dir.write("long.wav", wavBytes({.samples = samples})));
  ASSERT_TRUE(peaks);
  for (double v : *peaks) EXPECT_GT(v, 0.5);
}

TEST(VoicePeaks, CacheKeepsThreeHundredAndReadsOneAtATime) {
  rt::ScopedVirtualClock clock;
  voicePeaksClearForTesting();
  int running = 0, most = 0, reads = 0;
  std::vector<rt::Completer<std::optional<Peaks>>> pending;
  auto saved = voicePeaksReader();
  voicePeaksReader() = [&](std::string path) -> rt::Task<std::optional<Peaks>> {
    ++reads;
    most = std::max(most, ++running);
    rt::Completer<std::optional<Peaks>> c;
    pending.push_back(c);
    auto t = c.task();
    t.onDone([&] { --running; });
    (void)path;
    return t;
  };
  auto a = voicePeaks("/a.wav");
  auto b = voicePeaks("/b.wav");
  auto again = voicePeaks("/a.wav");
  clock->flush();
  ASSERT_EQ(pending.size(), 1u) << "the second reading waits for the first";
  pending[0].complete(Peaks(30, 0.5));
  clock->flush();
  ASSERT_TRUE(a.done());
  ASSERT_EQ(pending.size(), 2u);
  pending[1].complete(std::nullopt);
  clock->flush();
  EXPECT_TRUE(b.done());
  EXPECT_FALSE(b.get()) << "none is an answer too";
  EXPECT_TRUE(again.done());
  EXPECT_EQ(reads, 2) << "a path queued twice is read once";
  EXPECT_EQ(most, 1);
  auto known = voicePeaks("/b.wav");
  EXPECT_TRUE(known.done()) << "a path known to give none answers at once";
  EXPECT_EQ(reads, 2);

  // Fill to 300 through the reader, then one more: the first one read goes.
  voicePeaksReader() = [](std::string) { return rt::ready(std::optional<Peaks>(Peaks(30, 0.1))); };
  for (int i = 0; i < 298; ++i) rt::detach(voicePeaks("/n" + std::to_string(i)), "t");
  clock->flush();
  EXPECT_EQ(voicePeaksCached().size(), 300u);
  EXPECT_TRUE(voicePeaksNow("/a.wav"));
  rt::detach(voicePeaks("/301.wav"), "t");
  clock->flush();
  EXPECT_EQ(voicePeaksCached().size(), 300u);
  EXPECT_FALSE(voicePeaksNow("/a.wav")) << "the 301st entry drops the oldest";
  EXPECT_EQ(voicePeaksCached().front(), "/b.wav");

  voicePeaksSame("/n0", "/moved.wav");
  EXPECT_EQ(voicePeaksNow("/moved.wav"), Peaks(30, 0.1));
  voicePeaksReader() = saved;
  voicePeaksClearForTesting();
}

TEST(VoicePeaks, AFailingReadingDoesNotStopTheQueue) {
  rt::ScopedVirtualClock clock;
  voicePeaksClearForTesting();
  auto saved = voicePeaksReader();
  voicePeaksReader() = [](std::string path) -> rt::Task<std::optional<Peaks>> {
    if (path == "/bad") return rt::failedWith<std::optional<Peaks>>(std::runtime_error("disk"));
    return rt::ready(std::optional<Peaks>(Peaks(30, 1)));
  };
  auto bad = voicePeaks("/bad");
  auto good = voicePeaks("/good");
  clock->flush();
  ASSERT_TRUE(bad.done() && good.done());
  EXPECT_FALSE(bad.get());
  EXPECT_TRUE(good.get());
  voicePeaksReader() = saved;
  voicePeaksClearForTesting();
}

TEST(VoicePeaks, PeaksOffReadsOnAWorker) {
  TempDir dir;
  voicePeaksClearForTesting();
  const auto path = dir.write("w.wav", wavBytes({.samples = ramp(4000)}));
  auto peaks = rt::waitFor(peaksOff(path), std::chrono::seconds(10));
  ASSERT_TRUE(peaks);
  EXPECT_EQ(peaks->size(), 30u);
  auto ogg = rt::waitFor(peaksOff(dir.write("x.OGG", {'O', 'g', 'g', 'S'})), std::chrono::seconds(10));
  EXPECT_FALSE(ogg) << "a broken Ogg file gives none (the core's reader refuses it)";
}

TEST(VoiceHolds, CountsAndFreeWaiters) {
  voicePeaksClearForTesting();
  EXPECT_TRUE(voiceFileFree("/x").done()) << "not held: free at once";
  letVoiceFileGo("/x");
  EXPECT_EQ(voiceHoldsOf("/x"), 0) << "letting go of a path not held does nothing";
  EXPECT_EQ(holdVoiceFile("/x"), 1);
  EXPECT_EQ(holdVoiceFile("/x"), 2);
  auto w1 = voiceFileFree("/x");
  auto w2 = voiceFileFree("/x");
  letVoiceFileGo("/x");
  EXPECT_FALSE(w1.done());
  letVoiceFileGo("/x");
  EXPECT_TRUE(w1.done());
  EXPECT_TRUE(w2.done()) << "all callers share one waiter";
  EXPECT_EQ(voiceHoldsOf("/x"), 0);
}

TEST(VoiceLevels, MicLevelTable) {
  struct Row {
    double db, level;
  };
  for (auto r : std::vector<Row>{{-160, 0}, {-50, 0}, {-25, 0.5}, {0, 1}, {6, 1},
                                 {std::numeric_limits<double>::quiet_NaN(), 0}}) {
    EXPECT_DOUBLE_EQ(micLevel(r.db), r.level) << r.db;
  }
}

TEST(VoiceLevels, MeterDrawsTheNewestThatFit) {
  std::vector<double> hundred;
  for (int i = 0; i < 100; ++i) hundred.push_back(i / 99.0);
  LevelsPainter ltr(hundred, Color(0xFFFF0000), false);
  const auto bars = ltr.bars({64, 18});
  ASSERT_EQ(bars.size(), 14u) << "64 px hold the newest 14";
  EXPECT_DOUBLE_EQ(bars.back().left, 64 - 2.5) << "the newest at the end edge";
  EXPECT_DOUBLE_EQ(bars.back().height(), 18) << "the newest level is the loudest";
  EXPECT_NEAR(bars.front().height(), (86 / 99.0) * 15.5 + 2.5, 1e-9) << "the oldest drawn is level 86";
  LevelsPainter rtl(hundred, Color(0xFFFF0000), true);
  EXPECT_DOUBLE_EQ(rtl.bars({64, 18}).back().left, 0) << "right to left: the newest at the left edge";
  EXPECT_TRUE(LevelsPainter({}, Color(0xFFFF0000), false).bars({64, 18}).empty());
  LevelsPainter odd({std::numeric_limits<double>::quiet_NaN(), 7, -1}, Color(0xFFFF0000), false);
  for (const auto& r : odd.bars({64, 18})) EXPECT_GE(r.height(), 2.5);
  EXPECT_DOUBLE_EQ(odd.bars({64, 18})[1].height(), 18) << "clamped to 1";
}

TEST(VoiceLevels, MeterGoldens) {
  std::vector<double> hundred;
  for (int i = 0; i < 100; ++i) hundred.push_back(0.5 + 0.5 * std::sin(i * 0.7));
  for (bool light : {true, false}) {
    for (bool rtl : {false, true}) {
      WremColors::resetForTesting();
      WremColors::setLight(light);
      HeadlessHost host({80, 30});
      host.setRoot(directionality(rtl ? TextDirection::rtl : TextDirection::ltr,
                                  coloredBox(WremColors::surface(),
                                             center(make<VoiceLevels>({.levels = hundred,
                                                                       .colour = WremColors::rose(),
                                                                       .width = 64})))));
      host.settle();
      uitest::expectGoldenIn(host, "tests/controls/goldens", "",
                             std::string("voice-meter-") + (light ? "light" : "dark") + (rtl ? "-rtl" : ""));
    }
  }
  WremColors::resetForTesting();
}

TEST(VoiceWaveDrawing, MirroredAndFlat) {
  auto peaks = std::make_shared<const Peaks>(Peaks{1, 0, 0.5});
  WavePainter ltr(peaks, 1, 0, Color(0xFF000000), Color(0xFF000000), false);
  WavePainter rtl(peaks, 1, 0, Color(0xFF000000), Color(0xFF000000), true);
  const auto a = ltr.bars({100, 22});
  const auto b = rtl.bars({100, 22});
  ASSERT_EQ(a.size(), 3u);
  EXPECT_DOUBLE_EQ(a[0].left, 0);
  EXPECT_DOUBLE_EQ(b[0].right, 100) << "right to left: the first peak at the right edge";
  EXPECT_DOUBLE_EQ(a[0].height(), 22);
  EXPECT_DOUBLE_EQ(a[1].height(), 2.5);
  WavePainter none(nullptr, 1, 0, Color(0xFF000000), Color(0xFF000000), false);
  const auto flat = none.bars({200, 22});
  ASSERT_EQ(flat.size(), 30u) << "without peaks a flat line of 30 bars";
  for (const auto& r : flat) EXPECT_DOUBLE_EQ(r.height(), 2.5);
  WavePainter rising(peaks, 0.2, 0, Color(0xFF000000), Color(0xFF000000), false);
  const auto early = rising.bars({100, 22});
  EXPECT_GT(early[0].height(), 2.5) << "the first bar has begun to rise";
  EXPECT_DOUBLE_EQ(early[2].height(), 2.5) << "the last has not";
}

TEST(VoiceWaveDrawing, RisesWhenPeaksArriveUnlessStillOrBehind) {
  struct Row {
    const char* what;
    bool still;
    std::optional<bool> front;
    bool animates;
  };
  for (const auto& r : std::vector<Row>{{"in front", false, true, true},
                                        {"front not said yet", false, std::nullopt, true},
                                        {"reduced motion", true, true, false},
                                        {"behind other windows", false, false, false}}) {
    SCOPED_TRACE(r.what);
    rt::ScopedVirtualClock clock;
    appFront().resetForTesting();
    if (r.front) appFront().set(*r.front);
    std::optional<Peaks> peaks;
    GlobalKey key{"wave"};
    HeadlessHost host({200, 40});
    host.view().setMotionStillOverride(r.still);
    auto entry = std::make_shared<OverlayEntry>([&](BuildContext&) -> El {
      return make<VoiceWave>(Key(key), VoiceWave::Props{.peaks = peaks, .played = Color(0xFF000000), .base = Color(0xFF000000)});
    });
    host.setRoot(make<Overlay>({.initialEntries = {entry}}));
    host.pump();
    EXPECT_EQ(key.currentState<VoiceWaveState>()->rise(), 0);
    peaks = Peaks(30, 1);
    entry->markNeedsBuild();
    host.advance(100);
    const double mid = key.currentState<VoiceWaveState>()->rise();
    if (r.animates) {
      EXPECT_GT(mid, 0);
      EXPECT_LT(mid, 1);
    } else {
      EXPECT_EQ(mid, 1) << "set at once";
    }
    host.advance(400);
    EXPECT_EQ(key.currentState<VoiceWaveState>()->rise(), 1);
  }
  appFront().resetForTesting();
}

TEST(VoiceLevels, RecordDotPulsesOnlyWhenActiveInFrontAndMoving) {
  struct Row {
    bool active, still;
    std::optional<bool> front;
    bool pulses;
  };
  for (const auto& r : std::vector<Row>{{true, false, true, true},
                                        {true, false, std::nullopt, true},
                                        {false, false, true, false},
                                        {true, true, true, false},
                                        {true, false, false, false}}) {
    rt::ScopedVirtualClock clock;
    appFront().resetForTesting();
    if (r.front) appFront().set(*r.front);
    GlobalKey key{"dot"};
    HeadlessHost host({40, 40});
    host.view().setMotionStillOverride(r.still);
    host.setRoot(center(make<RecordDot>(Key(key), RecordDot::Props{.active = r.active, .colour = Color(0xFFFF0000)})));
    host.advance(300);
    auto* dot = key.currentState<RecordDotState>();
    EXPECT_EQ(dot->pulsing(), r.pulses);
    if (!r.pulses) {
      EXPECT_EQ(dot->opacity(), 1);
    }
    if (r.pulses) {
      appFront().set(false);
      host.advance(50);
      EXPECT_FALSE(dot->pulsing()) << "leaving the front stops the pulse";
      EXPECT_EQ(dot->opacity(), 1);
    }
  }
  appFront().resetForTesting();
}

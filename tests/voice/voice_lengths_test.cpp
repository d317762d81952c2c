// Voice lengths and recording state: the WAV chunk walk, the clock text, the
// samples test and the recording count.
#include <gtest/gtest.h>

#include <cstdio>

#include "runtime/files.h"
#include "runtime/loop.h"
#include "tests/native/wrem_voice/voice_tools.h"
#include "voice/voice_lengths.h"

namespace velmo::voice {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& w, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) w.push_back(std::uint8_t(v >> (8 * i)));
}
void put16(Bytes& w, unsigned v) {
  w.push_back(std::uint8_t(v));
  w.push_back(std::uint8_t(v >> 8));
}
void tag(Bytes& w, const char* t) { w.insert(w.end(), t, t + 4); }
void fmt(Bytes& w, unsigned format, unsigned channels, std::uint32_t rate, unsigned bits) {
  tag(w, "fmt ");
  put32(w, 16);
  put16(w, format);
  put16(w, channels);
  put32(w, rate);
  put32(w, rate * channels * bits / 8);
  put16(w, channels * bits / 8);
  put16(w, bits);
}
Bytes riff() {
  Bytes w;
  tag(w, "RIFF");
  put32(w, 0);
  tag(w, "WAVE");
  return w;
}
// A WAV of the given format with a "data" chunk saying size and holding body bytes.
Bytes wav(unsigned format, unsigned channels, std::uint32_t rate, unsigned bits, std::uint32_t size,
          std::size_t body) {
  Bytes w = riff();
  fmt(w, format, channels, rate, bits);
  tag(w, "data");
  put32(w, size);
  w.resize(w.size() + body, 0);
  return w;
}
std::optional<std::int64_t> ms(const Bytes& file) {
  const std::size_t h = std::min<std::size_t>(file.size(), 4096);
  return wavMs(std::span(file.data(), h), std::int64_t(file.size()));
}

TEST(WavLength, TheChunkWalk) {
  struct Case {
    const char* what;
    Bytes file;
    std::optional<std::int64_t> ms;
  };
  Bytes listFirst = riff();
  tag(listFirst, "LIST");
  put32(listFirst, 5);  // odd: one pad byte follows
  listFirst.insert(listFirst.end(), {'a', 'b', 'c', 'd', 'e', 0});
  fmt(listFirst, 1, 1, 16000, 16);
  tag(listFirst, "data");
  put32(listFirst, 32000);
  listFirst.resize(listFirst.size() + 32000);

  Bytes late = riff();
  tag(late, "junk");
  put32(late, 5000);
  late.resize(late.size() + 5000);
  fmt(late, 1, 1, 16000, 16);
  tag(late, "data");
  put32(late, 32000);
  late.resize(late.size() + 32000);

  Bytes twoFmt = riff();
  fmt(twoFmt, 1, 1, 8000, 16);
  fmt(twoFmt, 1, 2, 16000, 16);
  tag(twoFmt, "data");
  put32(twoFmt, 64000);
  twoFmt.resize(twoFmt.size() + 64000);

  Bytes dataFirst = riff();
  tag(dataFirst, "data");
  put32(dataFirst, 4);
  put32(dataFirst, 0);
  fmt(dataFirst, 1, 1, 16000, 16);

  Bytes notWave = wav(1, 1, 16000, 16, 32000, 32000);
  notWave[8] = 'X';

  const std::vector<Case> cases = {
      {"a bare header whose data size is 0", wav(1, 1, 16000, 16, 0, 0), 0},
      {"a header still saying 0 while the file grows", wav(1, 1, 16000, 16, 0, 48000), 1500},
      {"a data size past the end: the file's size", wav(1, 1, 16000, 16, 1'000'000, 16000), 500},
      {"a data size near 2^32 past the end", wav(1, 1, 16000, 16, 0xFFFFFFF0u, 16000), 500},
      {"one second, mono 16-bit", wav(1, 1, 16000, 16, 32000, 32000), 1000},
      {"8-bit", wav(1, 1, 8000, 8, 8000, 8000), 1000},
      {"24-bit stereo", wav(1, 2, 48000, 24, 288000, 288000), 1000},
      {"the extensible tag", wav(0xFFFE, 1, 16000, 16, 16000, 16000), 500},
      {"12-bit", wav(1, 1, 16000, 12, 16000, 16000), std::nullopt},
      {"float", wav(3, 1, 16000, 32, 16000, 16000), std::nullopt},
      {"no channels", wav(1, 0, 16000, 16, 16000, 16000), std::nullopt},
      {"rate 0", wav(1, 1, 0, 16, 16000, 16000), std::nullopt},
      {"an odd LIST chunk before data", listFirst, 1000},
      {"a data chunk beyond the first 4,096 bytes", late, std::nullopt},
      {"a later fmt chunk overrides", twoFmt, 1000},
      {"data before any fmt", dataFirst, std::nullopt},
      {"not WAVE", notWave, std::nullopt},
      {"eleven bytes", Bytes(11, 'R'), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ms(c.file), c.ms) << c.what;
}

TEST(WavLength, ALongTakeDoesNotWrap) {
  // 40 minutes of 48 kHz stereo 16-bit: data × 1000 overflows 32 bits.
  Bytes head = wav(1, 2, 48000, 16, 0, 0);
  const std::int64_t data = std::int64_t(48000) * 4 * 2400;
  EXPECT_EQ(wavMs(head, std::int64_t(head.size()) + data), 2'400'000);
}

TEST(WavLength, FilesThroughTheFileLayer) {
  const std::string dir = testkit::voiceScratch("lengths");
  const std::string path = dir + "/vn_1.wav";
  rt::file(path)->writeAsBytes(wav(1, 1, 16000, 16, 64000, 64000));
  EXPECT_EQ(wavFileMs(path), 2000);
  EXPECT_EQ(voiceFileMs(path), 2000);
  EXPECT_EQ(voiceFileMs(dir + "/missing.wav"), std::nullopt);
  // An Ogg path is read by its pages: a WAV under that name is nothing.
  rt::file(dir + "/odd.ogg")->writeAsBytes(wav(1, 1, 16000, 16, 64000, 64000));
  EXPECT_EQ(voiceFileMs(dir + "/odd.ogg"), std::nullopt);

  EXPECT_FALSE(samplesIn(dir + "/missing.wav"));
  rt::file(dir + "/bare.wav")->writeAsBytes(wav(1, 1, 16000, 16, 0, 0));
  EXPECT_FALSE(samplesIn(dir + "/bare.wav"));
  rt::file(dir + "/one.wav")->writeAsBytes(wav(1, 1, 16000, 16, 0, 1));
  EXPECT_TRUE(samplesIn(dir + "/one.wav"));
  testkit::runTool("rm -rf '" + dir + "'");
}

TEST(VoiceClock, Texts) {
  for (const auto& [ms, text] : std::vector<std::pair<std::int64_t, std::string>>{
           {0, "0:00"},
           {-5, "0:00"},
           {499, "0:00"},
           {500, "0:01"},
           {61'499, "1:01"},
           {61'500, "1:02"},
           {3'599'499, "59:59"},
           {3'599'500, "1:00:00"},
           {3'661'000, "1:01:01"},
       })
    EXPECT_EQ(voiceClock(ms), text) << ms;
}

TEST(RecordingCount, WaitersCompleteOnlyAfterEveryMarkIsReleased) {
  ASSERT_EQ(voiceRecording().value(), 0);
  EXPECT_TRUE(voiceNotesDone().done());
  int ended = 0;
  auto a = recordingUntil([&] { ++ended; });
  auto b = recordingUntil(nullptr);
  EXPECT_EQ(voiceRecording().value(), 2);
  auto first = voiceNotesDone();
  auto second = voiceNotesDone();
  a();
  a();  // a second release does nothing
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(voiceRecording().value(), 1);
  rt::pumpUntil([] { return false; }, std::chrono::milliseconds(5));
  EXPECT_FALSE(first.done());
  b();
  EXPECT_EQ(voiceRecording().value(), 0);
  rt::pumpUntil([&] { return first.done() && second.done(); }, std::chrono::seconds(2));
  EXPECT_TRUE(first.done());
  EXPECT_TRUE(second.done());
}

}  // namespace
}  // namespace velmo::voice

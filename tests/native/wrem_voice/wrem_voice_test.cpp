// The core's voice exports, called through the built library by name, judged
// by outside programs: opusinfo and gst-discoverer-1.0 must accept what the
// core writes and agree on its playing time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "native/testkit/native_kit.h"
#include "tests/native/wrem_voice/voice_tools.h"

namespace {
using velmo::testkit::NativeLibrary;
namespace tk = velmo::testkit;

class WremVoice : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    lib = new NativeLibrary(velmo::testkit::libDir() + "/libwrem.so");
    dir = new std::string(tk::voiceScratch("core"));
  }
  static void TearDownTestSuite() {
    delete lib;
    lib = nullptr;
    tk::runTool("rm -rf '" + *dir + "'");
    delete dir;
  }
  void SetUp() override {
    for (const char* t : {"sox", "espeak-ng", "opusinfo", "opusenc", "gst-discoverer-1.0"})
      ASSERT_TRUE(tk::haveTool(t)) << t << " is missing: run scripts/setup.sh";
  }
  static std::string ogg(const std::string& src, const std::string& dst) {
    return lib->wremText("WremVoiceOgg", src.c_str(), dst.c_str());
  }
  static std::string peaks(const std::string& path, std::int32_t count) {
    return lib->wremText("WremVoicePeaks", path.c_str(), count);
  }
  static void stop(const std::string& dst) { lib->fn<void(const char*)>("WremVoiceStop")(dst.c_str()); }
  static std::string at(const std::string& name) { return *dir + "/" + name; }
  static void writeBytes(const std::string& path, const std::vector<std::uint8_t>& b) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  }
  static NativeLibrary* lib;
  static std::string* dir;
};
NativeLibrary* WremVoice::lib = nullptr;
std::string* WremVoice::dir = nullptr;

const std::regex kOkAnswer(R"(^ok (\d+) (\d+)$)");

// A 44-byte-header WAV with the given format fields around data bytes.
std::vector<std::uint8_t> wavWith(unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits,
                                  const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> w;
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) w.push_back(std::uint8_t(v >> (8 * i)));
  };
  auto put16 = [&](unsigned v) {
    w.push_back(std::uint8_t(v));
    w.push_back(std::uint8_t(v >> 8));
  };
  auto tag4 = [&](const char* t) { w.insert(w.end(), t, t + 4); };
  tag4("RIFF");
  put32(std::uint32_t(36 + data.size()));
  tag4("WAVE");
  tag4("fmt ");
  put32(16);
  put16(tag);
  put16(channels);
  put32(rate);
  put32(rate * channels * bits / 8);
  put16(channels * bits / 8);
  put16(bits);
  tag4("data");
  put32(std::uint32_t(data.size()));
  w.insert(w.end(), data.begin(), data.end());
  return w;
}

TEST_F(WremVoice, ToneAndSpeechEncodeToStreamsTheOutsideToolsAccept) {
  struct Case {
    std::string name;
    std::string wav;
  };
  const std::vector<Case> cases = {
      {"tone", tk::toneWav(*dir, "tone.wav", 3.0, 1000)},
      {"speech", tk::speechWav(*dir, "speech.wav", "Hello, this is a short voice note, recorded for the test.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(tk::fileExists(c.wav));
    const std::string dst = at(c.name + ".ogg");
    const std::string answer = ogg(c.wav, dst);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(answer, m, kOkAnswer)) << answer;
    EXPECT_EQ(std::stoull(m[2]), tk::fileBytes(dst).size());
    // The take's own length: data bytes / 2 at 16 kHz.
    const auto wavBytes = tk::fileBytes(c.wav).size();
    EXPECT_NEAR(double(std::stoll(m[1])), double(wavBytes - 44) / 32.0, 2.0);
    const auto info = tk::opusinfoMs(dst);
    const auto disc = tk::discovererMs(dst);
    ASSERT_TRUE(info) << "opusinfo refused the stream";
    ASSERT_TRUE(disc) << "gst-discoverer-1.0 refused the stream";
    EXPECT_LE(std::llabs(*info - *disc), 20);
    EXPECT_LE(std::llabs(*info - std::stoll(m[1])), 20);
  }
}

TEST_F(WremVoice, SourcesThatAreNot16BitPcmAnswerAnErrorAndLeaveNoFile) {
  const std::vector<std::uint8_t> some(3200, 0x11);
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<std::uint8_t> truncated = wavWith(1, 1, 16000, 16, some);
  truncated.resize(30);
  const std::vector<Case> cases = {
      {"empty", {}},
      {"garbage", std::vector<std::uint8_t>(500, 0x5A)},
      {"8-bit", wavWith(1, 1, 16000, 8, some)},
      {"24-bit", wavWith(1, 1, 16000, 24, some)},
      {"float", wavWith(3, 1, 16000, 32, some)},
      {"no channels", wavWith(1, 0, 16000, 16, some)},
      {"zero rate", wavWith(1, 1, 0, 16, some)},
      {"cut header", truncated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string src = at("bad_" + c.name + ".wav");
    const std::string dst = at("bad_" + c.name + ".ogg");
    writeBytes(src, c.bytes);
    const std::string answer = ogg(src, dst);
    EXPECT_EQ(answer.rfind("error: ", 0), 0u) << answer;
    EXPECT_FALSE(tk::fileExists(dst));
  }
  EXPECT_EQ(ogg(at("missing.wav"), at("missing.ogg")).rfind("error: ", 0), 0u);
  EXPECT_FALSE(tk::fileExists(at("missing.ogg")));
  EXPECT_EQ(ogg("", at("x.ogg")), "error: no path");
}

TEST_F(WremVoice, AStopEndsALongEncodeQuicklyAndLeavesNoFile) {
  const std::string src = tk::toneWav(*dir, "long.wav", 1200.0, 440);
  const std::string dst = at("long.ogg");
  std::string answer;
  std::atomic<bool> done{false};
  std::thread t([&] {
    answer = ogg(src, dst);
    done = true;
  });
  // Waits until the encode has written its first pages.
  const auto give = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done && (!tk::fileExists(dst) || tk::fileBytes(dst).size() < 4096) &&
         std::chrono::steady_clock::now() < give)
    std::this_thread::yield();
  ASSERT_FALSE(done.load()) << answer;
  const auto asked = std::chrono::steady_clock::now();
  stop(dst);
  t.join();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
  EXPECT_EQ(answer, "error: stopped");
  EXPECT_LE(took.count(), 100);
  EXPECT_FALSE(tk::fileExists(dst));
}

TEST_F(WremVoice, AStopOnlyEndsTheEncodeOfItsDestination) {
  const std::string src = tk::toneWav(*dir, "pair.wav", 2.0, 700);
  // A stop for nothing running leaves a later encode of another place alone;
  // one for the same place, just before its encode starts, still ends it.
  stop(at("elsewhere.ogg"));
  EXPECT_TRUE(std::regex_match(ogg(src, at("pair_a.ogg")), kOkAnswer));
  stop(at("pair_b.ogg"));
  EXPECT_EQ(ogg(src, at("pair_b.ogg")), "error: stopped");
  EXPECT_FALSE(tk::fileExists(at("pair_b.ogg")));
}

TEST_F(WremVoice, EncodesOfDifferentDestinationsRunSideBySide) {
  const std::string src = tk::speechWav(*dir, "side.wav", "One two three four five six.");
  std::vector<std::string> answers(4);
  std::vector<std::thread> ts;
  for (int i = 0; i < 4; ++i)
    ts.emplace_back([&, i] { answers[std::size_t(i)] = ogg(src, at("side_" + std::to_string(i) + ".ogg")); });
  for (auto& t : ts) t.join();
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(std::regex_match(answers[std::size_t(i)], kOkAnswer)) << answers[std::size_t(i)];
    EXPECT_EQ(tk::opusinfoMs(at("side_" + std::to_string(i) + ".ogg")), tk::opusinfoMs(at("side_0.ogg")));
  }
}

TEST_F(WremVoice, PeaksOfSilenceAreZeroAndOfAFullScaleToneNearOne) {
  const std::string quiet = tk::toneWav(*dir, "quiet.wav", 2.0, 1000, 0.0);
  const std::string loud = tk::toneWav(*dir, "loud.wav", 2.0, 1000, 1.0);
  ASSERT_TRUE(std::regex_match(ogg(quiet, at("quiet.ogg")), kOkAnswer));
  ASSERT_TRUE(std::regex_match(ogg(loud, at("loud.ogg")), kOkAnswer));
  for (const auto& [file, low, high] : {std::tuple{"quiet.ogg", 0.0, 0.0}, std::tuple{"loud.ogg", 0.85, 1.0}}) {
    SCOPED_TRACE(file);
    const auto j = nlohmann::json::parse(peaks(at(file), 30));
    ASSERT_TRUE(j["p"].is_array());
    ASSERT_EQ(j["p"].size(), 30u);
    // The encoder's look-ahead may leave the very first bucket's start soft.
    for (std::size_t i = 1; i < 29; ++i) {
      EXPECT_GE(j["p"][i].get<double>(), low) << i;
      EXPECT_LE(j["p"][i].get<double>(), high) << i;
    }
  }
  // Files made by opusenc read as well, and the count is honoured.
  ASSERT_EQ(tk::runTool("opusenc --quiet '" + loud + "' '" + at("loud_tools.ogg") + "'"), 0);
  EXPECT_EQ(nlohmann::json::parse(peaks(at("loud_tools.ogg"), 7))["p"].size(), 7u);
}

TEST_F(WremVoice, PeaksRefuseWhatIsNotOggOpus) {
  writeBytes(at("not.ogg"), std::vector<std::uint8_t>(300, 0x4F));
  EXPECT_EQ(peaks(at("not.ogg"), 30).rfind("error: ", 0), 0u);
  EXPECT_EQ(peaks(at("nothing_here.ogg"), 30).rfind("error: ", 0), 0u);
  EXPECT_EQ(peaks(at("not.ogg"), 0), "error: bad count");
  EXPECT_EQ(peaks(at("not.ogg"), 1001), "error: bad count");
}

}  // namespace

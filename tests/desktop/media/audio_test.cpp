// Voice playback through GStreamer, with a test sink in place of the audio
// device: the kinds, loading and its failures, playing to the end, seeking
// after it, the sealed file played from a memory copy, volume and dispose.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "../sealed_fixture.h"
#include "desktop/audio_player.h"
#include "media_test_util.h"
#include "runtime/files.h"

namespace velmo::desktop {
namespace {

using testing::rawRead;
using testing::rawWrite;
using testing::runUntil;
using testing::TempDir;

constexpr const char* kTestSink = "fakesink sync=true";

// The registry cache of this test program, made once.
const std::string& cacheFolder() {
  static TempDir* dir = new TempDir();  // kept for the life of the program
  return dir->path();
}

std::shared_ptr<Gst> gst() { return Gst::instance(cacheFolder()); }

std::vector<std::uint8_t> bytesOf(const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); }

TEST(VoiceKind, FromTheFirstTwelveBytes) {
  struct Case {
    std::string head;
    std::optional<VoiceKind> kind;
  };
  const std::vector<Case> cases = {
      {"OggS", VoiceKind::ogg},
      {"OggS\x00\x02whatever", VoiceKind::ogg},  // taken as Opus whatever it holds
      {std::string("RIFF\x24\x00\x00\x00WAVE", 12), VoiceKind::wav},
      {std::string("RIFF\x24\x00\x00\x00" "AVI ", 12), std::nullopt},
      {"RIFF", std::nullopt},  // too short for the WAVE test
      {"RIFF1234WAV", std::nullopt},
      {"ID3\x03", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(voiceKindOf(bytesOf(c.head)), c.kind) << c.head;
}

TEST(VoiceKind, PipelinesEndInTheVolumeAndTheAudioSink) {
  EXPECT_EQ(voicePipelineText(VoiceKind::wav),
            "filesrc name=src ! wavparse ! audioconvert ! audioresample ! volume name=vol ! autoaudiosink");
  EXPECT_EQ(voicePipelineText(VoiceKind::ogg),
            "filesrc name=src ! oggdemux ! opusdec ! audioconvert ! audioresample ! volume name=vol ! autoaudiosink");
}

class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gst()) << "GStreamer did not open";
    const char* registry = ::getenv("GST_REGISTRY");
    EXPECT_EQ(std::string(registry ? registry : ""), cacheFolder() + "/gst-registry.bin");
    audio = std::make_unique<DesktopAudio>(cacheFolder(), sink);
  }
  void TearDown() override {
    if (audio) rt::waitFor(audio->disposeAllPlayers());
    audio.reset();
  }

  std::shared_ptr<DesktopPlayer> player(const std::string& id = "p") {
    auto made = rt::waitFor(audio->init(id));
    auto p = std::dynamic_pointer_cast<DesktopPlayer>(made);
    subs.push_back(p->events().listen([this](const PlaybackEvent& e) { events.push_back(e); }));
    subs.push_back(p->data().listen([this](const PlayerData& d) { data.push_back(d); }));
    return p;
  }
  std::string wav(const std::string& name, int millis) {
    const std::string path = dir / name;
    rawWrite(path, testing::wavOf(millis));
    return path;
  }
  // Loads with the clock moving; answers the finished task.
  rt::Task<std::optional<std::int64_t>> load(DesktopPlayer& p, const std::string& path,
                                             std::optional<std::int64_t> at = std::nullopt) {
    auto t = p.load(AudioSource::of("file://" + path), at, std::nullopt);
    EXPECT_TRUE(runUntil(clock.get(), [&] { return t.done(); }));
    return t;
  }
  bool completes(DesktopPlayer& p) {
    return runUntil(clock.get(), [&] { return p.state() == ProcessingState::completed; }, 100);
  }
  std::vector<ProcessingState> states() const {
    std::vector<ProcessingState> out;
    for (const auto& e : events) out.push_back(e.state);
    return out;
  }

  std::string sink = kTestSink;
  rt::ScopedVirtualClock clock;
  TempDir dir;
  std::unique_ptr<DesktopAudio> audio;
  std::vector<PlaybackEvent> events;
  std::vector<PlayerData> data;
  std::vector<rt::Subscription> subs;
};

TEST_F(AudioTest, LoadsAPlainWavAndPlaysItToTheEnd) {
  auto p = player();
  const std::string path = wav("a.wav", 300);
  auto loaded = load(*p, path);
  ASSERT_FALSE(loaded.failed()) << rt::errorText(loaded.error());
  ASSERT_TRUE(loaded.get());
  EXPECT_NEAR(static_cast<double>(*loaded.get()), 300000.0, 1000.0);
  EXPECT_EQ(p->pipe().location(), path);  // a plain file plays through its path
  EXPECT_EQ(p->state(), ProcessingState::ready);
  EXPECT_EQ(states(), (std::vector<ProcessingState>{ProcessingState::loading, ProcessingState::ready}));
  EXPECT_EQ(events.back().durationUs, loaded.get());
  EXPECT_EQ(events.back().bufferedPositionUs, *loaded.get());

  rt::waitFor(p->play());
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].playing, true);
  EXPECT_TRUE(p->polling());
  ASSERT_TRUE(completes(*p));
  EXPECT_FALSE(p->polling());
  EXPECT_EQ(events.back().state, ProcessingState::completed);
  EXPECT_EQ(events.back().updatePositionUs, *loaded.get());
  EXPECT_FALSE(events.back().errorCode);
}

TEST_F(AudioTest, PlayBeforeLoadStartsOnceReady) {
  auto p = player();
  rt::waitFor(p->play());
  EXPECT_FALSE(p->polling());  // idle: nothing plays yet
  EXPECT_EQ(p->pipe().askedState(), Gst::kNull);
  auto loaded = load(*p, wav("b.wav", 200));
  ASSERT_FALSE(loaded.failed());
  EXPECT_TRUE(p->polling());
  EXPECT_EQ(p->pipe().askedState(), Gst::kPlaying);
  EXPECT_TRUE(completes(*p));
}

TEST_F(AudioTest, SeekAfterTheEndIsReadyAndPlaysOn) {
  auto p = player();
  ASSERT_FALSE(load(*p, wav("c.wav", 200)).failed());
  rt::waitFor(p->play());
  ASSERT_TRUE(completes(*p));
  events.clear();
  rt::waitFor(p->seek(0, std::nullopt));
  EXPECT_EQ(p->state(), ProcessingState::ready);
  EXPECT_TRUE(p->polling());
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].state, ProcessingState::ready);
  EXPECT_EQ(events[0].updatePositionUs, 0);
  EXPECT_TRUE(completes(*p));

  // Paused: a seek after the end makes it ready without playing.
  rt::waitFor(p->pause());
  EXPECT_EQ(data.back().playing, false);
  rt::waitFor(p->seek(50000, std::nullopt));
  EXPECT_EQ(p->state(), ProcessingState::ready);
  EXPECT_FALSE(p->polling());
}

TEST_F(AudioTest, AnInitialPositionSeeksBeforeReady) {
  auto p = player();
  auto loaded = load(*p, wav("d.wav", 400), 100000);
  ASSERT_FALSE(loaded.failed());
  EXPECT_EQ(events.back().state, ProcessingState::ready);
  EXPECT_EQ(events.back().updatePositionUs, 100000);
  EXPECT_TRUE(runUntil(clock.get(), [&] { return p->pipe().position() >= 90000; }, 20, std::chrono::seconds(5)));
}

TEST_F(AudioTest, OggOpusLoadsAndPlays) {
  // An Ogg Opus file made with GStreamer's own encoder.
  const std::string path = dir / "v.ogg";
  auto g = gst();
  const std::string text = "audiotestsrc num-buffers=15 samplesperbuffer=1600 ! audio/x-raw,rate=16000,channels=1 ! "
                           "audioconvert ! opusenc ! oggmux ! filesink location=" + path;
  void* error = nullptr;
  void* enc = g->parseLaunch(text.c_str(), &error);
  ASSERT_FALSE(error);
  ASSERT_TRUE(enc);
  void* bus = g->getBus(enc);
  g->setState(enc, Gst::kPlaying);
  ASSERT_TRUE(rt::pumpUntil([&] { return g->took(bus, Gst::kEos | Gst::kError); },
                            std::chrono::seconds(20)));
  g->setState(enc, Gst::kNull);
  g->objectUnref(bus);
  g->objectUnref(enc);
  ASSERT_EQ(voiceKindOf(rawRead(path)), VoiceKind::ogg);

  auto p = player();
  auto loaded = load(*p, path);
  ASSERT_FALSE(loaded.failed()) << rt::errorText(loaded.error());
  ASSERT_TRUE(loaded.get());
  EXPECT_GT(*loaded.get(), 1000000 - 100000);
  rt::waitFor(p->play());
  EXPECT_TRUE(completes(*p));
}

TEST_F(AudioTest, ASealedVoiceFilePlaysThroughADescriptor) {
  testing::SealedFixture sealed;
  rt::setProcessFileSystem(sealed.io);
  const std::string path = sealed.media("voice.wav");
  rt::file(path)->writeAsBytes(testing::wavOf(200));
  auto p = player();
  auto loaded = load(*p, path);
  const std::string location = p->pipe().location();
  rt::setProcessFileSystem(nullptr);
  ASSERT_FALSE(loaded.failed()) << rt::errorText(loaded.error());
  EXPECT_NEAR(static_cast<double>(loaded.get().value_or(0)), 200000.0, 1000.0);
  // GStreamer read the plain bytes from a memory copy, never the sealed file.
  EXPECT_EQ(location.rfind("/proc/self/fd/", 0), 0u) << location;
  EXPECT_NE(location.find_first_of("0123456789"), std::string::npos);
  const auto stored = rawRead(path);
  ASSERT_GE(stored.size(), 4u);
  EXPECT_EQ(std::string(stored.begin(), stored.begin() + 4), "VELM");
  rt::waitFor(p->play());
  EXPECT_TRUE(completes(*p));
  // A new load drops the copy with the old pipeline.
  ASSERT_FALSE(load(*p, wav("plain.wav", 100)).failed());
  EXPECT_EQ(p->pipe().location(), dir / "plain.wav");
}

TEST_F(AudioTest, LoadFailures) {
  auto p = player();
  const std::string text = dir / "notes.txt";
  rawWrite(text, bytesOf("not a voice note at all"));
  const std::string avi = dir / "x.wav";
  rawWrite(avi, bytesOf(std::string("RIFF\x24\x00\x00\x00" "AVI LIST", 16)));
  for (const auto& path : {text, avi, dir / "missing.wav"}) {
    events.clear();
    auto t = load(*p, path);
    ASSERT_TRUE(t.failed()) << path;
    EXPECT_EQ(rt::errorText(t.error()), "this file does not play here");
    EXPECT_EQ(states(), (std::vector<ProcessingState>{ProcessingState::loading, ProcessingState::idle}));
    EXPECT_EQ(p->state(), ProcessingState::idle);
  }
  for (auto source : {AudioSource::of("https://example.org/a.ogg"), AudioSource::list({})}) {
    auto t = p->load(source, std::nullopt, std::nullopt);
    ASSERT_TRUE(t.failed());
    EXPECT_EQ(rt::errorText(t.error()), "only files play here");
  }
}

TEST_F(AudioTest, AListPlaysTheMemberAtTheIndexClamped) {
  auto p = player();
  const std::string a = wav("one.wav", 100);
  const std::string b = wav("two.wav", 100);
  auto src = AudioSource::list({AudioSource::of("file://" + a), AudioSource::of("file://" + b)});
  auto t = p->load(src, std::nullopt, 7);
  ASSERT_TRUE(runUntil(clock.get(), [&] { return t.done(); }));
  ASSERT_FALSE(t.failed());
  EXPECT_EQ(p->pipe().location(), b);
}

TEST_F(AudioTest, VolumeIsClampedButReportedAsAsked) {
  auto p = player();
  rt::waitFor(p->setVolume(1.5));
  EXPECT_EQ(p->pipe().volumeValue(), 1.0);
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].volume, 1.5);
  rt::waitFor(p->setVolume(-2));
  EXPECT_EQ(p->pipe().volumeValue(), 0.0);
  // The volume carries over a new pipeline.
  rt::waitFor(p->setVolume(0.25));
  ASSERT_FALSE(load(*p, wav("v.wav", 100)).failed());
  EXPECT_EQ(p->pipe().volumeValue(), 0.25);
}

TEST_F(AudioTest, DisposeTwiceAndTheStreamsAfter) {
  auto p = player();
  ASSERT_FALSE(load(*p, wav("e.wav", 300)).failed());
  rt::waitFor(p->play());
  rt::waitFor(p->dispose());
  EXPECT_TRUE(p->pipe().disposed());
  EXPECT_FALSE(p->pipe().hasPipeline());
  EXPECT_FALSE(p->polling());
  events.clear();
  data.clear();
  rt::waitFor(p->dispose());
  rt::waitFor(p->play());
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(data.empty());
  // A disposed pipe builds nothing again.
  EXPECT_FALSE(p->pipe().build(wav("f.wav", 100)));
}

TEST_F(AudioTest, PlayersByIdAndDisposeAll) {
  auto a = player("a");
  auto first = audio->player("a");
  auto again = player("a");  // takes the place of the earlier one
  EXPECT_NE(audio->player("a"), first);
  auto b = player("b");
  rt::waitFor(audio->disposePlayer("a"));
  EXPECT_FALSE(audio->player("a"));
  EXPECT_TRUE(again->pipe().disposed());
  rt::waitFor(audio->disposeAllPlayers());
  EXPECT_FALSE(audio->player("b"));
  EXPECT_TRUE(b->pipe().disposed());
  rt::waitFor(audio->disposePlayer("nobody"));
}

class AudioErrorTest : public AudioTest {
 protected:
  AudioErrorTest() { sink = "fakesink sync=true state-error=paused-to-playing"; }
};

TEST_F(AudioErrorTest, AnErrorWhilePlayingIsReportedOnce) {
  auto p = player();
  ASSERT_FALSE(load(*p, wav("g.wav", 300)).failed());
  rt::waitFor(p->play());
  ASSERT_TRUE(runUntil(clock.get(), [&] { return !p->polling(); }, 100));
  EXPECT_EQ(p->state(), ProcessingState::idle);
  const auto& e = events.back();
  EXPECT_EQ(e.state, ProcessingState::idle);
  EXPECT_EQ(e.errorCode, 1);
  EXPECT_EQ(e.errorMessage, "playback failed");
  EXPECT_EQ(e.updatePositionUs, 0);
  EXPECT_FALSE(p->pipe().failed());  // reported once
}

class AudioPrerollErrorTest : public AudioTest {
 protected:
  AudioPrerollErrorTest() { sink = "fakesink sync=true state-error=ready-to-paused"; }
};

TEST_F(AudioPrerollErrorTest, AnErrorWhilePrerollingFailsTheLoad) {
  auto p = player();
  auto t = load(*p, wav("h.wav", 100));
  ASSERT_TRUE(t.failed());
  EXPECT_EQ(rt::errorText(t.error()), "this file does not play here");
  EXPECT_EQ(p->state(), ProcessingState::idle);
}

}  // namespace
}  // namespace velmo::desktop

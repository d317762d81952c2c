// The voice controls' desktop devices: the recorder drives the recording
// service under one id (a stand-in recorder program writes the take, the level
// arrives every 100 ms, stop answers the file), and the player maps the audio
// platform's events onto playing flags, processing states and positions.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "desktop/audio_player.h"
#include "desktop/recorder.h"
#include "desktop/voice_devices.h"
#include "media_test_util.h"
#include "runtime/files.h"
#include "runtime/loop.h"

namespace velmo::desktop {
namespace {

// A stand-in "parecord": sends "sound.raw" beside it, then waits to be killed.
void voiceDevicesProgram(const std::string& folder) {
  rt::plainFileSystem()->directory(folder)->create(true);
  const std::string path = folder + "/parecord";
  std::ofstream out(path);
  out << "#!/bin/sh\n"
         "d=$(dirname \"$0\")\n"
         "[ -f \"$d/sound.raw\" ] && /bin/cat \"$d/sound.raw\"\n"
         "exec /bin/sleep 30\n";
  out.close();
  ::chmod(path.c_str(), 0755);
}

TEST(DeskVoiceDevices, TheRecorderWritesATakeAndReportsLevels) {
  rt::ScopedVirtualClock clock;
  testing::TempDir dir;
  const std::string bin = dir.path() + "/bin";
  voiceDevicesProgram(bin);
  std::vector<std::uint8_t> loud;
  for (int i = 0; i < 3200; ++i) {
    loud.push_back(0x00);
    loud.push_back(0x40);  // 16384: half of full scale, −6 dBFS
  }
  testing::rawWrite(bin + "/sound.raw", loud);
  auto service = std::make_shared<WinRecord>(std::make_unique<ProcessMic>(
      startRecorderProgram, [bin](int rate, int ch) { return micCommand(rate, ch, bin); }));
  auto mic = deskVoiceRecorder(service);
  EXPECT_TRUE(rt::waitFor(mic->hasPermission()));
  std::vector<double> levels;
  auto sub = mic->levels().listen([&](const double& db) { levels.push_back(db); });
  const std::string take = dir.path() + "/vn_1.wav";
  rt::waitFor(mic->start(take));
  ASSERT_TRUE(rt::pumpUntil([&] { return service->mic()->queuedBytes() >= 6400; }, std::chrono::seconds(10)));
  clock->advance(100);
  clock->advance(100);
  ASSERT_GE(levels.size(), 1u) << "a level every 100 ms";
  EXPECT_NEAR(levels.front(), -6.02, 0.1);
  auto path = rt::waitFor(mic->stop());
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, take);
  const auto bytes = testing::rawRead(take);
  EXPECT_EQ(bytes.size(), 44u + 6400u);
  const auto after = levels.size();
  clock->advance(300);
  EXPECT_EQ(levels.size(), after) << "no levels once stopped";
  rt::waitFor(mic->dispose());
}

class VoiceDevicesFakePlayer final : public AudioPlatformPlayer {
 public:
  const std::string& id() const override { return id_; }
  rt::Task<std::optional<std::int64_t>> load(AudioSource s, std::optional<std::int64_t>, std::optional<int>) override {
    uris.push_back(s.uri);
    return rt::ready(std::optional<std::int64_t>(12'000'000));
  }
  rt::Task<void> play() override {
    data_.add({true, std::nullopt});
    return rt::ready();
  }
  rt::Task<void> pause() override {
    data_.add({false, std::nullopt});
    return rt::ready();
  }
  rt::Task<void> seek(std::optional<std::int64_t> us, std::optional<int>) override {
    seeks.push_back(us.value_or(-1));
    return rt::ready();
  }
  rt::Task<void> setVolume(double) override { return rt::ready(); }
  rt::Task<void> setSpeed(double) override { return rt::ready(); }
  rt::Task<void> setLoopMode(int) override { return rt::ready(); }
  rt::Task<void> setShuffleMode(int) override { return rt::ready(); }
  rt::Task<void> dispose() override { return rt::ready(); }
  rt::Subject<PlaybackEvent>& events() override { return events_; }
  rt::Subject<PlayerData>& data() override { return data_; }
  void say(ProcessingState s, std::int64_t us) {
    PlaybackEvent e;
    e.state = s;
    e.updatePositionUs = us;
    events_.add(e);
  }
  std::vector<std::string> uris;
  std::vector<std::int64_t> seeks;

 private:
  std::string id_ = "x";
  rt::Subject<PlaybackEvent> events_;
  rt::Subject<PlayerData> data_;
};

class VoiceDevicesFakePlatform final : public AudioPlatform {
 public:
  rt::Task<std::shared_ptr<AudioPlatformPlayer>> init(const std::string& id) override {
    ids.push_back(id);
    return rt::ready(std::shared_ptr<AudioPlatformPlayer>(player));
  }
  rt::Task<void> disposePlayer(const std::string& id) override {
    disposed.push_back(id);
    return rt::ready();
  }
  rt::Task<void> disposeAllPlayers() override { return rt::ready(); }
  std::shared_ptr<VoiceDevicesFakePlayer> player = std::make_shared<VoiceDevicesFakePlayer>();
  std::vector<std::string> ids, disposed;
};

TEST(DeskVoiceDevices, ThePlayerMapsThePlatformsEvents) {
  auto platform = std::make_shared<VoiceDevicesFakePlatform>();
  auto player = deskVoicePlayer(platform);
  std::vector<controls::PlayerState> states;
  std::vector<std::int64_t> positions;
  auto s1 = player->states().listen([&](const controls::PlayerState& s) { states.push_back(s); });
  auto s2 = player->positions().listen([&](const std::int64_t& us) { positions.push_back(us); });
  EXPECT_EQ(rt::waitFor(player->setFile("/tmp/a b.wav")), 12'000'000);
  EXPECT_EQ(platform->player->uris, std::vector<std::string>{"file:///tmp/a%20b.wav"});
  rt::waitFor(player->play());
  ASSERT_FALSE(states.empty());
  EXPECT_TRUE(states.back().playing);
  platform->player->say(ProcessingState::ready, 3'000'000);
  EXPECT_EQ(positions.back(), 3'000'000);
  platform->player->say(ProcessingState::completed, 12'000'000);
  EXPECT_EQ(states.back().processing, controls::PlayerProcessing::completed);
  rt::waitFor(player->stop());
  EXPECT_EQ(states.back().processing, controls::PlayerProcessing::idle) << "a stop leaves the player idle";
  EXPECT_FALSE(states.back().playing);
  rt::waitFor(player->dispose());
  EXPECT_EQ(platform->disposed, platform->ids) << "one platform player per voice player, disposed with it";
}

}  // namespace
}  // namespace velmo::desktop

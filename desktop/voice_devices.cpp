#include "desktop/voice_devices.h"

#include <glib.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "desktop/audio_player.h"
#include "desktop/recorder.h"
#include "runtime/clock.h"

namespace velmo::desktop {

namespace {

constexpr std::int64_t kLevelEveryMs = 100;

std::string nextVoiceId(const char* prefix) {
  static std::atomic<std::uint64_t> n{0};
  return std::string(prefix) + std::to_string(++n);
}

class DeskVoiceRecorder final : public controls::VoiceRecorder {
 public:
  explicit DeskVoiceRecorder(std::shared_ptr<RecordPlatform> s) : service_(std::move(s)), id_(nextVoiceId("mic-")) {}
  ~DeskVoiceRecorder() override { levelTimer_.cancel(); }

  rt::Task<bool> hasPermission() override { return rt::ready(service_ && service_->hasPermission(id_)); }
  rt::Task<void> start(std::string path) override {
    if (!service_) throw std::runtime_error("no recording service");
    // Named first: a temporary inside a co_await expression does not outlive it safely.
    const RecordConfig config;
    auto starting = service_->start(id_, config, path);
    co_await starting;
    levelTimer_ = rt::Timer::periodic(kLevelEveryMs, [this] { levels_.add(service_->getAmplitude(id_)); });
  }
  rt::Task<std::optional<std::string>> stop() override {
    levelTimer_.cancel();
    if (!service_) co_return std::nullopt;
    auto stopping = service_->stop(id_);
    co_return co_await stopping;
  }
  rt::Subject<double>& levels() override { return levels_; }
  rt::Task<void> dispose() override {
    levelTimer_.cancel();
    if (!service_) co_return;
    auto disposing = service_->dispose(id_);
    co_await disposing;
  }
  std::string failedLine() override { return micFailedLine(); }
  std::string refusedLine() override { return micRefusedLine(); }

 private:
  std::shared_ptr<RecordPlatform> service_;
  std::string id_;
  rt::Subject<double> levels_;
  rt::Timer levelTimer_;
};

std::string fileUriOf(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) throw std::runtime_error("not a file path");
  std::string out(uri);
  g_free(uri);
  return out;
}

class DeskVoicePlayer final : public controls::VoicePlayer {
 public:
  explicit DeskVoicePlayer(std::shared_ptr<AudioPlatform> p) : platform_(std::move(p)), id_(nextVoiceId("voice-")) {}

  rt::Task<std::optional<std::int64_t>> setFile(std::string path) override {
    auto player = co_await ensure();
    const AudioSource source = AudioSource::of(fileUriOf(path));
    auto loading = player->load(source, std::nullopt, std::nullopt);
    co_return co_await loading;
  }
  rt::Task<void> play() override {
    auto player = co_await ensure();
    auto playing = player->play();
    co_await playing;
  }
  rt::Task<void> pause() override {
    if (!player_) co_return;
    auto pausing = player_->pause();
    co_await pausing;
  }
  rt::Task<void> stop() override {
    if (!player_) co_return;
    auto pausing = player_->pause();
    co_await pausing;
    auto seeking = player_->seek(0, std::nullopt);
    co_await seeking;
    playing_ = false;
    states_.add({false, controls::PlayerProcessing::idle});
  }
  rt::Task<void> seek(std::int64_t us) override {
    if (!player_) co_return;
    auto seeking = player_->seek(us, std::nullopt);
    co_await seeking;
  }
  rt::Task<void> dispose() override {
    subs_.clear();
    player_.reset();
    if (!platform_) co_return;
    auto disposing = platform_->disposePlayer(id_);
    co_await disposing;
  }
  rt::Subject<controls::PlayerState>& states() override { return states_; }
  rt::Subject<std::int64_t>& positions() override { return positions_; }

 private:
  rt::Task<std::shared_ptr<AudioPlatformPlayer>> ensure() {
    if (player_) co_return player_;
    if (!platform_) throw std::runtime_error("no audio platform");
    auto making = platform_->init(id_);
    auto made = co_await making;
    if (player_) co_return player_;
    player_ = made;
    subs_.push_back(player_->data().listen([this](const PlayerData& d) {
      if (!d.playing) return;
      playing_ = *d.playing;
      states_.add({playing_, processing_});
    }));
    subs_.push_back(player_->events().listen([this](const PlaybackEvent& e) {
      processing_ = e.state == ProcessingState::completed ? controls::PlayerProcessing::completed
                    : e.state == ProcessingState::ready   ? controls::PlayerProcessing::ready
                    : e.state == ProcessingState::loading ? controls::PlayerProcessing::loading
                                                          : controls::PlayerProcessing::idle;
      states_.add({playing_, processing_});
      positions_.add(e.updatePositionUs);
    }));
    co_return player_;
  }

  std::shared_ptr<AudioPlatform> platform_;
  std::string id_;
  std::shared_ptr<AudioPlatformPlayer> player_;
  std::vector<rt::Subscription> subs_;
  rt::Subject<controls::PlayerState> states_;
  rt::Subject<std::int64_t> positions_;
  bool playing_ = false;
  controls::PlayerProcessing processing_ = controls::PlayerProcessing::idle;
};

}  // namespace

std::unique_ptr<controls::VoiceRecorder> deskVoiceRecorder(std::shared_ptr<RecordPlatform> service) {
  return std::make_unique<DeskVoiceRecorder>(std::move(service));
}

std::shared_ptr<controls::VoicePlayer> deskVoicePlayer(std::shared_ptr<AudioPlatform> platform) {
  return std::make_shared<DeskVoicePlayer>(std::move(platform));
}

void installDeskVoiceDevices() {
  controls::voiceRecorderMaker() = [] { return deskVoiceRecorder(recordPlatform()); };
  controls::voicePlayerMaker() = [] { return deskVoicePlayer(audioPlatform()); };
}

}  // namespace velmo::desktop

#pragma once
// Voice-note playback on the desktop: local WAV and Ogg Opus files, each player
// through a GStreamer pipeline of its own built from a parse-launch text and
// ending in a volume element and the audio sink. GStreamer is opened at run
// time ("libgstreamer-1.0.so.0"); without it no player can be made. A voice
// file under a sealed folder plays from a memory copy of its plain bytes
// ("/proc/self/fd/N"), so GStreamer never reads the sealed file and no plain
// copy reaches the disk.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "runtime/clock.h"
#include "runtime/notifier.h"
#include "runtime/task.h"

namespace velmo::desktop {

class MemFile;

enum class VoiceKind { ogg, wav };
// From the first 12 bytes: "OggS" (played as Opus), or "RIFF" with "WAVE" at 8.
std::optional<VoiceKind> voiceKindOf(std::span<const std::uint8_t> head);

inline constexpr const char* kAudioSink = "autoaudiosink";
// The parse-launch text of a kind, ending in the given sink.
std::string voicePipelineText(VoiceKind kind, const std::string& sink = kAudioSink);

// The process's binding of the GStreamer library (made at most once).
class Gst {
 public:
  // The first call sets GST_REGISTRY into the cache folder (when known), opens
  // the library and initialises it; every later call answers the same.
  static std::shared_ptr<Gst> instance(const std::optional<std::string>& cacheFolder = std::nullopt);

  using Element = void;
  void (*init)(int*, char***) = nullptr;
  Element* (*parseLaunch)(const char*, void** error) = nullptr;
  Element* (*binGetByName)(Element*, const char*) = nullptr;
  void (*errorFree)(void*) = nullptr;
  int (*setState)(Element*, int) = nullptr;
  int (*getState)(Element*, int* state, int* pending, std::uint64_t timeout) = nullptr;
  int (*queryPosition)(Element*, int format, std::int64_t* cur) = nullptr;
  int (*queryDuration)(Element*, int format, std::int64_t* cur) = nullptr;
  int (*seekSimple)(Element*, int format, int flags, std::int64_t pos) = nullptr;
  void* (*getBus)(Element*) = nullptr;
  void* (*busPopFiltered)(void* bus, int types) = nullptr;
  void (*objectUnref)(void*) = nullptr;
  void (*miniObjectUnref)(void*) = nullptr;
  // g_object_set, used with a text value and with a double value.
  void (*objectSet)(void*, const char*, ...) = nullptr;
  // Tells an error message (with its structure) from an end-of-stream one.
  const void* (*messageStructure)(void* message) = nullptr;

  static constexpr int kNull = 1, kPaused = 3, kPlaying = 4;
  static constexpr int kFailure = 0, kSuccess = 1;
  static constexpr int kTime = 3;
  static constexpr int kSeekFlags = 3;  // flush, accurate
  static constexpr int kEos = 1, kError = 2;

  // Pops one message of the types from the bus (released): whether there was
  // one. Messages of other types before it are discarded by the bus.
  bool took(void* bus, int types) const;
  enum class Ending { none, eos, error };
  // Pops one end-of-stream or error message (released).
  Ending takeEnding(void* bus) const;

 private:
  void* lib_ = nullptr;
};

// One player's pipeline.
class GstPipe {
 public:
  GstPipe(std::shared_ptr<Gst> gst, std::string sink = kAudioSink);
  ~GstPipe();
  GstPipe(const GstPipe&) = delete;
  GstPipe& operator=(const GstPipe&) = delete;

  // Builds the pipeline of the file (dropping the previous one): whether it is ready.
  bool build(const std::string& path);
  // Builds and prerolls; the duration in microseconds, or none.
  rt::Task<std::optional<std::int64_t>> load(std::string path);
  void play();
  void pause();
  void seek(std::int64_t positionUs);
  std::int64_t position();  // microseconds; 0 without a pipeline
  void volume(double v);    // clamped to 0..1, kept across rebuilds
  bool ended();
  // "playback failed" once for each error the bus reported, else none.
  std::optional<std::string> failed();
  void dispose();

  bool hasPipeline() const { return pipeline_ != nullptr; }
  bool disposed() const { return disposed_; }
  double volumeValue() const { return volume_; }
  // What the source element reads: the path, or "/proc/self/fd/N" of a memory copy.
  const std::string& location() const { return location_; }
  // The last state asked of the pipeline (Gst::kNull when none).
  int askedState() const { return asked_; }

 private:
  void drop();
  void setState(int state);
  // Takes every waiting end-of-stream and error message into the flags below
  // (one pop for both kinds, since popping one kind discards the other).
  void drain();

  std::shared_ptr<Gst> gst_;
  std::string sink_;
  void* pipeline_ = nullptr;
  void* bus_ = nullptr;
  void* vol_ = nullptr;
  double volume_ = 1.0;
  std::unique_ptr<MemFile> copy_;
  std::optional<std::string> failure_;
  bool eos_ = false;
  bool disposed_ = false;
  std::string location_;
  int asked_ = Gst::kNull;
  std::uint64_t generation_ = 0;
};

enum class ProcessingState { idle, loading, ready, completed };

// A playback event of a player.
struct PlaybackEvent {
  ProcessingState state = ProcessingState::idle;
  std::int64_t updateTimeMs = 0;
  std::int64_t updatePositionUs = 0;
  std::int64_t bufferedPositionUs = 0;
  std::optional<std::int64_t> durationUs;
  int currentIndex = 0;
  std::optional<int> errorCode;
  std::optional<std::string> errorMessage;
};

// Player data: the playing flag or the volume as asked.
struct PlayerData {
  std::optional<bool> playing;
  std::optional<double> volume;
};

// What a player is asked to load: a URI or a list of sources.
struct AudioSource {
  std::string uri;
  std::vector<AudioSource> children;
  bool isList = false;

  static AudioSource of(std::string u) {
    AudioSource s;
    s.uri = std::move(u);
    return s;
  }
  static AudioSource list(std::vector<AudioSource> members) {
    AudioSource s;
    s.children = std::move(members);
    s.isList = true;
    return s;
  }
};

// A player of the audio player component.
class AudioPlatformPlayer {
 public:
  virtual ~AudioPlatformPlayer() = default;
  virtual const std::string& id() const = 0;
  virtual rt::Task<std::optional<std::int64_t>> load(AudioSource source, std::optional<std::int64_t> initialPositionUs,
                                                     std::optional<int> initialIndex) = 0;
  virtual rt::Task<void> play() = 0;
  virtual rt::Task<void> pause() = 0;
  virtual rt::Task<void> seek(std::optional<std::int64_t> positionUs, std::optional<int> index) = 0;
  virtual rt::Task<void> setVolume(double volume) = 0;
  virtual rt::Task<void> setSpeed(double speed) = 0;
  virtual rt::Task<void> setLoopMode(int mode) = 0;
  virtual rt::Task<void> setShuffleMode(int mode) = 0;
  virtual rt::Task<void> dispose() = 0;
  virtual rt::Subject<PlaybackEvent>& events() = 0;
  virtual rt::Subject<PlayerData>& data() = 0;
};

// The platform side of the audio player component.
class AudioPlatform {
 public:
  virtual ~AudioPlatform() = default;
  virtual rt::Task<std::shared_ptr<AudioPlatformPlayer>> init(const std::string& playerId) = 0;
  virtual rt::Task<void> disposePlayer(const std::string& playerId) = 0;
  virtual rt::Task<void> disposeAllPlayers() = 0;
};
// The process's audio platform (none until the desktop entry installs one).
std::shared_ptr<AudioPlatform>& audioPlatform();

class DesktopPlayer final : public AudioPlatformPlayer, public std::enable_shared_from_this<DesktopPlayer> {
 public:
  DesktopPlayer(std::string id, std::unique_ptr<GstPipe> pipe);
  ~DesktopPlayer() override;

  const std::string& id() const override { return id_; }
  rt::Task<std::optional<std::int64_t>> load(AudioSource source, std::optional<std::int64_t> initialPositionUs,
                                             std::optional<int> initialIndex) override;
  rt::Task<void> play() override;
  rt::Task<void> pause() override;
  rt::Task<void> seek(std::optional<std::int64_t> positionUs, std::optional<int> index) override;
  rt::Task<void> setVolume(double volume) override;
  rt::Task<void> setSpeed(double) override { return rt::ready(); }
  rt::Task<void> setLoopMode(int) override { return rt::ready(); }
  rt::Task<void> setShuffleMode(int) override { return rt::ready(); }
  rt::Task<void> dispose() override;
  rt::Subject<PlaybackEvent>& events() override { return events_; }
  rt::Subject<PlayerData>& data() override { return data_; }

  ProcessingState state() const { return state_; }
  bool playing() const { return playing_; }
  bool polling() const { return poll_.active(); }
  GstPipe& pipe() { return *pipe_; }
  // One look at the pipeline, as the 100 ms poll does.
  void look();

 private:
  void start();
  void stopPoll();
  void say(std::optional<std::int64_t> positionUs = std::nullopt, std::optional<std::string> error = std::nullopt);

  std::string id_;
  std::unique_ptr<GstPipe> pipe_;
  rt::Subject<PlaybackEvent> events_;
  rt::Subject<PlayerData> data_;
  bool closed_ = false;
  ProcessingState state_ = ProcessingState::idle;
  std::optional<std::int64_t> duration_;
  bool playing_ = false;
  rt::Timer poll_;
};

class DesktopAudio final : public AudioPlatform {
 public:
  // cacheFolder: the data folder's cache (for GStreamer's registry). sink: the
  // element the pipelines end in (the automatic audio sink).
  explicit DesktopAudio(std::optional<std::string> cacheFolder, std::string sink = kAudioSink);
  ~DesktopAudio() override;

  rt::Task<std::shared_ptr<AudioPlatformPlayer>> init(const std::string& playerId) override;
  rt::Task<void> disposePlayer(const std::string& playerId) override;
  rt::Task<void> disposeAllPlayers() override;

  std::shared_ptr<DesktopPlayer> player(const std::string& playerId) const;

 private:
  std::optional<std::string> cache_;
  std::string sink_;
  std::map<std::string, std::shared_ptr<DesktopPlayer>> players_;
};

}  // namespace velmo::desktop

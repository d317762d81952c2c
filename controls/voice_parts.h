#pragma once
// The shared pieces of voice notes: the 30 wave peaks of a voice file (read
// from a WAV by the chunk walker here, from an Ogg Opus file by the core's
// reader of the voice layer), computed on a worker one file at a time and cached process-wide
// (300 files, oldest out); a hold count per file, so that a file a player has
// open is not moved or shredded under it; the microphone level as a bar
// height; VoiceWave, the bar wave of a note; VoiceTurn, the rule that one
// voice plays in the whole process; and the two devices the voice controls
// drive, the audio player and the recorder, as ports the desktop start fills
// in (until then a NotYet stand-in that refuses to play or record).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runtime/notifier.h"
#include "runtime/task.h"
#include "ui/animation.h"
#include "ui/basic.h"
#include "ui/element.h"
#include "ui/paint.h"

namespace velmo::controls {

using Peaks = std::vector<double>;

// ---- The WAV walk ------------------------------------------------------------------------------------------------

// Where the 16-bit samples of a WAV lie: the first byte after the "data"
// header, the frame size (2 × channels) and the number of whole frames.
struct WavSamples {
  std::int64_t dataStart = 0;
  int frameBytes = 2;
  std::int64_t frames = 0;
  bool operator==(const WavSamples&) const = default;
};
// From the first bytes of a file (at most 65,536) and its length: PCM or
// extensible, 16-bit, one channel or more; a data size of 0 or one reaching
// past the end runs to the end of the file. None for anything else.
std::optional<WavSamples> wavSamplesAt(std::span<const std::uint8_t> head, std::int64_t fileLength);
// The thirty values of F frames through a sample reader (the first channel of
// frame i; none ends the reading with no peaks).
std::optional<Peaks> peaksOfFrames(std::int64_t frames, const std::function<std::optional<std::int16_t>(std::int64_t)>& sample);
// Reads a WAV file synchronously (on a worker): its peaks, or none when it
// cannot be opened, is not a WAV it accepts, or is shorter than its header says.
std::optional<Peaks> wavFilePeaks(const std::string& path);

// ---- The peak cache ----------------------------------------------------------------------------------------------

// One file's peaks off the interface thread, without the cache: ".ogg" paths
// by the core's reader, every other one as a WAV, on a worker that sees the
// file as plain bytes (a sealed file as a plaintext copy for the duration).
rt::Task<std::optional<Peaks>> peaksOff(std::string path);
// The cached peaks of a path, read once (readings queue, one at a time);
// known paths answer at once, also when they are known to give none.
rt::Task<std::optional<Peaks>> voicePeaks(std::string path);
std::optional<Peaks> voicePeaksNow(const std::string& path);
// The old path's cached peaks under the new one as well (a moved file).
void voicePeaksSame(const std::string& oldPath, const std::string& newPath);
// The reader voicePeaks uses (tests replace it; by default peaksOff).
std::function<rt::Task<std::optional<Peaks>>(std::string path)>& voicePeaksReader();
// The paths cached now, oldest first (tests).
std::vector<std::string> voicePeaksCached();
void voicePeaksClearForTesting();

// ---- Holds -------------------------------------------------------------------------------------------------------

int holdVoiceFile(const std::string& path);
void letVoiceFileGo(const std::string& path);
// Completes once nobody holds the path (at once when nobody does).
rt::Task<void> voiceFileFree(const std::string& path);
int voiceHoldsOf(const std::string& path);

// ---- Levels ------------------------------------------------------------------------------------------------------

// A level in dBFS as a bar height 0..1: −50 and below give 0, 0 gives 1, NaN 0.
double micLevel(double dbfs);

// ---- The wave ----------------------------------------------------------------------------------------------------

class WavePainter final : public ui::CustomPainter {
 public:
  WavePainter(std::shared_ptr<const Peaks> peaks, double rise, double progress, ui::Color played, ui::Color base,
              bool mirrored)
      : peaks(std::move(peaks)), rise(rise), progress(progress), played(played), base(base), mirrored(mirrored) {}
  void paint(ui::Canvas& canvas, ui::Size size) override;
  bool shouldRepaint(const ui::CustomPainter& old) const override;
  // The bars' rectangles in a box (what paint draws in the base colour).
  std::vector<ui::Rect> bars(ui::Size size) const;

  const std::shared_ptr<const Peaks> peaks;
  const double rise, progress;
  const ui::Color played, base;
  const bool mirrored;
};

class VoiceWave final : public ui::StatefulElement {
 public:
  struct Props {
    std::optional<Peaks> peaks;
    double progress = 0;
    ui::Color played;
    ui::Color base;
  };
  explicit VoiceWave(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class VoiceWaveState final : public ui::State<VoiceWave> {
 public:
  void initState() override;
  void didUpdateElement(const VoiceWave& old) override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  double rise() const { return rise_->value(); }

 private:
  std::shared_ptr<ui::AnimationController> rise_;
  std::shared_ptr<const Peaks> peaks_;
};

// ---- One voice at a time -----------------------------------------------------------------------------------------

class VoiceTurn {
 public:
  // Makes owner the one that plays; a different owner's pause runs.
  static void take(const void* owner, std::function<void()> pause);
  // Gives the turn up when owner holds it.
  static void clear(const void* owner);
  static const void* owner();
};

// ---- The audio player --------------------------------------------------------------------------------------------

enum class PlayerProcessing { idle, loading, ready, completed };
struct PlayerState {
  bool playing = false;
  PlayerProcessing processing = PlayerProcessing::idle;
};

// The audio player component: one file at a time; times in microseconds.
class VoicePlayer {
 public:
  virtual ~VoicePlayer() = default;
  // Gives the player a file: its duration when known. Fails when the file cannot be played.
  virtual rt::Task<std::optional<std::int64_t>> setFile(std::string path) = 0;
  virtual rt::Task<void> play() = 0;
  virtual rt::Task<void> pause() = 0;
  virtual rt::Task<void> stop() = 0;
  virtual rt::Task<void> seek(std::int64_t us) = 0;
  virtual rt::Task<void> dispose() = 0;
  virtual rt::Subject<PlayerState>& states() = 0;
  virtual rt::Subject<std::int64_t>& positions() = 0;
};
// Makes the process's players (the desktop start sets the GStreamer one; a
// NotYet stand-in whose players refuse every file until then).
std::function<std::shared_ptr<VoicePlayer>()>& voicePlayerMaker();
std::shared_ptr<VoicePlayer> newVoicePlayer();

// ---- The recorder ------------------------------------------------------------------------------------------------

// The recording service as the hold-to-talk control drives it: WAV at
// 16,000 Hz, one channel, 16-bit, no gain control, echo cancelling or noise
// suppression; a level in dBFS every 100 ms.
class VoiceRecorder {
 public:
  virtual ~VoiceRecorder() = default;
  virtual rt::Task<bool> hasPermission() = 0;
  // Starts writing the file; fails when the microphone does not start.
  virtual rt::Task<void> start(std::string path) = 0;
  // Ends the take: the path of the file written, or none.
  virtual rt::Task<std::optional<std::string>> stop() = 0;
  virtual rt::Subject<double>& levels() = 0;
  virtual rt::Task<void> dispose() = 0;
  // The toasts of a microphone that failed to start or was refused.
  virtual std::string failedLine() = 0;
  virtual std::string refusedLine() = 0;
};
std::function<std::unique_ptr<VoiceRecorder>()>& voiceRecorderMaker();
std::unique_ptr<VoiceRecorder> newVoiceRecorder();

// ---- Icons -------------------------------------------------------------------------------------------------------

namespace voiceicons {
std::vector<std::string> mic();
std::vector<std::string> masks();
std::vector<std::string> lockClosed();
std::vector<std::string> lockOpen();
std::vector<std::string> arrowUp();
std::vector<std::string> chevronStart();
std::vector<std::string> close();
std::vector<std::string> trash();
std::vector<std::string> play();
std::vector<std::string> pause();
std::vector<std::string> musicOff();
}  // namespace voiceicons

}  // namespace velmo::controls

#pragma once
// Voice-note recording on the desktop. The microphone is a recorder program
// ("parecord", else "pw-record") that writes raw signed 16-bit little-endian
// mono samples at 16 kHz on its standard output; WinRecord drains them every
// 100 ms into a WAV file written through the file layer (so a take under a
// sealed folder is sealed while it is written), keeps a level for the meter and
// completes the 44-byte header when the take stops.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/files.h"
#include "runtime/notifier.h"
#include "runtime/task.h"

namespace velmo::desktop {

inline constexpr int kTakeRate = 16000;
inline constexpr int kTakeChannels = 1;
inline constexpr std::int64_t kTakeBlock = 32000;  // 1 s of sound
inline constexpr double kSilentLevel = -160.0;
inline constexpr int kWavHeaderSize = 44;

// The outcome word of the microphone.
enum class AudioWord { ok, failed };
const char* audioWordName(AudioWord w);

// A start that the microphone refused; its text is "MicRefused: " and the word.
class MicRefused : public std::runtime_error {
 public:
  explicit MicRefused(AudioWord w) : std::runtime_error(std::string("MicRefused: ") + audioWordName(w)), word_(w) {}
  AudioWord word() const { return word_; }

 private:
  AudioWord word_;
};

// The 44-byte header of a 16 kHz mono 16-bit PCM take holding dataSize bytes.
// The RIFF size is always dataSize + 36 (the bytes after the size field), an
// empty take included.
std::vector<std::uint8_t> wavHeader(std::uint32_t dataSize);

// A recorder program and its arguments.
struct MicCommand {
  std::string program;  // an absolute path
  std::vector<std::string> args;
  bool operator==(const MicCommand&) const = default;
};
// Looks for "parecord", then "pw-record", along the folders of pathList (the
// PATH text): empty and relative entries are skipped. None when neither exists.
std::optional<MicCommand> micCommand(int rate, int channels, const std::string& pathList);
// The same along the process's PATH.
std::optional<MicCommand> micCommand(int rate, int channels);

// A started recorder program: its process and the reading ends of its output.
class MicProcess {
 public:
  virtual ~MicProcess() = default;
  virtual int stdoutFd() const = 0;  // -1 when not connected
  virtual int stderrFd() const = 0;
  // Ends the program (the default termination signal); idempotent.
  virtual void kill() = 0;
};
// Starts a program with its arguments; throws when it cannot be started.
using MicStarter = std::function<std::unique_ptr<MicProcess>(const MicCommand&)>;
// The platform's process start (a child with piped standard output and error).
std::unique_ptr<MicProcess> startRecorderProgram(const MicCommand& command);

// The microphone: the running recorder program and the sample blocks it sent.
class ProcessMic {
 public:
  using Finder = std::function<std::optional<MicCommand>(int rate, int channels)>;

  ProcessMic(MicStarter starter, Finder finder);
  ~ProcessMic();
  ProcessMic(const ProcessMic&) = delete;
  ProcessMic& operator=(const ProcessMic&) = delete;

  // A microphone over the platform's process start when a recorder program is
  // found along PATH, else none.
  static std::unique_ptr<ProcessMic> here();

  // Starts the recorder program (always for 16 kHz mono); failed when already
  // open or when no program is found.
  AudioWord open(int rate, int channels);
  // Moves up to 32000 queued sample bytes (an even count) into buf and answers
  // their count: 0 when fewer than 2 bytes wait, -1 when fewer than 2 wait and
  // the output has ended. Every copied byte of a block is zeroed.
  std::int64_t take(std::uint8_t* buf);
  // Stops the program and zeroes and drops what is queued.
  void close();

  bool isOpen() const { return open_; }
  bool ended() const { return ended_; }
  std::int64_t queuedBytes() const;  // what take could move now (tests)
  const std::optional<MicCommand>& lastCommand() const { return last_; }

 private:
  struct Watch;
  void start(const MicCommand& command);
  void received(const std::uint8_t* data, std::size_t n);
  void outputEnded();
  void stopWatches();

  MicStarter starter_;
  Finder finder_;
  std::deque<std::vector<std::uint8_t>> queue_;
  std::size_t offset_ = 0;
  std::unique_ptr<MicProcess> process_;
  std::unique_ptr<Watch> output_;
  std::unique_ptr<Watch> errors_;
  bool open_ = false;
  bool ended_ = false;
  std::optional<MicCommand> last_;
};

// The recording states sent on a recorder's state stream.
enum class RecordState { record, stop };

// What the voice-note recorder asks for; the desktop records 16 kHz mono PCM
// whatever it asks.
struct RecordConfig {
  std::string encoder = "wav";
  int sampleRate = kTakeRate;
  int numChannels = kTakeChannels;
};

// The recording service interface that the recorder objects call, one recorder
// id per recorder.
class RecordPlatform {
 public:
  virtual ~RecordPlatform() = default;
  virtual rt::Task<void> start(const std::string& recorderId, const RecordConfig& config, const std::string& path) = 0;
  virtual rt::Task<std::optional<std::string>> stop(const std::string& recorderId) = 0;
  virtual bool isRecording(const std::string& recorderId) const = 0;
  virtual bool hasPermission(const std::string& recorderId) const = 0;
  // The current level in dBFS (-160 when the id has no take).
  virtual double getAmplitude(const std::string& recorderId) const = 0;
  virtual rt::Task<void> dispose(const std::string& recorderId) = 0;
  // The id's state stream (made at its first request, kept per id until dispose).
  virtual std::shared_ptr<rt::Subject<RecordState>> onStateChanged(const std::string& recorderId) = 0;
};
// The process's recording service (none until the desktop entry installs one).
std::shared_ptr<RecordPlatform>& recordPlatform();

// The desktop's recording service.
class WinRecord final : public RecordPlatform {
 public:
  explicit WinRecord(std::unique_ptr<ProcessMic> mic);
  ~WinRecord() override;

  rt::Task<void> start(const std::string& recorderId, const RecordConfig& config, const std::string& path) override;
  rt::Task<std::optional<std::string>> stop(const std::string& recorderId) override;
  bool isRecording(const std::string& recorderId) const override { return takes_.count(recorderId) != 0; }
  bool hasPermission(const std::string&) const override { return mic_ != nullptr; }
  double getAmplitude(const std::string& recorderId) const override;
  rt::Task<void> dispose(const std::string& recorderId) override;
  std::shared_ptr<rt::Subject<RecordState>> onStateChanged(const std::string& recorderId) override;

  ProcessMic* mic() const { return mic_.get(); }
  // Sample bytes written so far by the id's take (tests), or none.
  std::optional<std::int64_t> bytesWritten(const std::string& recorderId) const;

 private:
  struct Take;
  void pull(Take& take);
  std::optional<std::string> end(const std::string& recorderId);
  void say(const std::string& recorderId, RecordState s);

  std::unique_ptr<ProcessMic> mic_;
  std::map<std::string, std::unique_ptr<Take>> takes_;
  std::map<std::string, std::shared_ptr<rt::Subject<RecordState>>> states_;
};

// The level of n bytes of samples: 20·log10(peak / 32768), -160 for silence.
double sampleLevel(const std::uint8_t* buf, std::int64_t n);

// Texts of the recorder screens: the mic would not start; and the line for a
// refused start (the same on the desktop recorder, else "permission needed").
std::string micFailedLine();
std::string micRefusedLine();

}  // namespace velmo::desktop

#pragma once
// Voice notes on the wire: the file names and path rules, the Opus word each
// peer sends (stored as a signed written time in "opus_can"), the process-wide
// chain of Ogg Opus encodes with its stop poll, the playing time read from an
// Ogg Opus file's first and last pages, and the wave peaks the core reads.
//
// Voice operations never throw to their callers: a failure gives the safe
// answer (not Opus, no length, no peaks, the WAV form, false).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/db/sql.h"
#include "runtime/task.h"

namespace velmo::voice {

using rt::Task;

inline constexpr const char* kVoiceWav = "voice.wav";
inline constexpr const char* kVoiceOgg = "voice.ogg";
inline constexpr int kPeakCount = 30;
inline constexpr std::int64_t kStopPollMs = 50;
inline constexpr std::int64_t kOggHeadBytes = 4096;
inline constexpr std::int64_t kOggTailBytes = 65536;
inline constexpr std::int64_t kOggMsCap = 1'860'000;

// "voice.wav" or "voice.ogg", exactly.
bool isVoiceName(const std::string& name);
// The lower-cased path ends in ".ogg".
bool isOggPath(const std::string& path);
// The path without a trailing ".wav" (any case), with ".ogg" behind it.
std::string oggPathOf(const std::string& path);

// ---- the core's side, as a port (tests give fakes) ----------------------------

class VoiceCore {
 public:
  virtual ~VoiceCore() = default;
  // WremVoiceOgg on a short-lived worker.
  virtual Task<std::string> ogg(std::string source, std::string destination) = 0;
  // WremVoiceStop, at once (interface thread).
  virtual void stop(const std::string& destination) = 0;
  // WremVoicePeaks(path, 30) on a short-lived worker.
  virtual Task<std::string> peaks(std::string path) = 0;
  // Shreds a file (overwritten, then removed); never fails.
  virtual Task<void> shred(std::string path) = 0;
};
// The core library of the process and the vault's shredder.
std::shared_ptr<VoiceCore> coreVoice();
// The port the voice operations use (the process's unless a test set another).
std::shared_ptr<VoiceCore> voiceCore();
void setVoiceCore(std::shared_ptr<VoiceCore> core);

// ---- lengths and peaks ----------------------------------------------------------

// The playing time of an Ogg Opus stream from its head (the first bytes) and
// tail (the last bytes): (last granule − pre-skip) × 1000 / 48,000, capped at
// 1,860,000 ms; none for anything that is not read cleanly.
std::optional<std::int64_t> oggOpusMs(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail);
// The same for a file (read through the file layer; blocking, small reads).
std::optional<std::int64_t> oggFileMs(const std::string& path);
// 30 values within 0..1 from the core's answer, or none.
std::optional<std::vector<double>> peaksOfAnswer(const std::string& answer);
// The core's peaks of an Ogg file; the core gets a plain copy of a sealed file.
Task<std::optional<std::vector<double>>> oggPeaks(std::string path);

// ---- the Opus word -----------------------------------------------------------------

// What an arrival says about its sender's Opus playing.
struct OpusHeard {
  bool playsOpus = false;
  bool plain = false;  // a chat message proper (see the receive path)
  std::optional<std::int64_t> writtenAt;
  std::optional<std::string> groupId;
};

// The peer's "opus_can" is above 0 (false without its row).
Task<bool> peerPlaysOpus(db::Db db, std::string peer);
// Every member row of the group but the own one is above 0 (false without any).
Task<bool> groupPlaysOpus(db::Db db, std::string group, std::string ownId);
// Merges the word into an accepted contact's row; true when it changed.
Task<bool> takePeerOpus(db::Db db, std::string peer, bool playsOpus, bool plain, std::optional<std::int64_t> writtenAt);
// Merges the word into a group member's row; true when it changed.
Task<bool> takeMemberOpus(db::Db db, std::string group, std::string peer, bool playsOpus, bool plain,
                          std::optional<std::int64_t> writtenAt);
// The sender's word of one filed arrival (never the developers chat); errors
// are noted and dropped.
Task<void> takeOpus(std::string sender, OpusHeard heard, db::Db db);

// ---- encoding ------------------------------------------------------------------------

// Answers true once the send has been given up.
using StopAsk = std::function<bool()>;

// Encodes the WAV into the Ogg path, after every encode asked before it: the
// first number of the core's "ok" answer, or none when no Ogg file was made (a
// stop, a failure: the partial file is shredded).
Task<std::optional<std::int64_t>> encodeVoiceOgg(std::string wav, std::string ogg, StopAsk stop = nullptr);
// The file to send and its name: the Ogg form when the other side plays Opus
// and the encode made one, else the WAV.
Task<std::pair<std::string, std::string>> voiceForWire(std::string wav, bool playsOpus, StopAsk stop = nullptr);

}  // namespace velmo::voice

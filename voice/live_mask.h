#pragma once
// Live voice masking while recording: a worker reads the growing take on every
// tick, masks the new samples and keeps an FNV-1a hash of what it read. On
// "finish" it checks that the finished file still holds exactly that, masks
// only the rest and writes the masked WAV at maskPathOf the take; when the
// check fails it masks the whole file again. Whatever goes wrong, finish gives
// nothing and no masked or raw float file is left.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "runtime/notifier.h"
#include "runtime/port_worker.h"
#include "runtime/task.h"
#include "voice/mask_jobs.h"

namespace velmo::voice {

inline constexpr int kLiveRate = 16000;
inline constexpr std::int64_t kLiveEveryMs = 200;
inline constexpr std::int64_t kLiveLifeMs = 10'800'000;  // 3 hours
inline constexpr int kLiveMissingTicks = 25;
inline constexpr std::int64_t kLiveHeader = 44;
inline constexpr std::uint32_t kFnvBasis = 2166136261u;
inline constexpr std::uint32_t kFnvPrime = 16777619u;

// The worker's result when there is no masked file.
struct LiveFailed {
  bool operator==(const LiveFailed&) const = default;
};
using LiveNote = std::variant<MaskCommands, std::int64_t, std::string, LiveFailed>;

// FNV-1a over the little-endian 16-bit words of bytes (an odd last byte is left out).
std::uint32_t foldHash(std::uint32_t hash, const std::uint8_t* bytes, std::size_t count);

class LiveMask : public std::enable_shared_from_this<LiveMask> {
 public:
  // Starts masking the take at path; nullptr when the worker does not start.
  static std::shared_ptr<LiveMask> start(std::string path, int rate = kLiveRate,
                                         std::optional<std::uint64_t> seed = std::nullopt,
                                         std::int64_t everyMs = kLiveEveryMs, std::int64_t lifeMs = kLiveLifeMs);
  // The recording has stopped: the masked path, or none.
  rt::Task<std::optional<std::string>> finish();
  // Gives up; the worker shreds what it made.
  void cancel();
  // Samples masked so far, after each tick that masked something.
  rt::Subject<std::int64_t>& progress() { return progress_; }
  // Completes when the worker has ended.
  rt::Task<void> ended() const { return ended_.task(); }

 private:
  LiveMask() = default;
  void on(rt::PortNote<LiveNote> note);

  std::shared_ptr<rt::ReplyPort<LiveNote>> replies_;
  MaskCommands commands_;
  rt::Completer<MaskCommands> port_;
  rt::Completer<std::optional<std::string>> result_;
  rt::Completer<void> ended_;
  rt::Subject<std::int64_t> progress_;
  bool progressClosed_ = false;
  bool closed_ = false;
  bool cancelWaiting_ = false;
};

}  // namespace velmo::voice

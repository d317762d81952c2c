#pragma once
// Voice changer file jobs: a whole recorded WAV is masked on a worker of its
// own, in blocks of 32,768 frames, with progress in whole percent; a job can
// be cancelled at any time, and an unsuccessful end leaves neither the output
// nor its raw float file. The same whole-file masking runs synchronously
// inside the live masking worker when its stream cannot be used.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "runtime/port_worker.h"
#include "runtime/task.h"
#include "voice/mask_dsp.h"

namespace velmo::voice {

inline constexpr std::int64_t kPcmHeadBytes = 65536;
inline constexpr std::int64_t kMaskBlockFrames = 32768;

// ".wav" (case-sensitive) becomes "_m.wav"; any other path gets ".m".
std::string maskPathOf(const std::string& path);

// Where the samples of a 16-bit PCM WAV lie.
struct PcmLayout {
  std::int64_t dataOffset = 0;  // just after the "data" chunk header
  std::int64_t byteCount = 0;   // whole frames only
  int channels = 0;
  std::int64_t rate = 0;
};
// From the first min(length, 65,536) bytes and the file's length: 16-bit
// samples, one channel or more, at least 8,000 Hz; else none.
std::optional<PcmLayout> _pcmAt(std::span<const std::uint8_t> head, std::int64_t fileLength);

// A draw from the secure random source, or from a seeded generator (the same
// seed gives the same draw).
MaskDraw _drawOf(std::optional<std::uint64_t> seed);

// Masks the input into the output, synchronously (inside a worker); false, with
// nothing left at the output, when the input is not usable or anything fails.
bool _maskFile(const std::string& input, const std::string& output, const MaskDraw& draw);

// What a file job's worker sends.
using MaskCommands = std::shared_ptr<rt::CommandPort<std::string>>;
using MaskNote = std::variant<MaskCommands, int, bool>;

// One file job, held on the interface thread.
class MaskJob : public std::enable_shared_from_this<MaskJob> {
 public:
  const std::string& outputPath() const { return output_; }
  // True once the masked file is complete (never after a cancel).
  rt::Task<bool> done() const { return done_.task(); }
  // The first call counts: "stop" goes to the worker now, or when its port comes.
  void cancel();

 private:
  friend std::shared_ptr<MaskJob> startMaskFile(std::string, std::string, std::function<void(double)>,
                                                std::optional<std::uint64_t>);
  explicit MaskJob(std::string output) : output_(std::move(output)) {}
  void on(rt::PortNote<MaskNote> note);
  void end(bool outcome);

  std::string output_;
  rt::Completer<bool> done_;
  MaskCommands commands_;
  std::shared_ptr<rt::ReplyPort<MaskNote>> replies_;
  std::function<void(double)> onProgress_;
  std::optional<bool> outcome_;
  bool cancelled_ = false;
  bool ended_ = false;
};

// Starts masking input into output; onProgress gets fractions 0..1. The seed
// is for tests (none: a fresh secure draw).
std::shared_ptr<MaskJob> startMaskFile(std::string input, std::string output,
                                       std::function<void(double)> onProgress = nullptr,
                                       std::optional<std::uint64_t> seed = std::nullopt);
// startMaskFile without progress, waiting for its outcome.
rt::Task<bool> maskWavFile(std::string input, std::string output);

}  // namespace velmo::voice

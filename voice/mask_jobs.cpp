#include "voice/mask_jobs.h"

#include <sodium.h>

#include <cstring>
#include <random>

#include "runtime/files.h"
#include "runtime/worker.h"

namespace velmo::voice {
namespace {

void zeroBytes(std::vector<std::uint8_t>& v) {
  if (!v.empty()) sodium_memzero(v.data(), v.size());
}
void zeroDoubles(std::vector<double>& v) {
  if (!v.empty()) sodium_memzero(v.data(), v.size() * sizeof(double));
}

// The masking of one whole file inside a worker.
class FileMask {
 public:
  FileMask(std::string output, MaskDraw draw) : output_(std::move(output)), draw_(draw) {}
  ~FileMask() { close(); }

  bool open(const std::string& input) {
    in_ = rt::file(input)->open(rt::FileMode::read);
    const std::int64_t len = in_->length();
    std::vector<std::uint8_t> head;
    auto got = _readFull(*in_, std::min(len, kPcmHeadBytes), head);
    auto layout = _pcmAt(got, len);
    zeroBytes(head);
    if (!layout) return false;
    dataOffset_ = layout->dataOffset;
    channels_ = layout->channels;
    frames_ = layout->byteCount / (std::int64_t(channels_) * 2);
    writer_ = std::make_unique<MaskOut>(output_, int(layout->rate), draw_);
    in_->setPosition(dataOffset_);
    values_.assign(std::size_t(kMaskBlockFrames), 0.0);
    bytes_.assign(std::size_t(kMaskBlockFrames) * std::size_t(channels_) * 2, 0);
    return true;
  }
  void step() {
    const std::int64_t n = std::min(frames_ - done_, kMaskBlockFrames);
    auto got = _readFull(*in_, std::int64_t(channels_) * 2 * n, bytes_);
    for (std::int64_t i = 0; i < n; ++i) {
      double sum = 0;
      for (int c = 0; c < channels_; ++c) {
        const std::size_t at = std::size_t((i * channels_ + c) * 2);
        sum += double(std::int16_t(std::uint16_t(got[at]) | std::uint16_t(got[at + 1]) << 8));
      }
      values_[std::size_t(i)] = sum / channels_;
    }
    zeroBytes(bytes_);
    writer_->add(std::span<const double>(values_.data(), std::size_t(n)));
    zeroDoubles(values_);
    done_ += n;
  }
  void finish() {
    zeroBytes(bytes_);
    zeroDoubles(values_);
    writer_->finish(*in_, dataOffset_, frames_, channels_);
  }
  void close() {
    zeroBytes(bytes_);
    zeroDoubles(values_);
    if (in_) {
      try {
        in_->close();
      } catch (...) {
      }
      in_.reset();
    }
    writer_.reset();  // drops the raw float file
  }
  std::int64_t frames() const { return frames_; }
  std::int64_t framesDone() const { return done_; }

 private:
  std::string output_;
  MaskDraw draw_;
  std::unique_ptr<rt::OpenFile> in_;
  std::unique_ptr<MaskOut> writer_;
  std::int64_t dataOffset_ = 0;
  int channels_ = 1;
  std::int64_t frames_ = 0;
  std::int64_t done_ = 0;
  std::vector<double> values_;
  std::vector<std::uint8_t> bytes_;
};

// Both files of an unsuccessful output.
void shredMade(const std::string& output) {
  _shredSync(_prePath(output));
  _shredSync(output);
}

// The body of a file job's worker.
void fileMain(const std::shared_ptr<rt::ReplyPort<MaskNote>>& replies, const std::string& input,
              const std::string& output, const MaskDraw& draw) {
  auto commands = std::make_shared<rt::CommandPort<std::string>>();
  replies->send(MaskNote{commands});
  bool stopped = false;
  bool outcome = false;
  FileMask mask(output, draw);
  try {
    if (mask.open(input)) {
      int last = -1;
      while (mask.framesDone() < mask.frames() && !stopped) {
        mask.step();
        const int percent = int(mask.framesDone() * 100 / mask.frames());
        if (percent != last) {
          replies->send(MaskNote{percent});
          last = percent;
        }
        if (commands->take()) stopped = true;  // any message stops the job
      }
      if (!stopped && !commands->take()) {
        mask.finish();
        outcome = true;
      }
    }
  } catch (...) {
    outcome = false;
  }
  mask.close();
  if (!outcome) _shredSync(output);
  commands->close();
  replies->send(MaskNote{outcome});
}

}  // namespace

std::string maskPathOf(const std::string& path) {
  if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".wav") == 0)
    return path.substr(0, path.size() - 4) + "_m.wav";
  return path + ".m";
}

MaskDraw _drawOf(std::optional<std::uint64_t> seed) {
  if (seed) {
    std::mt19937_64 gen(*seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    return MaskDraw::from([&] { return u(gen); });
  }
  return MaskDraw::from([] {
    std::uint64_t r = 0;
    randombytes_buf(&r, sizeof r);
    return double(r >> 11) / double(1ULL << 53);
  });
}

bool _maskFile(const std::string& input, const std::string& output, const MaskDraw& draw) {
  FileMask mask(output, draw);
  try {
    if (mask.open(input)) {
      while (mask.framesDone() < mask.frames()) mask.step();
      mask.finish();
      mask.close();
      return true;
    }
  } catch (...) {
  }
  mask.close();
  _shredSync(output);
  return false;
}

void MaskJob::cancel() {
  if (cancelled_) return;
  cancelled_ = true;
  if (commands_) commands_->send("stop");
}

void MaskJob::on(rt::PortNote<MaskNote> note) {
  if (note.isExit()) {
    if (replies_) replies_->close();
    end(outcome_.value_or(false));
    return;
  }
  if (note.kind != rt::PortNote<MaskNote>::Kind::message) return;  // an error notice: the exit follows
  if (auto* c = std::get_if<MaskCommands>(&*note.message)) {
    commands_ = *c;
    if (cancelled_) commands_->send("stop");
  } else if (auto* p = std::get_if<int>(&*note.message)) {
    if (!cancelled_ && onProgress_) onProgress_(*p / 100.0);
  } else if (auto* b = std::get_if<bool>(&*note.message)) {
    outcome_ = *b;
  }
}

void MaskJob::end(bool outcome) {
  if (ended_) return;
  ended_ = true;
  auto self = shared_from_this();
  const bool ok = outcome && !cancelled_;
  if (ok) {
    done_.complete(true);
    return;
  }
  auto shredding = rt::onWorker([out = output_] { shredMade(out); });
  shredding.onDone([self, shredding] {
    (void)shredding.failed();
    self->done_.complete(false);
  });
}

std::shared_ptr<MaskJob> startMaskFile(std::string input, std::string output, std::function<void(double)> onProgress,
                                       std::optional<std::uint64_t> seed) {
  auto job = std::shared_ptr<MaskJob>(new MaskJob(output));
  job->onProgress_ = std::move(onProgress);
  // The port keeps the job alive until the worker has ended.
  job->replies_ = rt::ReplyPort<MaskNote>::open([job](rt::PortNote<MaskNote> n) { job->on(std::move(n)); });
  auto replies = job->replies_;
  const MaskDraw draw = _drawOf(seed);
  const bool started = rt::spawnPortWorker<MaskNote>(
      replies, [replies, input = std::move(input), output = std::move(output), draw] {
        fileMain(replies, input, output, draw);
      });
  if (!started) {
    replies->close();
    job->end(false);
  }
  return job;
}

rt::Task<bool> maskWavFile(std::string input, std::string output) {
  auto job = startMaskFile(std::move(input), std::move(output));
  auto waiting = job->done();
  co_return co_await waiting;
}

}  // namespace velmo::voice

#include "voice/live_mask.h"

#include <sodium.h>

#include <chrono>
#include <vector>

#include "runtime/files.h"

namespace velmo::voice {
namespace {

constexpr std::int64_t kHashBlock = 65536;

using Steady = std::chrono::steady_clock;

void zeroBlock(std::vector<std::uint8_t>& v, std::size_t count) {
  if (count) sodium_memzero(v.data(), std::min(count, v.size()));
}

// The hash of a file's bytes from the header up to end.
std::uint32_t hashFile(rt::OpenFile& f, std::int64_t end) {
  std::uint32_t hash = kFnvBasis;
  std::vector<std::uint8_t> block;
  f.setPosition(kLiveHeader);
  for (std::int64_t left = end - kLiveHeader; left > 0;) {
    const std::int64_t n = std::min(left, kHashBlock);
    auto got = _readFull(f, n, block);
    hash = foldHash(hash, got.data(), got.size());
    left -= n;
  }
  zeroBlock(block, block.size());
  return hash;
}

// The worker of one live masking.
class LiveWorker {
 public:
  LiveWorker(std::shared_ptr<rt::ReplyPort<LiveNote>> replies, std::string path, int rate,
             std::optional<std::uint64_t> seed, std::int64_t everyMs, std::int64_t lifeMs)
      : replies_(std::move(replies)),
        path_(std::move(path)),
        rate_(rate),
        draw_(_drawOf(seed)),
        maskPath_(maskPathOf(path_)),
        budget_(std::int64_t(rate) * 4),
        every_(everyMs),
        life_(lifeMs) {}

  void run() {
    commands_ = std::make_shared<rt::CommandPort<std::string>>();
    replies_->send(LiveNote{commands_});
    block_.assign(std::size_t(budget_), 0);
    const auto begun = Steady::now();
    const auto cap = begun + std::chrono::milliseconds(life_);
    auto tick = begun + std::chrono::milliseconds(every_);
    for (;;) {
      const auto now = Steady::now();
      const auto until = std::min(tick, cap);
      const auto wait = until > now ? std::chrono::duration_cast<std::chrono::milliseconds>(until - now)
                                    : std::chrono::milliseconds(0);
      if (auto command = commands_->wait(wait)) {
        quit(command == std::string("finish") ? finishing() : std::nullopt);
        return;
      }
      const auto after = Steady::now();
      if (after >= cap) {
        quit(std::nullopt);
        return;
      }
      if (after >= tick) {
        tick += std::chrono::milliseconds(every_);
        if (!pull()) {
          quit(std::nullopt);
          return;
        }
      }
    }
  }

 private:
  // One tick; false when the worker must quit.
  bool pull() {
    if (rt::typeOf(path_) == rt::EntityType::notFound) {
      return ++missing_ < kLiveMissingTicks;
    }
    missing_ = 0;
    std::int64_t count = 0;
    try {
      // The take is opened afresh on every tick, so a sealed take is read with
      // its newest sealed chunks.
      auto f = rt::file(path_)->open(rt::FileMode::read);
      std::int64_t available = f->length() - consumed_;
      available -= available % 2;
      const std::int64_t n = std::min(available, budget_);
      if (n < 1) {
        f->close();
        return true;
      }
      f->setPosition(consumed_);
      count = f->readInto(block_.data(), n);
      f->close();
      count -= count % 2;
    } catch (...) {
      zeroBlock(block_, block_.size());
      return true;  // this tick only; the next one tries again
    }
    if (count <= 0) return true;
    try {
      if (!writer_) writer_ = std::make_unique<MaskOut>(maskPath_, rate_, draw_);
      writer_->addPcm16(std::span<const std::uint8_t>(block_.data(), std::size_t(count)));
    } catch (...) {
      zeroBlock(block_, std::size_t(count));
      return false;
    }
    hash_ = foldHash(hash_, block_.data(), std::size_t(count));
    zeroBlock(block_, std::size_t(count));
    consumed_ += count;
    replies_->send(LiveNote{writer_->position()});
    return true;
  }

  // The "finish" command: the masked path, or none.
  std::optional<std::string> finishing() {
    std::unique_ptr<rt::OpenFile> f;
    std::optional<std::string> result;
    try {
      f = rt::file(path_)->open(rt::FileMode::read);
      const std::int64_t len = f->length();
      std::vector<std::uint8_t> head;
      auto got = _readFull(*f, std::min(len, kPcmHeadBytes), head);
      const auto pcm = _pcmAt(got, len);
      zeroBlock(head, head.size());
      if (pcm) {
        const std::int64_t end = kLiveHeader + pcm->byteCount;
        const bool same = pcm->dataOffset == kLiveHeader && pcm->channels == 1 && pcm->rate == rate_ &&
                          consumed_ <= end && hashFile(*f, consumed_) == hash_;
        if (same) {
          if (!writer_) writer_ = std::make_unique<MaskOut>(maskPath_, rate_, draw_);
          f->setPosition(consumed_);
          std::vector<std::uint8_t> piece;
          for (std::int64_t left = end - consumed_; left > 0;) {
            const std::int64_t n = std::min(left, kHashBlock);
            auto bytes = _readFull(*f, n, piece);
            writer_->addPcm16(bytes);
            left -= n;
          }
          zeroBlock(piece, piece.size());
          writer_->finish(*f, kLiveHeader, pcm->byteCount / 2, 1);
          result = maskPath_;
        } else {
          writer_.reset();  // shreds the live raw float file
          if (_maskFile(path_, maskPath_, draw_)) result = maskPath_;
        }
      }
      f->close();
    } catch (...) {
      if (f) {
        try {
          f->close();
        } catch (...) {
        }
      }
      result.reset();
    }
    return result;
  }

  void quit(std::optional<std::string> result) {
    writer_.reset();
    if (!result) _shredSync(maskPath_);
    zeroBlock(block_, block_.size());
    commands_->close();
    if (result) {
      replies_->send(LiveNote{*result});
    } else {
      replies_->send(LiveNote{LiveFailed{}});
    }
  }

  std::shared_ptr<rt::ReplyPort<LiveNote>> replies_;
  std::string path_;
  int rate_;
  MaskDraw draw_;
  std::string maskPath_;
  std::int64_t budget_;
  std::int64_t every_, life_;
  MaskCommands commands_;
  std::unique_ptr<MaskOut> writer_;
  std::int64_t consumed_ = kLiveHeader;
  std::uint32_t hash_ = kFnvBasis;
  int missing_ = 0;
  std::vector<std::uint8_t> block_;
};

}  // namespace

std::uint32_t foldHash(std::uint32_t hash, const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i + 1 < count; i += 2) {
    const std::uint32_t w = std::uint32_t(bytes[i]) | std::uint32_t(bytes[i + 1]) << 8;
    hash = (hash ^ w) * kFnvPrime;
  }
  return hash;
}

std::shared_ptr<LiveMask> LiveMask::start(std::string path, int rate, std::optional<std::uint64_t> seed,
                                          std::int64_t everyMs, std::int64_t lifeMs) {
  auto live = std::shared_ptr<LiveMask>(new LiveMask());
  live->replies_ = rt::ReplyPort<LiveNote>::open([live](rt::PortNote<LiveNote> n) { live->on(std::move(n)); });
  auto replies = live->replies_;
  const bool started = rt::spawnPortWorker<LiveNote>(replies, [replies, path = std::move(path), rate, seed, everyMs,
                                                               lifeMs] {
    LiveWorker(replies, path, rate, seed, everyMs, lifeMs).run();
  });
  if (!started) {
    replies->close();
    return nullptr;
  }
  return live;
}

void LiveMask::on(rt::PortNote<LiveNote> note) {
  if (note.kind == rt::PortNote<LiveNote>::Kind::message) {
    if (auto* c = std::get_if<MaskCommands>(&*note.message)) {
      commands_ = *c;
      if (cancelWaiting_) commands_->send("cancel");
      if (!port_.isCompleted()) port_.complete(commands_);
    } else if (auto* n = std::get_if<std::int64_t>(&*note.message)) {
      if (!progressClosed_) progress_.add(*n);
    } else if (auto* t = std::get_if<std::string>(&*note.message)) {
      if (!result_.isCompleted()) result_.complete(*t);
    } else {
      if (!result_.isCompleted()) result_.complete(std::nullopt);
    }
    return;
  }
  if (!port_.isCompleted()) port_.complete(nullptr);
  if (!result_.isCompleted()) result_.complete(std::nullopt);
  if (note.isExit()) {
    if (replies_) replies_->close();  // also lets this object go
    progressClosed_ = true;
    if (!ended_.isCompleted()) ended_.complete();
  }
}

rt::Task<std::optional<std::string>> LiveMask::finish() {
  if (closed_) co_return std::nullopt;
  closed_ = true;
  auto self = shared_from_this();
  MaskCommands port = commands_;
  if (!port) {
    auto waiting = port_.task();
    port = co_await waiting;
  }
  if (port) port->send("finish");
  auto result = result_.task();
  co_return co_await result;
}

void LiveMask::cancel() {
  if (closed_) return;
  closed_ = true;
  if (commands_) {
    commands_->send("cancel");
  } else {
    cancelWaiting_ = true;
  }
}

}  // namespace velmo::voice

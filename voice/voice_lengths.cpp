#include "voice/voice_lengths.h"

#include <cstring>
#include <memory>

#include "l10n/numbers.h"
#include "runtime/files.h"
#include "voice/voice_wire.h"

namespace velmo::voice {
namespace {

std::uint32_t wavLe32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}
unsigned wavLe16(std::span<const std::uint8_t> b, std::size_t at) { return unsigned(b[at]) | unsigned(b[at + 1]) << 8; }

}  // namespace

std::optional<std::int64_t> wavMs(std::span<const std::uint8_t> head, std::int64_t fileLength) {
  if (head.size() < 12 || std::memcmp(head.data(), "RIFF", 4) != 0 || std::memcmp(head.data() + 8, "WAVE", 4) != 0)
    return std::nullopt;
  // All offsets and sizes in 64 bits: a size near 2^32 must not wrap.
  const std::int64_t len = std::int64_t(head.size());
  std::int64_t off = 12;
  bool haveFmt = false;
  std::int64_t channels = 0, rate = 0, bits = 0;
  while (off + 8 <= len) {
    const auto at = std::size_t(off);
    const std::int64_t s = wavLe32(head, at + 4);
    if (std::memcmp(head.data() + at, "fmt ", 4) == 0 && off + 24 <= len) {
      const unsigned tag = wavLe16(head, at + 8);
      if (tag != 1 && tag != 0xFFFE) return std::nullopt;
      channels = wavLe16(head, at + 10);
      rate = wavLe32(head, at + 12);
      bits = wavLe16(head, at + 22);
      haveFmt = true;
    } else if (std::memcmp(head.data() + at, "data", 4) == 0) {
      if (!haveFmt || bits < 8 || bits % 8 != 0 || channels < 1 || rate < 1) return std::nullopt;
      const std::int64_t start = off + 8;
      const std::int64_t data = (s != 0 && start + s <= fileLength) ? s : std::max<std::int64_t>(0, fileLength - start);
      return data / (bits / 8 * channels) * 1000 / rate;
    }
    off += 8 + s + (s % 2);
  }
  return std::nullopt;
}

std::optional<std::int64_t> wavFileMs(const std::string& path) {
  std::unique_ptr<rt::OpenFile> f;
  try {
    f = rt::file(path)->open(rt::FileMode::read);
    const std::int64_t len = f->length();
    const auto head = f->read(std::min(len, kWavHeadBytes));
    f->close();
    return wavMs(head, len);
  } catch (...) {
    if (f) {
      try {
        f->close();
      } catch (...) {
      }
    }
  }
  return std::nullopt;
}

std::optional<std::int64_t> voiceFileMs(const std::string& path) {
  return isOggPath(path) ? oggFileMs(path) : wavFileMs(path);
}

std::string voiceClock(std::int64_t ms) {
  const std::int64_t t = ms < 0 ? 0 : ms + 500;
  const std::int64_t minutes = t / 60'000;
  const std::int64_t seconds = (t / 1000) % 60;
  const std::int64_t hours = t / 3'600'000;
  if (hours < 1) return loc::whole(minutes) + ":" + loc::twoDigits(seconds);
  return loc::whole(hours) + ":" + loc::twoDigits(minutes % 60) + ":" + loc::twoDigits(seconds);
}

bool samplesIn(const std::string& path) {
  try {
    return rt::file(path)->length() > kBareWavHeader;
  } catch (...) {
    return false;
  }
}

rt::ValueNotifier<int>& voiceRecording() {
  static auto* count = new rt::ValueNotifier<int>(0);
  return *count;
}

std::function<void()> recordingUntil(std::function<void()> onEnd) {
  voiceRecording().setValue(voiceRecording().value() + 1);
  auto released = std::make_shared<bool>(false);
  return [released, onEnd = std::move(onEnd)] {
    if (*released) return;
    *released = true;
    voiceRecording().setValue(voiceRecording().value() - 1);
    if (onEnd) onEnd();
  };
}

rt::Task<void> voiceNotesDone() {
  if (voiceRecording().value() == 0) return rt::ready();
  struct Wait {
    rt::Completer<void> done;
    rt::ListenerId id = 0;
  };
  auto w = std::make_shared<Wait>();
  w->id = voiceRecording().addListener([w] {
    if (voiceRecording().value() >= 1 || w->done.isCompleted()) return;
    voiceRecording().removeListener(w->id);
    w->done.complete();
  });
  return w->done.task();
}

}  // namespace velmo::voice

#include "voice/voice_lengths.h"

#include <cstring>
#include <memory>

#include "l10n/numbers.h"
#include "runtime/files.h"
#include "voice/voice_wire.h"

namespace velmo::voice {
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

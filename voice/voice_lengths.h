#pragma once
// Voice lengths and recording state: the playing time of a voice file (a WAV
// from its chunk walk, an Ogg Opus file from its pages), the clock text of a
// note, whether a take already holds samples, and the process-wide count of
// recordings in progress that other features wait on.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "runtime/notifier.h"
#include "runtime/task.h"

namespace velmo::voice {

inline constexpr std::int64_t kWavHeadBytes = 4096;
inline constexpr std::int64_t kBareWavHeader = 44;

// The playing time of a WAV from its first bytes and the file's length: the
// "data" chunk's bytes / (bits / 8 × channels) × 1000 / rate; none when the
// chunks do not say so within the head. A data size of 0 or one running past
// the end is taken from the file's length.
std::optional<std::int64_t> wavMs(std::span<const std::uint8_t> head, std::int64_t fileLength);
std::optional<std::int64_t> wavFileMs(const std::string& path);
// Ogg paths by their pages, every other path as a WAV.
std::optional<std::int64_t> voiceFileMs(const std::string& path);
// "0:00", "1:02", "1:00:00": rounded to the nearest second.
std::string voiceClock(std::int64_t ms);
// The file is longer than a bare WAV header.
bool samplesIn(const std::string& path);

// The number of recordings in progress (interface thread only).
rt::ValueNotifier<int>& voiceRecording();
// Raises the count; the returned release lowers it once and then calls onEnd.
std::function<void()> recordingUntil(std::function<void()> onEnd);
// Completes once no recording is in progress.
rt::Task<void> voiceNotesDone();

}  // namespace velmo::voice

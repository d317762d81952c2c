#pragma once
// Voice takes into the conversation: a take (a plain WAV) is moved, or with
// the voice changer on first disguised and then moved, into the chat's media
// folder; every intermediate file is shredded, and nothing plain stays behind
// when placing fails. Interface thread, with file work on workers.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "runtime/task.h"

namespace velmo::media {

// The voice changer's file job: disguises input into output (the composition
// root installs it; a stand-in that disguises nothing until then).
using VoiceMasker = std::function<rt::Task<bool>(std::string input, std::string output)>;
VoiceMasker& voiceMasker();
// The free bytes of the application's storage, none when the platform gives
// no figure ("wrem/tools" "freeBytes" unless replaced).
std::function<rt::Task<std::optional<std::int64_t>>()>& voiceFreeBytes();

// Places a take at target (a path in the chat's media folder). copy: a
// disguised copy already made while recording. Answers whether it was placed.
rt::Task<bool> placeVoice(std::string take, std::string target, bool disguise, std::optional<std::string> copy);
// Where a take's disguise is written: "x.wav" → "x_s.wav", anything else + ".s".
std::string sendPathOf(const std::string& take);
// A rename; when the file layer cannot rename (a sealed area, across keys, a
// file-system error) the bytes are streamed over and from is shredded; when
// that fails too, both are shredded and the answer is false. False when from
// does not exist. Other errors pass on.
rt::Task<bool> moveFile(std::string from, std::string to);
// Shreds a take and its disguised copy.
rt::Task<void> dropTake(std::string take, std::optional<std::string> copy);

inline constexpr std::int64_t kVoiceBytesPerSecond = 32'000;
inline constexpr std::int64_t kVoiceRoomSpare = 16'777'216;
// Whether there is room to record (and disguise) ms of voice: no figure or a
// failure answers true.
rt::Task<bool> roomForVoice(std::int64_t ms, bool withTake = false);

}  // namespace velmo::media

#pragma once
// The core's voice exports, looked up by name in the process library at each
// call. The paths are copied into native texts for the call and released after
// it (also when it throws); answers are taken and freed in the core. The
// encode and the peaks block: run them on a worker.
#include <cstdint>
#include <string>

namespace velmo::engine {

// WremVoiceOgg(source, destination): "ok <ms> <bytes>" or another text.
std::string voiceOggCall(const std::string& source, const std::string& destination);
// WremVoiceStop(destination): asks a running encode of it to end early.
void voiceStopCall(const std::string& destination);
// WremVoicePeaks(path, count): {"p":[...]} or another text.
std::string voicePeaksCall(const std::string& path, std::int32_t count);

}  // namespace velmo::engine

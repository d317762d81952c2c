#pragma once
// Outside judges and fixture makers for voice tests: sox, espeak-ng, opusenc,
// opusinfo and gst-discoverer-1.0, run as programs at test time.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmo::testkit {

// Runs a shell command; answers its exit code and its standard output.
int runTool(const std::string& command, std::string* output = nullptr);
bool haveTool(const std::string& name);
// A fresh folder under the test's temporary place.
std::string voiceScratch(const std::string& name);
// A 16 kHz mono 16-bit WAV of a sine tone (sox, no dither): vol 1 is full scale, 0 silence.
std::string toneWav(const std::string& folder, const std::string& name, double seconds, double hz, double vol = 1.0);
// Spoken words (espeak-ng) resampled by sox to 16 kHz mono 16-bit.
std::string speechWav(const std::string& folder, const std::string& name, const std::string& words);
// The playing time opusinfo reports, in milliseconds (none when it refuses the file).
std::optional<std::int64_t> opusinfoMs(const std::string& path);
// The duration gst-discoverer-1.0 reports, in milliseconds.
std::optional<std::int64_t> discovererMs(const std::string& path);
std::vector<std::uint8_t> fileBytes(const std::string& path);
bool fileExists(const std::string& path);

}  // namespace velmo::testkit

#pragma once
// Helpers of the media tests: pumping the loop while a virtual clock moves, WAV
// fixtures, and files written in place.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../desktop_test_util.h"
#include "desktop/recorder.h"
#include "runtime/clock.h"
#include "runtime/loop.h"

namespace velmo::testing {

// Moves the virtual clock in steps while the loop runs for real (outside work,
// such as GStreamer's threads or a child process, goes on in real time), until
// done holds or the real-time limit passes.
inline bool runUntil(rt::VirtualClock& clock, const std::function<bool()>& done, std::int64_t stepMs = 20,
                     std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    clock.advance(stepMs);
    rt::pumpFor(std::chrono::milliseconds(2));
  }
  return true;
}

// A 16 kHz mono 16-bit WAV of the given length, a quiet sine-like ramp.
inline std::vector<std::uint8_t> wavOf(int millis) {
  const std::uint32_t samples = static_cast<std::uint32_t>(16 * millis);
  auto out = desktop::wavHeader(samples * 2);
  for (std::uint32_t i = 0; i < samples; ++i) {
    const auto v = static_cast<std::int16_t>(((i % 64) - 32) * 200);
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
  }
  return out;
}

inline std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}

}  // namespace velmo::testing

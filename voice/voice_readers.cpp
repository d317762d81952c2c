// The voice readers of outside bytes: Ogg Opus pages, WAV chunks (for the
// length and for the masking) and the core's peaks answer. Pure functions,
// also built alone for the fuzz targets.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <nlohmann/json.hpp>

#include "voice/mask_jobs.h"
#include "voice/voice_lengths.h"
#include "voice/voice_wire.h"

namespace velmo::voice {
namespace {

std::uint32_t oggLe32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}

std::uint32_t wavLe32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}
unsigned wavLe16(std::span<const std::uint8_t> b, std::size_t at) { return unsigned(b[at]) | unsigned(b[at + 1]) << 8; }

std::uint32_t pcmLe32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}
unsigned pcmLe16(std::span<const std::uint8_t> b, std::size_t at) { return unsigned(b[at]) | unsigned(b[at + 1]) << 8; }

}  // namespace

std::optional<std::int64_t> oggOpusMs(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail) {
  if (head.size() < 47 || std::memcmp(head.data(), "OggS", 4) != 0) return std::nullopt;
  const std::size_t n = head[26];
  if (head.size() < n + 46) return std::nullopt;
  const std::size_t opusAt = 27 + n;
  if (std::memcmp(head.data() + opusAt, "OpusHead", 8) != 0) return std::nullopt;
  const std::uint32_t preSkip = std::uint32_t(head[opusAt + 10]) | std::uint32_t(head[opusAt + 11]) << 8;
  if (tail.size() < 27) return std::nullopt;
  for (std::size_t i = tail.size() - 27 + 1; i-- > 0;) {
    if (std::memcmp(tail.data() + i, "OggS", 4) != 0 || tail[i + 4] != 0) continue;
    const std::size_t c = tail[i + 26];
    if (i + 27 + c > tail.size()) continue;
    std::size_t body = 0;
    for (std::size_t k = 0; k < c; ++k) body += tail[i + 27 + k];
    if (i + 27 + c + body != tail.size()) continue;
    if (oggLe32(tail, i + 10) != 0) return std::nullopt;
    const std::uint64_t g = oggLe32(tail, i + 6);
    if (g < preSkip) return std::nullopt;
    const std::int64_t ms = std::int64_t((g - preSkip) * 1000 / 48000);
    return std::min(ms, kOggMsCap);
  }
  return std::nullopt;
}

std::optional<std::vector<double>> peaksOfAnswer(const std::string& answer) {
  if (answer.empty() || answer[0] != '{') return std::nullopt;
  try {
    const auto j = nlohmann::json::parse(answer);
    if (!j.is_object() || !j.contains("p") || !j["p"].is_array() || j["p"].size() != std::size_t(kPeakCount))
      return std::nullopt;
    std::vector<double> out;
    out.reserve(kPeakCount);
    for (const auto& e : j["p"]) {
      double v = 0.0;
      if (e.is_number()) {
        const double d = e.get<double>();
        if (std::isfinite(d)) v = std::clamp(d, 0.0, 1.0);
      }
      out.push_back(v);
    }
    return out;
  } catch (...) {
    return std::nullopt;
  }
}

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

std::optional<PcmLayout> _pcmAt(std::span<const std::uint8_t> head, std::int64_t fileLength) {
  if (head.size() < 12 || std::memcmp(head.data(), "RIFF", 4) != 0 || std::memcmp(head.data() + 8, "WAVE", 4) != 0)
    return std::nullopt;
  const std::int64_t len = std::int64_t(head.size());
  std::int64_t off = 12;
  std::int64_t channels = 0, rate = 0, bits = 0;
  while (off + 8 <= len) {
    const auto at = std::size_t(off);
    const std::int64_t s = pcmLe32(head, at + 4);
    if (std::memcmp(head.data() + at, "fmt ", 4) == 0 && off + 24 <= len) {
      const unsigned tag = pcmLe16(head, at + 8);
      if (tag != 1 && tag != 0xFFFE) return std::nullopt;
      channels = pcmLe16(head, at + 10);
      rate = pcmLe32(head, at + 12);
      bits = pcmLe16(head, at + 22);
    } else if (std::memcmp(head.data() + at, "data", 4) == 0) {
      if (bits != 16 || channels < 1 || rate < 8000) return std::nullopt;
      PcmLayout p;
      p.dataOffset = off + 8;
      p.byteCount = (s != 0 && p.dataOffset + s <= fileLength) ? s : std::max<std::int64_t>(0, fileLength - p.dataOffset);
      p.byteCount -= p.byteCount % (channels * 2);
      p.channels = int(channels);
      p.rate = rate;
      return p;
    }
    off += 8 + s + (s % 2);
  }
  return std::nullopt;
}

}  // namespace velmo::voice

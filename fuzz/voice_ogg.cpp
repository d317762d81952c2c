// The Ogg Opus length reader: any bytes taken as a whole file (its first 4,096
// and last 65,536 bytes), and a head and tail split at a chosen point. A
// length is never negative nor above the 31-minute cap, and nothing is read
// outside the bytes (AddressSanitizer watches).
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_kit.h"
#include "voice/voice_wire.h"

using namespace velmo::voice;

namespace {
void checkOggMs(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail) {
  const auto ms = oggOpusMs(head, tail);
  if (ms && (*ms < 0 || *ms > kOggMsCap)) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> all(data, size);
  const std::size_t h = std::min<std::size_t>(size, 4096);
  const std::size_t t = std::min<std::size_t>(size, 65536);
  checkOggMs(all.first(h), all.last(t));
  if (size >= 2) {
    const std::size_t cut = (std::size_t(data[0]) | std::size_t(data[1]) << 8) % size;
    checkOggMs(all.subspan(2).first(std::min(cut, size - 2)), all.subspan(std::min(cut + 2, size)));
  }
  return 0;
}

namespace {
std::string page(std::uint64_t granule, const std::string& body) {
  std::string p = "OggS";
  p.push_back('\0');
  p.push_back('\x02');
  for (int i = 0; i < 8; ++i) p.push_back(static_cast<char>(granule >> (8 * i)));
  p.append(12, '\0');
  std::string lacing;
  std::size_t left = body.size();
  while (left >= 255) {
    lacing.push_back('\xFF');
    left -= 255;
  }
  lacing.push_back(static_cast<char>(left));
  p.push_back(static_cast<char>(lacing.size()));
  return p + lacing + body;
}
std::string head(unsigned preSkip) {
  std::string h = "OpusHead";
  h.push_back('\x01');
  h.push_back('\x01');
  h.push_back(static_cast<char>(preSkip & 0xFF));
  h.push_back(static_cast<char>(preSkip >> 8));
  h.append(7, '\0');
  return h;
}
}  // namespace

void velmo::fuzz::writeSeeds(const std::string& dir) {
  writeSeed(dir, "three_seconds", page(0, head(312)) + page(0, std::string(200, 'T')) + page(312 + 144000, "audio"));
  writeSeed(dir, "long_tail", page(0, head(312)) + page(4800000000ULL, std::string(700, 'A')));
  writeSeed(dir, "below_preskip", page(0, head(3840)) + page(100, "x"));
  writeSeed(dir, "trailing", page(0, head(0)) + page(48000, "y") + "zz");
  writeSeed(dir, "no_opushead", page(0, std::string(19, 'Q')) + page(48000, "y"));
}

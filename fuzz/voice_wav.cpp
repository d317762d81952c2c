// The WAV readers (the length's chunk walk and the masking's PCM layout) and
// the core's peaks answer: any bytes as the head of a file whose length is the
// bytes' own or larger, and as an answer text. A length is never negative; a
// layout's samples are whole frames inside the file; peaks are 30 values in
// 0..1.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_kit.h"
#include "voice/mask_jobs.h"
#include "voice/voice_lengths.h"
#include "voice/voice_wire.h"

using namespace velmo::voice;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> all(data, size);
  for (std::int64_t extra : {std::int64_t(0), std::int64_t(1) << 33}) {
    const std::int64_t length = std::int64_t(size) + extra;
    const auto ms = wavMs(all.first(std::min<std::size_t>(size, 4096)), length);
    if (ms && *ms < 0) std::abort();
    const auto pcm = _pcmAt(all.first(std::min<std::size_t>(size, 65536)), length);
    if (pcm) {
      if (pcm->channels < 1 || pcm->rate < 8000 || pcm->byteCount < 0) std::abort();
      if (pcm->byteCount % (pcm->channels * 2) != 0) std::abort();
      if (pcm->dataOffset + pcm->byteCount > length) std::abort();
    }
  }
  const auto peaks = peaksOfAnswer(std::string(reinterpret_cast<const char*>(data), size));
  if (peaks) {
    if (peaks->size() != 30) std::abort();
    for (double v : *peaks)
      if (!(v >= 0.0 && v <= 1.0)) std::abort();
  }
  return 0;
}

namespace {
std::string wav(unsigned format, unsigned bits, std::uint32_t dataSize, std::size_t body) {
  std::string w = "RIFF";
  auto p32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) w.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto p16 = [&](unsigned v) {
    w.push_back(static_cast<char>(v & 0xFF));
    w.push_back(static_cast<char>(v >> 8));
  };
  p32(36 + dataSize);
  w += "WAVEfmt ";
  p32(16);
  p16(format);
  p16(1);
  p32(16000);
  p32(32000);
  p16(2);
  p16(bits);
  w += "data";
  p32(dataSize);
  return w + std::string(body, '\x10');
}
}  // namespace

void velmo::fuzz::writeSeeds(const std::string& dir) {
  writeSeed(dir, "take", wav(1, 16, 3200, 3200));
  writeSeed(dir, "unfinished", wav(1, 16, 0, 1001));
  writeSeed(dir, "extensible_past_end", wav(0xFFFE, 16, 0xFFFFFFF0u, 64));
  writeSeed(dir, "eight_bit", wav(1, 8, 100, 100));
  // An odd "LIST" chunk (with its pad byte) before the format.
  std::string list = wav(1, 16, 4, 4);
  list.insert(12, std::string("LIST") + std::string(1, '\x05') + std::string(3, '\0') + "abcde" + std::string(1, '\0'));
  writeSeed(dir, "list_first", list);
  writeSeed(dir, "peaks", "{\"p\":[0,0.5,1,-0.5,2,\"x\",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0.25]}");
}

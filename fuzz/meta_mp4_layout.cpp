// The movie track layout over any bytes: it raises only the errors of a broken
// file, every merged sample range lies inside the file, and telemetry and
// compressor names stay inside the tracks that have them.
#include <cstdlib>

#include "fuzz/fuzz_kit.h"
#include "fuzz/support/iso_seeds.h"
#include "fuzz/support/meta_check.h"
#include "meta/mp4_tracks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmo::meta;
  MemorySource src(std::span<const std::uint8_t>(data, size));
  velmo::fuzz::expectOnlyBrokenFileErrors([&] {
    BoxCounter c;
    const Mp4Layout l = readMp4LayoutOf(src, isoBoxes(src, 0, src.length(), c), c);
    if (!l.moov && !l.tracks.empty()) std::abort();
    for (const auto& t : l.tracks) {
      for (const auto& [a, b] : t.samples.merged())
        if (a < 0 || b > src.length()) std::abort();
      const TimedData d = timedData(src, t);
      if (d.fixes < 0) std::abort();
      for (const auto& [a, b] : compressorNames(src, t, c))
        if (a < t.trak.start || b > t.trak.end || b - a != 32) std::abort();
    }
    for (const auto& [a, b] : l.keptSamples().merged())
      if (a < 0 || b > src.length()) std::abort();
  });
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  for (const auto& [name, bytes] : movieSeeds()) writeSeed(dir, name, bytes);
}

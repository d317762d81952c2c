// Videos stripped in place over a file in memory: the stripper raises nothing
// for a broken file, the length only ever loses a tail, no byte of a kept
// sample changes, and a stripped file counts 0.
#include <cstdlib>

#include "fuzz/fuzz_kit.h"
#include "fuzz/support/iso_seeds.h"
#include "fuzz/support/mem_file.h"
#include "meta/mp4_strip.h"
#include "meta/mp4_tracks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmo::meta;
  const std::vector<std::uint8_t> in(data, data + size);
  std::vector<Ranges::Pair> kept;
  try {
    MemorySource src(in);
    BoxCounter c;
    kept = readMp4LayoutOf(src, isoBoxes(src, 0, src.length(), c), c).keptSamples().merged();
  } catch (...) {
  }
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(in);
  velmo::fuzz::MemFile file(bytes);
  std::optional<bool> result;
  try {
    result = stripMp4Open(file);
  } catch (...) {
    std::abort();
  }
  const std::vector<std::uint8_t>& out = *bytes;
  if (out.size() > in.size()) std::abort();
  if (!result) return 0;
  for (const auto& [a, b] : kept)
    for (std::int64_t i = a; i < b; ++i)
      if (static_cast<std::size_t>(i) >= out.size() || out[static_cast<std::size_t>(i)] != in[static_cast<std::size_t>(i)])
        std::abort();
  MemorySource again(out);
  if (mp4MetadataCountOf(again) != std::optional<std::int64_t>(0)) std::abort();
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  for (const auto& [name, bytes] : movieSeeds()) writeSeed(dir, name, bytes);
}

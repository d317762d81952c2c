// The HEIF item model over any bytes: it raises only the errors of a broken
// file; the shown item belongs to the picture set, every role query answers,
// and byte ranges are well formed.
#include <cstdlib>

#include "fuzz/fuzz_kit.h"
#include "fuzz/support/heif_seeds.h"
#include "fuzz/support/meta_check.h"
#include "meta/heif_items.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmo::meta;
  MemorySource src(std::span<const std::uint8_t>(data, size));
  velmo::fuzz::expectOnlyBrokenFileErrors([&] {
    BoxCounter c;
    const auto boxes = isoBoxes(src, 0, src.length(), c);
    const IsoBox* meta = firstOf(boxes, "meta");
    if (!meta) return;
    const HeifMeta m = readHeifMeta(src, *meta, c);
    const HeifIdSet set = heifPictureItems(src, m);
    if (!set.empty() && !set.contains(*heifShownItem(m))) std::abort();
    for (const auto& [id, item] : m.items) {
      heifRole(src, m, id, set);
      if (const auto r = m.fileRanges(id))
        for (const auto& [a, b] : *r)
          if (b < a) std::abort();
    }
  });
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  for (const auto& [name, bytes] : heifSeeds()) writeSeed(dir, name, bytes);
}

// The HEIF cleaner over any bytes: it raises nothing for a broken file; a
// result that is not refused reads as carrying nothing with the HEIF reader,
// its meta box keeps its length, and no byte of a picture item's data changes.
#include <cstdlib>

#include "fuzz/fuzz_kit.h"
#include "fuzz/support/heif_seeds.h"
#include "meta/heif_clean.h"
#include "meta/heif_items.h"
#include "meta/meta_reader_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmo::meta;
  const auto in = pictureOf(std::vector<std::uint8_t>(data, data + size));
  Picture out;
  try {
    out = cleanHeif(in);
  } catch (...) {
    std::abort();
  }
  if (!out) return 0;
  // The input's meta box and the data of its picture items.
  MemorySource src(*in);
  BoxCounter c;
  const auto boxes = isoBoxes(src, 0, src.length(), c);
  const IsoBox* meta = firstOf(boxes, "meta");
  if (!meta) std::abort();
  const HeifMeta m = readHeifMeta(src, *meta, c);
  MemorySource outSrc(*out);
  BoxCounter oc;
  const auto outBoxes = isoBoxes(outSrc, 0, outSrc.length(), oc);
  const IsoBox* outMeta = firstOf(outBoxes, "meta");
  if (!outMeta || outMeta->start != meta->start || outMeta->end != meta->end) std::abort();
  for (const std::int64_t id : heifPictureItems(src, m).order) {
    const auto ranges = m.fileRanges(id);
    if (!ranges) std::abort();
    const HeifPlace* place = m.places.find(id);
    if (!place || place->method != 0) continue;
    for (const auto& [a, b] : *ranges)
      for (std::int64_t i = a; i < b; ++i)
        if ((*out)[static_cast<std::size_t>(i)] != (*in)[static_cast<std::size_t>(i)]) std::abort();
  }
  MetaReport r;
  r.kind = MetaKind::heif;
  try {
    readHeif(outSrc, r);
  } catch (...) {
    std::abort();
  }
  if (r.anything()) std::abort();
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  for (const auto& [name, bytes] : heifSeeds()) writeSeed(dir, name, bytes);
}

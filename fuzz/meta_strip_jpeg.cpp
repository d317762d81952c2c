// The JPEG stripper over any bytes that start like a JPEG.
#include "fuzz/fuzz_kit.h"
#include "fuzz/support/meta_seeds.h"
#include "fuzz/support/strip_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;  // not a JPEG to the stripper: handed back as it is, and refused by the gate
  velmo::fuzz::checkStripper(data, size, velmo::meta::PictureKind::jpeg,
                             [](const velmo::meta::Picture& p) { return velmo::meta::stripJpegMetadata(p); });
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  for (const auto& [name, bytes] : metaSeeds())
    if (name.starts_with("jpeg_")) writeSeed(dir, name, bytes);
}

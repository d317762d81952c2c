// The TIFF and Exif reader over any block: never raises, texts clean.
#include "fuzz/fuzz_kit.h"
#include "fuzz/support/meta_check.h"
#include "fuzz/support/meta_seeds.h"
#include "meta/tiff.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> block(data, size);
  const auto info = velmo::meta::readTiff(block);
  if (info && (info->orientation < 1 || info->orientation > 8)) std::abort();
  velmo::meta::MetaReport r;
  velmo::meta::takeExif(block, r);
  velmo::fuzz::checkReport(r);
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  for (const auto& [name, bytes] : metaTiffSeeds()) writeSeed(dir, name, bytes);
}

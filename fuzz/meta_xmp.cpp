// XMP packets: any text, read whole and for its signals; positions in range.
#include <cmath>

#include "fuzz/fuzz_kit.h"
#include "fuzz/support/meta_check.h"
#include "fuzz/support/meta_seeds.h"
#include "meta/xmp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmo::meta::MetaReport r;
  velmo::meta::takeXmp(std::span<const std::uint8_t>(data, size), r);
  velmo::fuzz::checkReport(r);
  if (r.gps && (!(std::abs(r.gps->lat) <= 90) || !(std::abs(r.gps->lon) <= 180))) std::abort();
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  for (const auto& [name, bytes] : metaXmpSeeds()) writeSeed(dir, name, bytes);
}

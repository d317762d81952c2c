// readMeta over any bytes: it never raises, and every text of the report is clean.
#include "fuzz/fuzz_kit.h"
#include "fuzz/support/meta_check.h"
#include "fuzz/support/meta_seeds.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmo::meta::MemorySource src(std::span<const std::uint8_t>(data, size));
  const velmo::meta::MetaReport r = velmo::meta::readMeta(src);
  velmo::fuzz::checkReport(r);
  if (r.kind == velmo::meta::MetaKind::unknown && r.status != velmo::meta::MetaStatus::unknown) std::abort();
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  for (const auto& [name, bytes] : metaSeeds()) writeSeed(dir, name, bytes);
}

// The HEIF reader over any bytes that read as HEIF: it raises only the errors
// of a broken file, and every text of the report is clean.
#include <cstdlib>

#include "fuzz/fuzz_kit.h"
#include "fuzz/support/heif_seeds.h"
#include "fuzz/support/meta_check.h"
#include "meta/meta_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmo::meta;
  MemorySource src(std::span<const std::uint8_t>(data, size));
  if (kindOf(src) != MetaKind::heif) return 0;
  MetaReport r;
  velmo::fuzz::expectOnlyBrokenFileErrors([&] { r = readMetaStrict(src); });
  velmo::fuzz::checkReport(r);
  if (r.status == MetaStatus::nothing && r.anything()) std::abort();
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  for (const auto& [name, bytes] : heifSeeds()) writeSeed(dir, name, bytes);
}

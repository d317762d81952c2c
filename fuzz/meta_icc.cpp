// Colour profiles: reading and scrubbing any bytes. A scrubbed copy keeps the
// size, names nothing any more, and scrubbing it again changes nothing.
#include "fuzz/fuzz_kit.h"
#include "fuzz/support/meta_check.h"
#include "fuzz/support/meta_seeds.h"
#include "meta/icc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> profile(data, size);
  if (const auto tags = velmo::meta::iccTags(profile))
    for (const auto& t : *tags) velmo::meta::iccText(profile, t);
  const auto copy = velmo::meta::scrubIcc(profile);
  if (copy) {
    if (copy->size() != size) std::abort();
    const auto again = velmo::meta::scrubIcc(*copy);
    if (again && *again != *copy) std::abort();
  }
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  for (const auto& [name, bytes] : metaIccSeeds()) writeSeed(dir, name, bytes);
}

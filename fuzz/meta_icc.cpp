// Colour profiles: reading and scrubbing any bytes. A scrubbed copy keeps the
// size, and differs only in the header's date, device and id fields and in the
// text of its text-bearing tags (never in a tag's type, nor in the tag table).
// Scrubbing twice may change more when hostile tags overlap; that only makes a
// profile read as naming something, never the other way.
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
    const auto tags = velmo::meta::iccTags(profile);
    if (!tags) std::abort();
    for (std::size_t i = 0; i < size; ++i) {
      if ((*copy)[i] == data[i]) continue;
      bool allowed = (i >= 24 && i < 36) || (i >= 48 && i < 56) || (i >= 84 && i < 100);
      for (const auto& t : *tags)
        allowed = allowed || (static_cast<std::int64_t>(i) >= t.offset + 8 && static_cast<std::int64_t>(i) < t.offset + t.size);
      if (!allowed) std::abort();
    }
  }
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  for (const auto& [name, bytes] : metaIccSeeds()) writeSeed(dir, name, bytes);
}

// Content credentials and the trailer directory: the first byte picks the
// reader, the rest is its input.
#include <cmath>

#include "fuzz/fuzz_kit.h"
#include "fuzz/support/meta_check.h"
#include "fuzz/support/meta_seeds.h"
#include "meta/c2pa.h"
#include "meta/sef.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  velmo::meta::MetaReport r;
  if (data[0] % 2 == 0) {
    const auto c = velmo::meta::readCredentials(rest);
    velmo::meta::takeCredentials(c, r);
    if (r.gps && (!(std::abs(r.gps->lat) <= 90) || !(std::abs(r.gps->lon) <= 180))) std::abort();
  } else {
    velmo::meta::MemorySource src(rest);
    velmo::fuzz::expectOnlyBrokenFileErrors([&] {
      const std::int64_t from = data[0] >> 1;
      if (const auto t = velmo::meta::readSef(src, from)) {
        for (const auto& e : t->entries)
          if (e.offset < from || e.length < 0 || e.offset + e.length > src.length()) std::abort();
        velmo::meta::sefFindings(src, *t, r);
      }
    });
  }
  velmo::fuzz::checkReport(r);
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  for (const auto& [name, bytes] : metaCredentialSeeds()) writeSeed(dir, name, bytes);
}

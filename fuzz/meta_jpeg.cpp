// The JPEG reader on its own, over any bytes after the kind's first bytes.
#include "fuzz/fuzz_kit.h"
#include "fuzz/support/meta_check.h"
#include "fuzz/support/meta_seeds.h"
#include "meta/meta_reader_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmo::meta::MemorySource src(std::span<const std::uint8_t>(data, size));
  velmo::meta::MetaReport r;
  velmo::fuzz::expectOnlyBrokenFileErrors([&] {
    if (velmo::meta::kindOf(src) == velmo::meta::MetaKind::jpeg) velmo::meta::readJpeg(src, r);
  });
  velmo::fuzz::checkReport(r);
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  for (const auto& [name, bytes] : metaSeeds())
    if (name.starts_with("jpeg_")) writeSeed(dir, name, bytes);
}

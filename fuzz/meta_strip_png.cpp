// The PNG stripper (through the dispatch) over any bytes that start like a PNG.
#include "fuzz/fuzz_kit.h"
#include "fuzz/support/meta_seeds.h"
#include "fuzz/support/strip_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmo::fuzz::checkStripper(data, size, velmo::meta::PictureKind::png,
                             [](const velmo::meta::Picture& p) { return velmo::meta::stripPictureBytes(p); });
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  for (const auto& [name, bytes] : metaSeeds())
    if (name.starts_with("png_")) writeSeed(dir, name, bytes);
}

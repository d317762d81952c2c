// The send gate over any bytes: a picture it lets through reads as carrying
// nothing, and passing it through the gate again gives it back unchanged.
#include "fuzz/fuzz_kit.h"
#include "fuzz/support/meta_seeds.h"
#include "fuzz/support/strip_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto in = velmo::meta::pictureOf(std::vector<std::uint8_t>(data, data + size));
  const auto out = velmo::meta::photoToSend(in);
  if (!out) return 0;
  if (!velmo::fuzz::stripReadsNothing(out) || velmo::meta::jpegHasExif(*out)) std::abort();
  const auto again = velmo::meta::photoToSend(out);
  if (!again || *again != *out) std::abort();
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  for (const auto& [name, bytes] : metaSeeds()) writeSeed(dir, name, bytes);
}

// The reader of held slices: the texts a peer sent as slices of one media, as
// the join reads them back. A text either gives its bytes (at most three for
// every four characters) or is refused with its index; nothing else happens.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_kit.h"
#include "media/slice_text.h"

using namespace velmo::media;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmo::fuzz::Input in(data, size);
  for (std::int64_t index = 0; index < 64; ++index) {
    const std::string text = index == 63 ? in.rest() : in.part();
    try {
      const auto bytes = sliceBytes(index, text);
      if (bytes.size() * 4 > text.size() * 3 + 3) std::abort();
    } catch (const SliceUnreadable& e) {
      if (std::string(e.what()) != "slice " + std::to_string(index) + " unreadable") std::abort();
    }
    if (text.empty() && index > 0) break;
  }
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  writeSeed(dir, "whole", part("AAEC") + part("AwQF") + "Bg==");
  writeSeed(dir, "padding", part("MA==") + part("MDE=") + "MDEy");
  writeSeed(dir, "not_base64", part("***") + part("AB-_") + "A===");
  writeSeed(dir, "empty", part("") + "");
  writeSeed(dir, "long", std::string(16'384, 'A'));
}

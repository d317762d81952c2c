// The album tag of a peer's envelope ("al") and of a stored row: any JSON
// value either gives a tag within its rules, whose wire and row forms read back
// as itself, or nothing; it never throws.
#include <cstdlib>

#include "fuzz/fuzz_kit.h"
#include "media/albums.h"

using namespace velmo;
using namespace velmo::media;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const auto v = nlohmann::json::parse(data, data + size, nullptr, false);
  if (v.is_discarded()) return 0;
  const auto tag = albumTagFromWire(v);
  if (!tag) return 0;
  if (!albumTagValid(*tag)) std::abort();
  const auto wire = albumTagFromWire(albumTagToWire(*tag));
  const auto row = albumTagOfRow(albumTagToRow(*tag));
  if (!wire || !row || !albumTagSame(*wire, *tag) || !albumTagSame(*row, *tag)) std::abort();
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  writeSeed(dir, "tag", R"({"id":"0123456789abcdef","n":3,"i":1})");
  writeSeed(dir, "real_n", R"({"id":"0123456789abcdef0123456789abcdef","n":32.0,"i":31})");
  writeSeed(dir, "bad_i", R"({"id":"0123456789abcdef","n":2,"i":2})");
  writeSeed(dir, "list", R"(["0123456789abcdef",3,0])");
}

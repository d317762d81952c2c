// The reader of a held slice's text.
#include "media/slice_text.h"

#include <string>

#include "runtime/encoding.h"

namespace velmo::media {

std::vector<std::uint8_t> sliceBytes(std::int64_t index, std::string_view text) {
  auto bytes = rt::fromBase64(text, rt::Base64::standard);
  if (!bytes) throw SliceUnreadable("slice " + std::to_string(index) + " unreadable");
  return std::move(*bytes);
}

}  // namespace velmo::media

#pragma once
// The text form of one slice as it travels and is held: standard base64 with
// its padding. The reader of a held slice from a peer.
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace velmo::media {

class SliceUnreadable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes of one held slice; throws SliceUnreadable ("slice <index>
// unreadable") for anything but standard base64.
std::vector<std::uint8_t> sliceBytes(std::int64_t index, std::string_view text);

}  // namespace velmo::media

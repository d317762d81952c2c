#pragma once
// The 32-byte service key inside a version-3 onion address: the address's
// base32 text decoded (key, checksum, version 3) and the address confirmed by
// the core, which writes it again from the key with its checksum.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::engine {

// The 35 bytes of an address's 56 base32 letters (lower case a-z, 2-7) before
// ".onion", when its version byte is 3; none for anything else.
std::optional<std::vector<std::uint8_t>> onionBytesOf(std::string_view address);

// The key of a version-3 address, confirmed by `writeAgain` (the core's
// address of a key given in hex) giving back the same address; none otherwise.
std::optional<std::vector<std::uint8_t>> onionKeyOf(std::string_view address,
                                                    const std::function<std::string(const std::string&)>& writeAgain);

}  // namespace velmo::engine

#include "engine/onion_key.h"

#include "runtime/encoding.h"

namespace velmo::engine {

namespace {
constexpr std::string_view kSuffix = ".onion";
constexpr std::size_t kLetters = 56;

int base32Value(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= '2' && c <= '7') return c - '2' + 26;
  return -1;
}
}  // namespace

std::optional<std::vector<std::uint8_t>> onionBytesOf(std::string_view address) {
  if (address.size() != kLetters + kSuffix.size()) return std::nullopt;
  if (address.substr(kLetters) != kSuffix) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(35);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : address.substr(0, kLetters)) {
    const int v = base32Value(c);
    if (v < 0) return std::nullopt;
    acc = (acc << 5) | static_cast<std::uint32_t>(v);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  // 56 letters are 280 bits: exactly 35 bytes, nothing left over.
  if (out.size() != 35 || out[34] != 3) return std::nullopt;
  return out;
}

std::optional<std::vector<std::uint8_t>> onionKeyOf(std::string_view address,
                                                    const std::function<std::string(const std::string&)>& writeAgain) {
  auto bytes = onionBytesOf(address);
  if (!bytes || !writeAgain) return std::nullopt;
  std::vector<std::uint8_t> key(bytes->begin(), bytes->begin() + 32);
  std::string again;
  try {
    again = writeAgain(rt::toHex(key));
  } catch (...) {
    return std::nullopt;
  }
  if (again != address) return std::nullopt;
  return key;
}

}  // namespace velmo::engine

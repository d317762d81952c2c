#include "runtime/encoding.h"

#include <sodium.h>

#include "runtime/secure.h"

namespace velmo::rt {
namespace {
int variantOf(Base64 f) {
  switch (f) {
    case Base64::standard:
      return sodium_base64_VARIANT_ORIGINAL;
    case Base64::standardNoPad:
      return sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
    case Base64::url:
      return sodium_base64_VARIANT_URLSAFE;
    case Base64::urlNoPad:
      return sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  }
  return sodium_base64_VARIANT_ORIGINAL;
}
}  // namespace

std::string toHex(std::span<const std::uint8_t> b) {
  static const char* d = "0123456789abcdef";
  std::string out;
  out.reserve(b.size() * 2);
  for (auto c : b) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> fromHex(std::string_view s) {
  if (s.size() % 2) return std::nullopt;
  auto val = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<std::uint8_t> out(s.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = val(s[2 * i]), lo = val(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

std::string toBase64(std::span<const std::uint8_t> b, Base64 form) {
  sodiumReady();
  const int v = variantOf(form);
  std::string out(sodium_base64_encoded_len(b.size(), v), '\0');
  sodium_bin2base64(out.data(), out.size(), b.data(), b.size(), v);
  out.resize(out.size() - 1);  // the NUL
  return out;
}

std::optional<std::vector<std::uint8_t>> fromBase64(std::string_view s, Base64 form) {
  sodiumReady();
  std::vector<std::uint8_t> out(s.size() / 4 * 3 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), s.data(), s.size(), nullptr, &len, &end, variantOf(form)) != 0)
    return std::nullopt;
  if (end != s.data() + s.size()) return std::nullopt;
  out.resize(len);
  return out;
}

}  // namespace velmo::rt

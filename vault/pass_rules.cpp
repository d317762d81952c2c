#include "vault/pass_rules.h"

#include <cmath>
#include <vector>

#include "runtime/utf8.h"

namespace velmo::vault {
namespace {

// The zeros of the 68 runs of decimal digits (Unicode 15.0, category Nd).
constexpr char32_t kZeros[] = {
    0x0030,  0x0660,  0x06F0,  0x07C0,  0x0966,  0x09E6,  0x0A66,  0x0AE6,  0x0B66,  0x0BE6,  0x0C66,  0x0CE6,
    0x0D66,  0x0DE6,  0x0E50,  0x0ED0,  0x0F20,  0x1040,  0x1090,  0x17E0,  0x1810,  0x1946,  0x19D0,  0x1A80,
    0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,  0xA8D0,  0xA900,  0xA9D0,  0xA9F0,  0xAA50,  0xABF0,
    0xFF10,  0x104A0, 0x10D30, 0x11066, 0x110F0, 0x11136, 0x111D0, 0x112F0, 0x11450, 0x114D0, 0x11650, 0x116C0,
    0x11730, 0x118E0, 0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x11F50, 0x16A60, 0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8,
    0x1D7E2, 0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E4F0, 0x1E950, 0x1FBF0};
static_assert(sizeof(kZeros) / sizeof(kZeros[0]) == 68);

char32_t foldOne(char32_t cp) {
  for (char32_t zero : kZeros) {
    if (cp >= zero && cp < zero + 10) return U'0' + (cp - zero);
  }
  if (cp == 0x00A0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F || cp == 0x205F ||
      cp == 0x3000) {
    return U' ';
  }
  return cp;
}

std::vector<char32_t> codePoints(std::string_view s) {
  std::vector<char32_t> out;
  std::size_t i = 0;
  while (i < s.size()) out.push_back(rt::nextCodePoint(s, i));
  return out;
}

}  // namespace

bool passControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

std::int64_t passLength(std::string_view text) { return static_cast<std::int64_t>(rt::codePointCount(text)); }

std::string passFold(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) rt::appendUtf8(out, foldOne(rt::nextCodePoint(text, i)));
  return out;
}

std::string passTyped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const char32_t cp = rt::nextCodePoint(text, i);
    if (!passControl(cp)) out.append(text.substr(start, i - start));
  }
  return out;
}

bool passUsable(std::string_view text) {
  if (text.empty()) return false;
  for (char32_t cp : codePoints(text)) {
    if (passControl(cp)) return false;
  }
  return passFold(text).size() <= 256;
}

int passStrength(std::string_view text) {
  const auto cps = codePoints(passFold(text));
  if (cps.empty()) return 0;
  bool digit = false, lower = false, upper = false, other = false, wide = false;
  std::vector<char32_t> distinct;
  for (char32_t cp : cps) {
    if (cp >= '0' && cp <= '9') {
      digit = true;
    } else if (cp >= 'a' && cp <= 'z') {
      lower = true;
    } else if (cp >= 'A' && cp <= 'Z') {
      upper = true;
    } else if (cp <= 0x7F) {
      other = true;
    } else {
      wide = true;
    }
    bool seen = false;
    for (char32_t d : distinct) seen = seen || d == cp;
    if (!seen) distinct.push_back(cp);
  }
  int pool = (digit ? 10 : 0) + (lower ? 26 : 0) + (upper ? 26 : 0) + (other ? 33 : 0) + (wide ? 100 : 0);
  if (pool < 2) pool = 2;
  const double bits = static_cast<double>(distinct.size()) * std::log2(static_cast<double>(pool));
  if (bits >= 72) return 2;
  if (bits >= 48) return 1;
  return 0;
}

bool pinAllowed(std::optional<std::string> frameGroup, const std::set<std::string>& members,
                std::optional<std::string> messageGroup, std::optional<std::string> chatPeer,
                const std::string& sender) {
  if (!chatPeer) return false;
  if (messageGroup) return frameGroup && *frameGroup == *messageGroup && members.count(sender) != 0;
  return !frameGroup && sender == *chatPeer;
}

}  // namespace velmo::vault

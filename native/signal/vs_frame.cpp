#include "native/signal/vs_frame.h"

#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <limits>

namespace velmo::vs {

Fields unframe(const std::uint8_t* p, std::size_t n) {
  Fields out;
  std::size_t pos = 0;
  while (pos < n) {
    if (n - pos < 4) throw Failure(kBadFrame, "frame ends inside a length");
    std::uint32_t len = static_cast<std::uint32_t>(p[pos]) | static_cast<std::uint32_t>(p[pos + 1]) << 8 |
                        static_cast<std::uint32_t>(p[pos + 2]) << 16 | static_cast<std::uint32_t>(p[pos + 3]) << 24;
    pos += 4;
    if (len > n - pos) throw Failure(kBadFrame, "field runs past the end");
    out.emplace_back(p + pos, p + pos + len);
    pos += len;
  }
  return out;
}

std::vector<std::uint8_t> frame(const Fields& fields) {
  std::size_t total = 0;
  for (const auto& f : fields) {
    if (f.size() > std::numeric_limits<std::uint32_t>::max()) throw Failure(kBadFrame, "field too long");
    total += 4 + f.size();
  }
  std::vector<std::uint8_t> out;
  out.reserve(total);
  for (const auto& f : fields) {
    const auto len = static_cast<std::uint32_t>(f.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(len >> (8 * i)));
    out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}

std::uint32_t u32(const Field& f) {
  if (f.size() != 4) throw Failure(kBadFrame, "not a u32 field");
  return static_cast<std::uint32_t>(f[0]) | static_cast<std::uint32_t>(f[1]) << 8 |
         static_cast<std::uint32_t>(f[2]) << 16 | static_cast<std::uint32_t>(f[3]) << 24;
}

std::uint64_t u64(const Field& f) {
  if (f.size() != 8) throw Failure(kBadFrame, "not a u64 field");
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | f[static_cast<std::size_t>(i)];
  return v;
}

Field fieldU32(std::uint32_t v) {
  Field f(4);
  for (int i = 0; i < 4; ++i) f[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  return f;
}

Field fieldU64(std::uint64_t v) {
  Field f(8);
  for (int i = 0; i < 8; ++i) f[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  return f;
}

Field fieldText(std::string_view s) { return Field(s.begin(), s.end()); }
std::string text(const Field& f) { return std::string(f.begin(), f.end()); }

std::int32_t answer(const Fields& fields, std::uint8_t** out, std::size_t* outLen) noexcept {
  try {
    std::vector<std::uint8_t> bytes = frame(fields);
    if (bytes.empty()) return kOk;  // no fields: a null result of length 0
    auto* p = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
    if (!p) {
      sodium_memzero(bytes.data(), bytes.size());
      return kBadFrame;
    }
    std::memcpy(p, bytes.data(), bytes.size());
    *out = p;
    *outLen = bytes.size();
    sodium_memzero(bytes.data(), bytes.size());
    return kOk;
  } catch (...) {
    return kBadFrame;
  }
}

void wipeFields(Fields& fields) {
  for (auto& f : fields) {
    if (!f.empty()) sodium_memzero(f.data(), f.size());
  }
  fields.clear();
}

}  // namespace velmo::vs

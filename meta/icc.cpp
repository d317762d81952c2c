#include "meta/icc.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "meta/read_kit.h"

namespace velmo::meta {

namespace {

constexpr std::int64_t kHeader = 132;

constexpr std::array<std::string_view, 27> kWellKnown = {
    "srgb", "srgb iec61966-2.1", "srgb iec61966-2-1 black scaled", "srgb built-in", "srgb profile",
    "srgb v4 icc preference perceptual intent beta", "display p3", "display p3 gamut with srgb transfer", "p3 d65",
    "dci-p3", "adobe rgb (1998)", "prophoto rgb", "rec. 2020", "rec2020", "itu-r bt.2020", "rec. 709",
    "itu-r bt.709", "generic rgb profile", "generic gray profile", "generic gray gamma 2.2 profile",
    "gray gamma 2.2", "sgray", "dot gain 20%", "linear srgb", "u.s. web coated (swop) v2",
    "coated fogra39 (iso 12647-2:2004)", "japan color 2001 coated"};

std::string cString(kit::Bytes p, std::int64_t start, std::int64_t end) {
  std::string out;
  for (std::int64_t i = start; i < end; ++i) {
    const std::uint8_t c = p[static_cast<std::size_t>(i)];
    if (c == 0) break;
    out += static_cast<char>(c);
  }
  return kit::latin1(out);
}

void put32(std::vector<std::uint8_t>& c, std::int64_t at, std::uint32_t v) {
  const auto i = static_cast<std::size_t>(at);
  c[i] = static_cast<std::uint8_t>(v >> 24);
  c[i + 1] = static_cast<std::uint8_t>(v >> 16);
  c[i + 2] = static_cast<std::uint8_t>(v >> 8);
  c[i + 3] = static_cast<std::uint8_t>(v);
}

void zero(std::vector<std::uint8_t>& c, std::int64_t from, std::int64_t to) {
  for (std::int64_t i = from; i < to; ++i) c[static_cast<std::size_t>(i)] = 0;
}

// Blanks a tag's text in the copy and writes the replacement where it fits.
void blank(std::vector<std::uint8_t>& c, const IccTag& tag, std::string_view r) {
  const std::int64_t o = tag.offset;
  const std::int64_t z = tag.size;
  const std::int64_t e = o + z;
  const kit::Bytes view(c.data(), c.size());
  const auto write = [&](std::int64_t at, std::string_view bytes) {
    std::copy(bytes.begin(), bytes.end(), c.begin() + at);
  };
  if (tag.type == "text") {
    zero(c, o + 8, e);
    if (o + 8 + static_cast<std::int64_t>(r.size()) < e) write(o + 8, r);
  } else if (tag.type == "desc") {
    if (e < o + 12) {
      zero(c, o + 8, e);
      return;
    }
    const std::int64_t n = std::clamp<std::int64_t>(kit::be32(view, static_cast<std::size_t>(o + 8)), 0, z - 12);
    zero(c, o + 12, e);
    if (static_cast<std::int64_t>(r.size()) < n) write(o + 12, r);
  } else if (tag.type == "mluc") {
    if (e < o + 16) {
      zero(c, o + 8, e);
      return;
    }
    const std::int64_t k = kit::be32(view, static_cast<std::size_t>(o + 8));
    const std::int64_t d = kit::be32(view, static_cast<std::size_t>(o + 12));
    // The record area must fit the tag (k and d come from the file: no product
    // of them is formed before that is known).
    if (d < 12 || k > (e - o - 16) / d) {
      zero(c, o + 8, e);
      return;
    }
    const std::int64_t s = o + 16 + k * d;
    if (s > e) {
      zero(c, o + 8, e);
      return;
    }
    zero(c, s, e);
    std::string encoded;
    for (const char ch : r) {
      encoded += '\0';
      encoded += ch;
    }
    const auto len = static_cast<std::int64_t>(encoded.size());
    const bool fits = s + len <= e;
    if (fits) write(s, encoded);
    for (std::int64_t i = 0; i < k; ++i) {
      const std::int64_t rec = o + 16 + d * i;
      put32(c, rec + 4, fits ? static_cast<std::uint32_t>(len) : 0);
      put32(c, rec + 8, static_cast<std::uint32_t>(s - o));
    }
  }
}

std::string lowerTrimmed(const std::string& s) {
  const auto t = kit::clean(s);
  std::string out = t.value_or("");
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

}  // namespace

std::optional<std::vector<IccTag>> iccTags(std::span<const std::uint8_t> p) {
  const auto len = static_cast<std::int64_t>(p.size());
  if (len < kHeader || kit::tag4(p, 36) != "acsp") return std::nullopt;
  const std::int64_t declared = kit::be32(p, 0);
  const std::int64_t count = kit::be32(p, 128);
  if (declared < kHeader || declared > len || count > 1000 || kHeader + 12 * count > declared) return std::nullopt;
  std::vector<IccTag> tags;
  for (std::int64_t i = 0; i < count; ++i) {
    const auto e = static_cast<std::size_t>(kHeader + 12 * i);
    const std::int64_t off = kit::be32(p, e + 4);
    const std::int64_t size = kit::be32(p, e + 8);
    if (size < 8 || off < kHeader || off + size > declared) continue;
    std::string type = kit::tag4(p, static_cast<std::size_t>(off));
    if (type == "desc" || type == "text" || type == "mluc")
      tags.push_back(IccTag{kit::tag4(p, e), std::move(type), off, size});
  }
  return tags;
}

std::optional<std::string> iccText(std::span<const std::uint8_t> p, const IccTag& tag) {
  const std::int64_t o = tag.offset;
  const std::int64_t z = tag.size;
  const std::int64_t e = o + z;
  if (tag.type == "text") return cString(p, o + 8, e);
  if (tag.type == "desc") {
    if (z < 12) return std::nullopt;
    const std::int64_t n = kit::be32(p, static_cast<std::size_t>(o + 8));
    return cString(p, o + 12, std::clamp<std::int64_t>(o + 12 + n, 0, e));
  }
  if (tag.type == "mluc") {
    if (z < 28) return std::nullopt;
    const std::int64_t l = kit::be32(p, static_cast<std::size_t>(o + 20));
    const std::int64_t s = o + kit::be32(p, static_cast<std::size_t>(o + 24));
    if (s + l > e) return std::nullopt;
    std::string out;
    for (std::int64_t i = 0; i + 1 < l; i += 2) {
      char32_t u = kit::be16(p, static_cast<std::size_t>(s + i));
      if (u == 0) break;
      if (u >= 0xD800 && u <= 0xDBFF && i + 3 < l) {
        const char32_t lo = kit::be16(p, static_cast<std::size_t>(s + i + 2));
        if (lo >= 0xDC00 && lo <= 0xDFFF) {
          u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
          i += 2;
        } else {
          u = 0xFFFD;
        }
      } else if (u >= 0xD800 && u <= 0xDFFF) {
        u = 0xFFFD;
      }
      kit::putUtf8(out, u);
    }
    return out;
  }
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> scrubIcc(std::span<const std::uint8_t> p) {
  const auto tags = iccTags(p);
  if (!tags) return std::nullopt;
  for (const auto& tag : *tags) {
    if (tag.signature != "desc") continue;
    const auto text = iccText(p, tag);
    if (text) {
      const std::string key = lowerTrimmed(*text);
      if (std::find(kWellKnown.begin(), kWellKnown.end(), key) != kWellKnown.end()) return std::nullopt;
    }
    break;
  }
  std::vector<std::uint8_t> copy(p.begin(), p.end());
  zero(copy, 24, 36);
  zero(copy, 48, 56);
  zero(copy, 84, 100);
  const std::string space = kit::tag4(p, 16);
  const std::string_view word = space == "RGB " ? "RGB" : space == "GRAY" ? "Gray" : space == "CMYK" ? "CMYK" : "Profile";
  for (const auto& tag : *tags) blank(copy, tag, tag.signature == "desc" ? word : std::string_view{});
  if (std::equal(copy.begin(), copy.end(), p.begin(), p.end())) return std::nullopt;
  return copy;
}

bool iccNamesSomething(std::span<const std::uint8_t> profile) { return scrubIcc(profile).has_value(); }

}  // namespace velmo::meta

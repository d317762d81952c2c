#include "meta/sef.h"

#include <algorithm>

#include "meta/read_kit.h"

namespace velmo::meta {

std::optional<SefTrailer> readSef(ByteSource& source, std::int64_t from) {
  const std::int64_t len = source.length();
  if (from < 0 || len - from < 16) return std::nullopt;
  const Block tail = source.read(len - 8, 8);
  if (kit::tag4(tail.span(), 4) != "SEFT") return std::nullopt;
  const std::int64_t z = kit::le32(tail.span(), 0);
  if (z < 12) return std::nullopt;
  const std::int64_t h = len - z - 8;
  if (h < from) return std::nullopt;
  const Block head = source.read(h, 12);
  if (kit::tag4(head.span(), 0) != "SEFH") return std::nullopt;
  const std::int64_t k = kit::le32(head.span(), 8);
  if (k > 256 || z < 12 + 12 * k) return std::nullopt;
  const Block dir = source.read(h + 12, 12 * k);
  struct Raw {
    std::int64_t d;
    std::int64_t n;
  };
  std::vector<Raw> raws;
  std::int64_t start = h;
  for (std::int64_t i = 0; i < k; ++i) {
    const auto e = static_cast<std::size_t>(12 * i);
    const std::int64_t b = kit::le32(dir.span(), e + 4);
    const std::int64_t n = kit::le32(dir.span(), e + 8);
    const std::int64_t d = h - b;
    if (d < from || n < 8 || d + n > h) return std::nullopt;
    start = std::min(start, d);
    raws.push_back({d, n});
  }
  SefTrailer t;
  t.start = start;
  for (const auto& raw : raws) {
    const Block e = source.read(raw.d, 8);
    if (kit::le16(e.span(), 0) != 0) continue;
    const std::int64_t q = kit::le32(e.span(), 4);
    if (q > 256 || raw.n < q + 8) continue;
    const Block name = source.read(raw.d + 8, q);
    t.entries.push_back(SefEntry{kit::latin1(name.chars()), raw.d + 8 + q, raw.n - q - 8});
  }
  return t;
}

std::optional<std::string> SefTrailer::networkCountry(ByteSource& source) const {
  for (const auto& e : entries) {
    if (e.name != "MCC_Data" || e.length < 1 || e.length > 16) continue;
    const Block b = source.read(e.offset, e.length);
    std::string digits;
    for (const char c : b.chars())
      if (c >= '0' && c <= '9') digits += c;
    if (!digits.empty()) return digits;
  }
  return std::nullopt;
}

void sefFindings(ByteSource& source, const SefTrailer& trailer, MetaReport& r) {
  kit::fill(r.networkCountry, trailer.networkCountry(source));
  for (const auto& e : trailer.entries) {
    if (const auto name = kit::clean(e.name)) r.sefNames.push_back(*name);
    if (e.name == "MotionPhoto_Data") r.hasMotionVideo = true;
    if (kit::contains(e.name, "DepthMap")) r.hasDepth = true;
    if (e.length >= 12) {
      const Block head = source.read(e.offset, 12);
      if (head[0] == 0xFF && head[1] == 0xD8) ++r.extraPictures;
      if (kit::tag4(head.span(), 4) == "ftyp") r.hasMotionVideo = true;
    }
  }
}

}  // namespace velmo::meta

// The JPEG stripper: two walks over the segments, the first to learn the
// orientation and the colour profile, the second to write what stays.
#include "meta/jpeg_strip.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <span>

#include "meta/icc.h"

namespace velmo::meta {

namespace {

using JpegBytes = std::vector<std::uint8_t>;
// (marker, start, end) → copy the segment unchanged?
using JpegVisitor = std::function<bool(std::uint8_t, std::size_t, std::size_t)>;

std::size_t jpegLen16(const JpegBytes& b, std::size_t at) { return (std::size_t(b[at]) << 8) | b[at + 1]; }

bool jpegStarts(const JpegBytes& b, std::size_t at, std::size_t end, const char* text, std::size_t n) {
  return at + n <= end && std::memcmp(b.data() + at, text, n) == 0;
}

void jpegAppend(JpegBytes* out, const JpegBytes& b, std::size_t from, std::size_t to) {
  if (out) out->insert(out->end(), b.begin() + std::ptrdiff_t(from), b.begin() + std::ptrdiff_t(to));
}

// A segment with a length at pos: checked, visited and copied when asked.
// Answers its end, or nothing when the length does not fit.
std::optional<std::size_t> jpegSegment(const JpegBytes& b, std::size_t pos, std::uint8_t m, JpegBytes* out,
                                       const JpegVisitor& visit) {
  if (pos + 4 > b.size()) return std::nullopt;
  std::size_t len = jpegLen16(b, pos + 2);
  std::size_t end = pos + 2 + len;
  if (len < 2 || end > b.size()) return std::nullopt;
  if (visit(m, pos, end)) jpegAppend(out, b, pos, end);
  return end;
}

bool jpegScan(const JpegBytes& b, std::size_t a, JpegBytes* out, const JpegVisitor& visit) {
  const std::size_t n = b.size();
  while (a + 4 <= n) {
    std::size_t len = jpegLen16(b, a + 2);
    std::size_t headEnd = a + 2 + len;
    if (len < 2 || headEnd > n) return false;
    std::size_t p = headEnd;
    std::size_t marker = 0;
    for (;;) {
      const void* ff = p < n ? std::memchr(b.data() + p, 0xFF, n - p) : nullptr;
      if (!ff) return false;
      std::size_t f = std::size_t(static_cast<const std::uint8_t*>(ff) - b.data());
      if (f + 1 >= n) return false;
      std::uint8_t nx = b[f + 1];
      if (nx == 0x00 || (nx >= 0xD0 && nx <= 0xD7)) {
        p = f + 2;
      } else if (nx == 0xFF) {
        p = f + 1;
      } else {
        marker = f;
        break;
      }
    }
    jpegAppend(out, b, a, marker);
    std::size_t q = marker;
    for (;;) {
      if (q + 2 > n) return false;
      if (b[q] != 0xFF) return false;
      std::uint8_t m = b[q + 1];
      if (m == 0xFF) {
        q += 1;
        continue;
      }
      if (m == 0xD9) {
        if (out) {
          out->push_back(0xFF);
          out->push_back(0xD9);
        }
        return true;
      }
      if (m == 0xDA) break;
      if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD8)) return false;
      auto end = jpegSegment(b, q, m, out, visit);
      if (!end) return false;
      if (*end + 1 >= n || b[*end] != 0xFF) return false;
      q = *end;
    }
    a = q;
  }
  return false;
}

bool jpegWalk(const JpegBytes& b, JpegBytes* out, const JpegVisitor& visit) {
  const std::size_t n = b.size();
  std::size_t pos = 2;
  while (pos + 4 <= n) {
    if (b[pos] != 0xFF) return false;
    std::uint8_t m = b[pos + 1];
    if (m == 0xFF) {
      pos += 1;
      continue;
    }
    if (m == 0x00) return false;
    if (m == 0xDA) return jpegScan(b, pos, out, visit);
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
      if (out) {
        out->push_back(0xFF);
        out->push_back(m);
      }
      pos += 2;
      continue;
    }
    auto end = jpegSegment(b, pos, m, out, visit);
    if (!end) return false;
    pos = *end;
  }
  return false;
}

bool jpegIsIcc(const JpegBytes& b, std::size_t s, std::size_t e) {
  return e - s >= 16 && jpegStarts(b, s + 4, e, "ICC_PROFILE\0", 12);
}

// What a decoder needs besides the scans: the tables (DQT, DHT, DAC), the frame
// headers, DRI, DNL and EXP. Reserved and extension segments (JPGn and the
// like) can carry anything, so they go with the application segments.
bool jpegKeeps(const JpegBytes& b, std::uint8_t m, std::size_t s, std::size_t e) {
  if (m == 0xE2) return jpegIsIcc(b, s, e);
  switch (m) {
    case 0xDB: case 0xC4: case 0xCC:
    case 0xC0: case 0xC1: case 0xC2: case 0xC3: case 0xC5: case 0xC6: case 0xC7:
    case 0xC9: case 0xCA: case 0xCB: case 0xCD: case 0xCE: case 0xCF:
    case 0xDD: case 0xDC: case 0xDF:
      return true;
    default:
      return false;
  }
}

int jpegOrientation(const JpegBytes& b, std::size_t s, std::size_t e) {
  if (e - s < 18 || !jpegStarts(b, s + 4, e, "Exif\0\0", 6)) return 1;
  std::size_t t = s + 10;
  bool little;
  if (b[t] == 'I' && b[t + 1] == 'I') little = true;
  else if (b[t] == 'M' && b[t + 1] == 'M') little = false;
  else return 1;
  auto u16 = [&](std::size_t at) -> std::uint32_t {
    return little ? (b[at] | (std::uint32_t(b[at + 1]) << 8)) : ((std::uint32_t(b[at]) << 8) | b[at + 1]);
  };
  auto u32 = [&](std::size_t at) -> std::uint64_t {
    return little ? (std::uint64_t(u16(at)) | (std::uint64_t(u16(at + 2)) << 16))
                  : ((std::uint64_t(u16(at)) << 16) | u16(at + 2));
  };
  std::uint64_t dir = t + u32(t + 4);
  if (dir + 2 > e) return 1;
  std::uint32_t count = u16(std::size_t(dir));
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t ent = dir + 2 + 12 * i;
    if (ent + 12 > e) break;
    if (u16(std::size_t(ent)) == 274) {
      std::uint32_t v = u16(std::size_t(ent + 8));
      return v >= 1 && v <= 8 ? int(v) : 1;
    }
  }
  return 1;
}

std::array<std::uint8_t, 36> jpegOrientationOnly(int v) {
  std::array<std::uint8_t, 36> seg{0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0};
  auto block = orientationTiff(v);
  std::copy(block.begin(), block.end(), seg.begin() + 10);
  return seg;
}

bool jpegIsOrientationOnly(const JpegBytes& b, std::size_t s, std::size_t e) {
  if (e - s != 36) return false;
  auto seg = jpegOrientationOnly(b[s + 29]);
  return std::memcmp(seg.data(), b.data() + s, 36) == 0;
}

struct IccRecord {
  int seq;
  std::size_t start;
  std::size_t end;
};

// The replacements by segment start; nothing when even the scrubbed copy still
// names something (tags that overlap so that one scrub writes into another).
std::optional<std::map<std::size_t, JpegBytes>> jpegIccScrubbed(const JpegBytes& b, std::vector<IccRecord> records) {
  std::map<std::size_t, JpegBytes> out;
  if (records.empty()) return out;
  std::stable_sort(records.begin(), records.end(),
                   [](const IccRecord& x, const IccRecord& y) { return x.seq < y.seq; });
  JpegBytes profile;
  for (const auto& r : records)
    profile.insert(profile.end(), b.begin() + std::ptrdiff_t(r.start + 18), b.begin() + std::ptrdiff_t(r.end));
  auto scrubbed = scrubIcc(profile);
  if (!scrubbed || scrubbed->size() != profile.size()) return out;
  if (iccNamesSomething(*scrubbed)) return std::nullopt;
  std::size_t at = 0;
  for (const auto& r : records) {
    JpegBytes seg(b.begin() + std::ptrdiff_t(r.start), b.begin() + std::ptrdiff_t(r.end));
    std::size_t take = r.end - r.start - 18;
    std::copy_n(scrubbed->begin() + std::ptrdiff_t(at), take, seg.begin() + 18);
    at += take;
    out[r.start] = std::move(seg);
  }
  return out;
}

}  // namespace

std::array<std::uint8_t, 26> orientationTiff(int v) {
  return {'M', 'M', 0x00, 0x2A, 0, 0, 0, 8, 0x00, 0x01, 0x01, 0x12, 0x00, 0x03,
          0,   0,   0,    1,    0x00, std::uint8_t(v), 0, 0, 0, 0, 0, 0};
}

Picture stripJpegMetadata(const Picture& in) {
  const JpegBytes& b = *in;
  if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return in;
  int orientation = 1;
  std::vector<IccRecord> icc;
  bool walked = jpegWalk(b, nullptr, [&](std::uint8_t m, std::size_t s, std::size_t e) {
    if (m == 0xE1 && orientation == 1) orientation = jpegOrientation(b, s, e);
    if (m == 0xE2 && jpegIsIcc(b, s, e) && e - s > 18) icc.push_back({b[s + 16], s, e});
    return false;
  });
  if (!walked) return nullptr;
  auto scrubbedIcc = jpegIccScrubbed(b, std::move(icc));
  if (!scrubbedIcc) return nullptr;
  const auto& replacements = *scrubbedIcc;
  bool pending = orientation >= 2 && orientation <= 8;
  const auto turn = jpegOrientationOnly(orientation);
  bool wroteJfif = false;
  bool wroteAdobe = false;
  JpegBytes out{0xFF, 0xD8};
  out.reserve(b.size());
  bool ok = jpegWalk(b, &out, [&](std::uint8_t m, std::size_t s, std::size_t e) {
    if (pending && m != 0xE0) {
      out.insert(out.end(), turn.begin(), turn.end());
      pending = false;
    }
    if (auto r = replacements.find(s); r != replacements.end()) {
      out.insert(out.end(), r->second.begin(), r->second.end());
      return false;
    }
    if (jpegKeeps(b, m, s, e)) return true;
    if (m == 0xE0 && e >= s + 16 && jpegStarts(b, s + 4, e, "JFIF\0", 5)) {
      if (!wroteJfif) {
        const std::uint8_t head[] = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0};
        out.insert(out.end(), std::begin(head), std::end(head));
        out.insert(out.end(), b.begin() + std::ptrdiff_t(s + 9), b.begin() + std::ptrdiff_t(s + 16));
        out.push_back(0);
        out.push_back(0);
        wroteJfif = true;
      }
    } else if (m == 0xEE && e >= s + 16 && jpegStarts(b, s + 4, e, "Adobe", 5)) {
      if (!wroteAdobe) {
        const std::uint8_t head[] = {0xFF, 0xEE, 0x00, 0x0E, 'A', 'd', 'o', 'b', 'e', 0x00, 0x64, 0, 0, 0, 0};
        out.insert(out.end(), std::begin(head), std::end(head));
        out.push_back(b[s + 15]);
        wroteAdobe = true;
      }
    }
    if (m == 0xE0 && pending) {
      out.insert(out.end(), turn.begin(), turn.end());
      pending = false;
    }
    return false;
  });
  if (!ok || pending) return nullptr;
  return pictureOf(std::move(out));
}

bool jpegHasExif(const std::vector<std::uint8_t>& b) {
  if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return false;
  bool marked = false;
  bool walked = jpegWalk(b, nullptr, [&](std::uint8_t m, std::size_t s, std::size_t e) {
    if (m == 0xE1 && !jpegIsOrientationOnly(b, s, e)) marked = true;
    return false;
  });
  return marked || !walked;
}

}  // namespace velmo::meta

// The JPEG reader: marker segments, the entropy-coded scans followed to the end
// of the picture, and what lies after it.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "l10n/l10n.h"
#include "meta/c2pa.h"
#include "meta/icc.h"
#include "meta/meta_reader_readers.h"
#include "meta/read_kit.h"
#include "meta/sef.h"
#include "meta/tiff.h"
#include "meta/xmp.h"

namespace velmo::meta {

namespace {

constexpr std::int64_t kWindow = 65536;

constexpr std::string_view kExifHead("Exif\0\0", 6);
constexpr std::string_view kJfifHead("JFIF\0", 5);
constexpr std::string_view kJfxxHead("JFXX\0", 5);
constexpr std::string_view kXmpHead("http://ns.adobe.com/xap/1.0/\0", 29);
constexpr std::string_view kXmpExtHead("http://ns.adobe.com/xmp/extension/\0", 35);
constexpr std::string_view kIccHead("ICC_PROFILE\0", 12);
constexpr std::string_view kMpfHead("MPF\0", 4);
constexpr std::string_view kAdobeHead("Adobe");
constexpr std::string_view kPsHead("Photoshop 3.0");

struct JpegNotes {
  std::vector<std::uint8_t> jumbf;
  std::vector<std::pair<int, std::vector<std::uint8_t>>> iccChunks;
  std::int64_t mpfImages = 0;
};

std::int64_t photoshopThumbs(kit::Bytes p) {
  const auto size = static_cast<std::int64_t>(p.size());
  std::int64_t pos = 14;
  std::int64_t count = 0;
  while (size - pos >= 12) {
    const auto i = static_cast<std::size_t>(pos);
    if (p[i] != 0x38 || p[i + 1] != 0x42 || p[i + 2] != 0x49) break;
    const std::uint16_t id = kit::be16(p, i + 4);
    std::int64_t at = pos + 6 + 1 + p[i + 6];
    if (at % 2) ++at;
    if (size - at < 4) break;
    const std::int64_t data = kit::be32(p, static_cast<std::size_t>(at));
    if (id == 1033 || id == 1036) ++count;
    pos = at + 4 + data + (data % 2);
  }
  return count;
}

std::int64_t mpfCount(kit::Bytes p) {
  if (p.size() < 8) return 0;
  const bool little = p[0] == 0x49;
  const auto u16 = [&](std::size_t at) { return little ? kit::le16(p, at) : kit::be16(p, at); };
  const auto u32 = [&](std::size_t at) { return little ? kit::le32(p, at) : kit::be32(p, at); };
  const std::int64_t dir = u32(4);
  const auto size = static_cast<std::int64_t>(p.size());
  if (dir + 2 > size) return 0;
  const std::int64_t count = u16(static_cast<std::size_t>(dir));
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t e = dir + 2 + 12 * i;
    if (e + 12 > size) break;
    if (u16(static_cast<std::size_t>(e)) == 45057) return u32(static_cast<std::size_t>(e + 8));
  }
  return 0;
}

void appLine(MetaReport& r, int marker) { r.also.push_back("app" + std::to_string(marker - 0xE0)); }

void segment(int marker, kit::Bytes p, MetaReport& r, JpegNotes& notes) {
  switch (marker) {
    case 0xE1:
      if (kit::startsWith(p, kExifHead)) {
        takeExif(p.subspan(6), r);
      } else if (kit::startsWith(p, kXmpHead)) {
        takeXmp(p.subspan(29), r);
      } else if (kit::startsWith(p, kXmpExtHead)) {
        r.hasXmp = true;
        xmpSignals(kit::chars(p), r);
      } else {
        appLine(r, marker);
      }
      break;
    case 0xE2:
      if (kit::startsWith(p, kIccHead)) {
        if (p.size() >= 15) notes.iccChunks.emplace_back(p[12], std::vector<std::uint8_t>(p.begin() + 14, p.end()));
      } else if (kit::startsWith(p, kMpfHead)) {
        r.hasSecondPicture = true;
        notes.mpfImages = std::max(notes.mpfImages, mpfCount(p.subspan(4)));
      } else {
        appLine(r, marker);
      }
      break;
    case 0xEB:
      if (p.size() >= 9 && p[0] == 'J' && p[1] == 'P') {
        notes.jumbf.insert(notes.jumbf.end(), p.begin() + 8, p.end());
      } else {
        appLine(r, marker);
      }
      break;
    case 0xED:
      if (kit::startsWith(p, kPsHead)) {
        r.hasIptc = true;
        r.thumbnails += photoshopThumbs(p);
      } else {
        appLine(r, marker);
      }
      break;
    case 0xEE:
      if (!kit::startsWith(p, kAdobeHead)) appLine(r, marker);
      break;
    case 0xE0:
      if (kit::startsWith(p, kJfifHead)) {
        if (p.size() >= 14 && p[12] != 0 && p[13] != 0) ++r.thumbnails;
      } else if (kit::startsWith(p, kJfxxHead)) {
        ++r.thumbnails;
      } else {
        appLine(r, marker);
      }
      break;
    case 0xFE: r.hasComment = true; break;
    default:
      if (marker >= 0xE3 && marker <= 0xEF) appLine(r, marker);
  }
}

class JpegWalk {
 public:
  JpegWalk(ByteSource& s, MetaReport& r) : s_(s), r_(r), len_(s.length()) {}

  void run() {
    std::int64_t pos = 2;
    std::optional<std::int64_t> scan;
    while (len_ - pos >= 4) {
      const Block b = s_.read(pos, 4);
      if (b[0] != 0xFF) throw Unreadable("broken segment");
      const int m = b[1];
      if (m == 0x00) throw Unreadable("broken segment");
      if (m == 0xFF) {
        pos += 1;
      } else if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
        pos += 2;
      } else if (m == 0xDA) {
        scan = pos;
        break;
      } else {
        const std::int64_t l = kit::be16(b.span(), 2);
        if (l < 2 || pos + 2 + l > len_) throw Unreadable("segment runs past the file");
        const Block payload = s_.read(pos + 4, l - 2);
        segment(m, payload.span(), r_, notes_);
        pos += 2 + l;
      }
    }
    if (!scan) throw Unreadable("no picture data");
    const std::int64_t end = pictureEnd(*scan);
    if (end < len_) {
      r_.trailingBytes = len_ - end;
      sniffTrailer(end);
    }
    if (!notes_.jumbf.empty()) {
      const Credentials c = readCredentials(notes_.jumbf);
      if (c.found) {
        r_.hasCredentials = true;
        takeCredentials(c, r_);
      } else {
        r_.also.emplace_back("app11");
      }
    }
    if (!notes_.iccChunks.empty()) {
      std::stable_sort(notes_.iccChunks.begin(), notes_.iccChunks.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      std::vector<std::uint8_t> profile;
      for (const auto& [seq, bytes] : notes_.iccChunks) profile.insert(profile.end(), bytes.begin(), bytes.end());
      if (iccNamesSomething(profile)) r_.also.push_back(kit::lines().metaReaderColourProfileName());
    }
    if (notes_.mpfImages > 1) {
      const std::int64_t further = notes_.mpfImages - 1 - (r_.hasGainMap ? 1 : 0);
      r_.extraPictures = std::max(r_.extraPictures, further);
    }
  }

 private:
  std::uint8_t byteAt(std::int64_t at) { return s_.read(at, 1)[0]; }

  // The position of the next marker's FF from `from`, data and fill skipped.
  std::int64_t nextMarker(std::int64_t from) {
    std::int64_t pos = from;
    while (pos < len_) {
      const std::int64_t n = std::min(kWindow, len_ - pos);
      const Block w = s_.read(pos, n);
      std::int64_t i = 0;
      while (i < n) {
        const void* hit = std::memchr(w.data() + i, 0xFF, static_cast<std::size_t>(n - i));
        if (!hit) {
          i = n;
          break;
        }
        i = static_cast<const std::uint8_t*>(hit) - w.data();
        std::uint8_t next;
        if (i + 1 < n) {
          next = w[static_cast<std::size_t>(i + 1)];
        } else if (pos + i + 1 < len_) {
          next = byteAt(pos + i + 1);
        } else {
          throw Unreadable("no end of picture");
        }
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
          i += 2;
        } else if (next == 0xFF) {
          i += 1;
        } else {
          return pos + i;
        }
      }
      pos += i;
    }
    throw Unreadable("no end of picture");
  }

  std::int64_t pictureEnd(std::int64_t p) {
    for (;;) {
      const Block h = s_.read(p, std::min<std::int64_t>(4, len_ - p));
      if (h.size() < 4) throw Unreadable("broken scan header");
      const std::int64_t l = kit::be16(h.span(), 2);
      if (l < 2 || p + 2 + l > len_) throw Unreadable("broken scan header");
      std::int64_t q = nextMarker(p + 2 + l);
      int m = byteAt(q + 1);
      for (;;) {
        if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD8)) throw Unreadable("broken segment");
        if (m == 0xD9) return q + 2;
        if (m == 0xDA) break;
        if (m == 0xFF) {
          q += 1;
          m = byteAt(q + 1);
          continue;
        }
        const Block lb = s_.read(q + 2, 2);
        const std::int64_t sl = kit::be16(lb.span(), 0);
        if (sl < 2 || q + 2 + sl > len_) throw Unreadable("segment runs past the file");
        {
          const Block payload = s_.read(q + 4, sl - 2);
          segment(m, payload.span(), r_, notes_);
        }
        const Block after = s_.read(q + 2 + sl, 2);
        if (after[0] != 0xFF) throw Unreadable("broken segment");
        m = after[1];
        q += 2 + sl;
      }
      p = q;
    }
  }

  void sniffTrailer(std::int64_t e) {
    const auto sef = readSef(s_, e);
    if (sef) {
      r_.also.push_back(kit::lines().metaReaderSamsungTrailer());
      sefFindings(s_, *sef, r_);
    }
    const Block first = s_.read(e, std::min(kWindow, len_ - e));
    const std::string_view t = first.chars();
    if (kit::contains(t, "ftyp")) r_.hasMotionVideo = true;
    if (!sef && (kit::contains(t, "SEFH") || kit::contains(t, "SEFT")))
      r_.also.push_back(kit::lines().metaReaderSamsungTrailer());
    if (kit::contains(t, "hdrgm:") || kit::contains(t, "HDRGainMap") || kit::contains(t, "urn:iso:std:iso:ts:21496"))
      r_.hasGainMap = true;
    if (len_ - e > kWindow) {
      const Block last = s_.read(len_ - kWindow, kWindow);
      const std::string_view lt = last.chars();
      if (!sef && kit::contains(lt, "SEFT")) r_.also.push_back(kit::lines().metaReaderSamsungTrailer());
      if (kit::contains(lt, "ftyp")) r_.hasMotionVideo = true;
    }
  }

  ByteSource& s_;
  MetaReport& r_;
  const std::int64_t len_;
  JpegNotes notes_;
};

}  // namespace

void readJpeg(ByteSource& source, MetaReport& report) { JpegWalk(source, report).run(); }

}  // namespace velmo::meta

#include "meta/tiff.h"

#include <cmath>
#include <set>

#include "l10n/l10n.h"
#include "meta/read_kit.h"

namespace velmo::meta {

namespace {

constexpr std::uint32_t kMaxEntries = 512;
constexpr std::uint32_t kMaxText = 4096;

class TiffBlock {
 public:
  TiffBlock(kit::Bytes b, bool little) : b_(b), little_(little) {}
  std::int64_t size() const { return static_cast<std::int64_t>(b_.size()); }
  bool within(std::int64_t end) const { return end <= size(); }
  std::uint16_t u16(std::int64_t at) const {
    const auto i = static_cast<std::size_t>(at);
    return little_ ? kit::le16(b_, i) : kit::be16(b_, i);
  }
  std::uint32_t u32(std::int64_t at) const {
    const auto i = static_cast<std::size_t>(at);
    return little_ ? kit::le32(b_, i) : kit::be32(b_, i);
  }
  std::uint8_t byte(std::int64_t at) const { return b_[static_cast<std::size_t>(at)]; }
  kit::Bytes bytes() const { return b_; }

  static int typeSize(std::uint16_t type) {
    switch (type) {
      case 1: case 2: case 6: case 7: return 1;
      case 3: case 8: return 2;
      case 4: case 9: case 11: return 4;
      case 5: case 10: case 12: return 8;
      default: return 0;
    }
  }

  // Where an entry's value lies.
  std::optional<std::int64_t> valueAt(std::int64_t entry) const {
    const std::int64_t sz = static_cast<std::int64_t>(u32(entry + 4)) * typeSize(u16(entry + 2));
    if (sz < 1) return std::nullopt;
    if (sz <= 4) return entry + 8;
    const std::int64_t off = u32(entry + 8);
    if (!within(off + sz)) return std::nullopt;
    return off;
  }

  std::optional<std::string> text(std::int64_t entry) const {
    const auto pos = valueAt(entry);
    const std::uint32_t count = u32(entry + 4);
    if (!pos || count > kMaxText || !within(*pos + count)) return std::nullopt;
    return kit::cleanLatin1(kit::chars(b_.subspan(static_cast<std::size_t>(*pos), count)));
  }

  std::optional<double> rational(std::int64_t at) const {
    if (at < 0 || !within(at + 8)) return std::nullopt;
    const std::uint32_t den = u32(at + 4);
    if (den == 0) return std::nullopt;
    return static_cast<double>(u32(at)) / static_cast<double>(den);
  }

  std::optional<double> rationalOf(std::int64_t entry) const {
    if (u16(entry + 2) != 5 || u32(entry + 4) != 1) return std::nullopt;
    const auto v = rational(u32(entry + 8));
    if (!v || !std::isfinite(*v) || *v <= 0) return std::nullopt;
    return v;
  }

  std::optional<double> dms(std::int64_t entry) const {
    if (u16(entry + 2) != 5 || u32(entry + 4) != 3) return std::nullopt;
    const std::int64_t off = u32(entry + 8);
    const auto d = rational(off);
    const auto m = rational(off + 8);
    const auto s = rational(off + 16);
    if (!d || !m) return std::nullopt;
    return *d + *m / 60 + s.value_or(0) / 3600;
  }

  // Reads the directory at off once; visits (tag, entry offset) in file order.
  // Answers whether it was read and sets next to the next directory's offset.
  template <class Visit>
  bool ifd(std::int64_t off, std::set<std::int64_t>& seen, std::int64_t& next, Visit&& visit) const {
    next = 0;
    if (off < 0 || !within(off + 2) || seen.count(off)) return false;
    const std::uint16_t count = u16(off);
    if (count > kMaxEntries || !within(off + 2 + 12 * static_cast<std::int64_t>(count))) return false;
    seen.insert(off);
    for (std::int64_t i = 0; i < count; ++i) {
      const std::int64_t e = off + 2 + 12 * i;
      visit(u16(e), e);
    }
    const std::int64_t after = off + 2 + 12 * static_cast<std::int64_t>(count);
    if (within(after + 4)) next = u32(after);
    return true;
  }

 private:
  kit::Bytes b_;
  bool little_;
};

// The Live Photo pairing identifier inside Apple maker notes.
std::optional<std::string> appleLiveId(const TiffBlock& t, std::optional<std::int64_t> pos, std::int64_t n) {
  if (!pos || n < 16 || !t.within(*pos + n)) return std::nullopt;
  const kit::Bytes note = t.bytes().subspan(static_cast<std::size_t>(*pos), static_cast<std::size_t>(n));
  static constexpr std::uint8_t kHead[] = {0x41, 0x70, 0x70, 0x6C, 0x65, 0x20, 0x69, 0x4F, 0x53, 0x00};
  if (!std::equal(std::begin(kHead), std::end(kHead), note.begin())) return std::nullopt;
  const std::int64_t count = kit::be16(note, 14);
  if (count > kMaxEntries || 16 + 12 * count > n) return std::nullopt;
  for (std::int64_t i = 0; i < count; ++i) {
    const auto e = static_cast<std::size_t>(16 + 12 * i);
    if (kit::be16(note, e) != 17 || kit::be16(note, e + 2) != 2) continue;
    const std::int64_t c = kit::be32(note, e + 4);
    const std::int64_t at = c <= 4 ? static_cast<std::int64_t>(e) + 8 : kit::be32(note, e + 8);
    if (c < 1 || c > 128 || at + c > n) return std::nullopt;
    return kit::cleanLatin1(kit::chars(note.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(c))));
  }
  return std::nullopt;
}

}  // namespace

std::optional<TiffInfo> readTiff(std::span<const std::uint8_t> block) {
  if (block.size() < 8) return std::nullopt;
  bool little;
  if (block[0] == 'I' && block[1] == 'I') {
    little = true;
  } else if (block[0] == 'M' && block[1] == 'M') {
    little = false;
  } else {
    return std::nullopt;
  }
  const TiffBlock t(block, little);
  if (t.u16(2) != 42) return std::nullopt;

  TiffInfo info;
  std::set<std::int64_t> seen;
  std::optional<std::int64_t> exifAt;
  std::optional<std::int64_t> gpsAt;
  std::int64_t next = 0;
  const bool first = t.ifd(t.u32(4), seen, next, [&](std::uint16_t tag, std::int64_t e) {
    switch (tag) {
      case 271: info.make = t.text(e); break;
      case 272: info.model = t.text(e); break;
      case 274: {
        const int o = t.u16(e + 8);
        if (o >= 1 && o <= 8) info.orientation = o;
        break;
      }
      case 305: info.software = t.text(e); break;
      case 306: kit::fill(info.taken, t.text(e)); break;
      case 315: info.owner = t.text(e); break;
      case 33432: info.copyright = t.text(e); break;
      case 34665: exifAt = t.u32(e + 8); break;
      case 34853: gpsAt = t.u32(e + 8); break;
      default: ++info.otherTags;
    }
  });
  if (!first) return std::nullopt;
  const std::int64_t secondAt = next;

  if (exifAt) {
    std::optional<std::string> original;
    std::int64_t ignored = 0;
    t.ifd(*exifAt, seen, ignored, [&](std::uint16_t tag, std::int64_t e) {
      switch (tag) {
        case 33434: info.exposureSeconds = t.rationalOf(e); ++info.otherTags; break;
        case 33437: info.fNumber = t.rationalOf(e); ++info.otherTags; break;
        case 36867: original = t.text(e); break;
        case 36868: kit::fill(info.taken, t.text(e)); break;
        case 36880: case 36881: case 36882: kit::fill(info.offsetTime, t.text(e)); break;
        case 37500:
          info.hasMakerNotes = true;
          if (!info.liveId) info.liveId = appleLiveId(t, t.valueAt(e), t.u32(e + 4));
          break;
        case 37510: info.hasComment = true; break;
        case 42032: kit::fill(info.owner, t.text(e)); break;
        case 42033: info.serialNumber = t.text(e); break;
        case 42036: info.lens = t.text(e); break;
        default: ++info.otherTags;
      }
    });
    if (original) info.taken = original;
  }

  if (gpsAt) {
    std::optional<std::string> latRef;
    std::optional<std::string> lonRef;
    int altRef = 0;
    bool positionSeen = false;
    std::int64_t ignored = 0;
    t.ifd(*gpsAt, seen, ignored, [&](std::uint16_t tag, std::int64_t e) {
      switch (tag) {
        case 1: latRef = t.text(e); break;
        case 2: positionSeen = true; info.lat = t.dms(e); break;
        case 3: lonRef = t.text(e); break;
        case 4: positionSeen = true; info.lon = t.dms(e); break;
        case 5: altRef = t.byte(e + 8); break;
        case 6: info.altitude = t.rational(t.u32(e + 8)); break;
        case 31: info.gpsErrorMetres = t.rationalOf(e); ++info.otherTags; break;
        default: ++info.otherTags;
      }
    });
    if (info.lat && latRef == "S") info.lat = -*info.lat;
    if (info.lon && lonRef == "W") info.lon = -*info.lon;
    if (info.altitude && altRef == 1) info.altitude = -*info.altitude;
    if (!info.lat || !info.lon) {
      info.lat.reset();
      info.lon.reset();
    } else if (std::abs(*info.lat) > 90 || std::abs(*info.lon) > 180) {
      info.lat.reset();
      info.lon.reset();
      ++info.otherTags;
    } else if (*info.lat == 0 && *info.lon == 0) {
      info.lat.reset();
      info.lon.reset();
    }
    if (positionSeen && !info.lat) info.locationBlanked = true;
  }

  if (secondAt != 0) {
    std::optional<std::int64_t> thumbAt;
    std::optional<std::int64_t> thumbLen;
    std::int64_t ignored = 0;
    t.ifd(secondAt, seen, ignored, [&](std::uint16_t tag, std::int64_t e) {
      if (tag == 513) thumbAt = t.u32(e + 8);
      if (tag == 514) thumbLen = t.u32(e + 8);
    });
    if (thumbAt && thumbLen && *thumbLen > 0 && *thumbAt >= 0 && t.within(*thumbAt + *thumbLen)) {
      info.thumbBytes = *thumbLen;
    } else if (thumbAt || thumbLen) {
      ++info.otherTags;
    }
  }
  return info;
}

void takeExif(std::span<const std::uint8_t> block, MetaReport& report) {
  const auto info = readTiff(block);
  if (!info) {
    if (!kit::allZero(block)) report.also.push_back(kit::lines().metaReaderExifThatCannotBe());
    return;
  }
  kit::fill(report.make, info->make);
  kit::fill(report.model, info->model);
  kit::fill(report.software, info->software);
  kit::fill(report.lens, info->lens);
  kit::fill(report.serialNumber, info->serialNumber);
  kit::fill(report.owner, info->owner);
  kit::fill(report.copyright, info->copyright);
  kit::fill(report.taken, info->taken);
  kit::fill(report.offsetTime, info->offsetTime);
  kit::fill(report.gpsErrorMetres, info->gpsErrorMetres);
  kit::fill(report.fNumber, info->fNumber);
  kit::fill(report.exposureSeconds, info->exposureSeconds);
  kit::fill(report.liveId, info->liveId);
  report.locationBlanked = report.locationBlanked || info->locationBlanked;
  report.hasMakerNotes = report.hasMakerNotes || info->hasMakerNotes;
  report.hasComment = report.hasComment || info->hasComment;
  report.exifThumbBytes = std::max(report.exifThumbBytes, info->thumbBytes);
  report.cameraSettings += info->otherTags;
  if (info->lat && info->lon && !report.gps) report.gps = GpsFix{*info->lat, *info->lon, info->altitude};
}

}  // namespace velmo::meta

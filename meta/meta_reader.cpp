#include "meta/meta_reader.h"

#include <algorithm>
#include <array>
#include <new>
#include <string_view>

#include "meta/meta_reader_readers.h"
#include "meta/read_kit.h"

namespace velmo::meta {

const char* kindName(MetaKind kind) {
  switch (kind) {
    case MetaKind::jpeg: return "jpeg";
    case MetaKind::png: return "png";
    case MetaKind::webp: return "webp";
    case MetaKind::heif: return "heif";
    case MetaKind::gif: return "gif";
    case MetaKind::mp4: return "mp4";
    case MetaKind::unknown: break;
  }
  return "unknown";
}

const char* statusName(MetaStatus status) {
  switch (status) {
    case MetaStatus::found: return "found";
    case MetaStatus::nothing: return "nothing";
    case MetaStatus::unreadable: return "unreadable";
    case MetaStatus::unknown: break;
  }
  return "unknown";
}

bool MetaReport::anything() const {
  return gps || make || model || software || lens || serialNumber || owner || copyright || taken || created ||
         networkCountry || liveId || generator || locationBlanked || hasXmp || hasIptc || hasMakerNotes ||
         hasComment || hasSecondPicture || hasMotionVideo || hasCredentials || hasSaveTime || hasTimeStamps ||
         aiMade || hasDepth || hasMatte || hasOriginal || hasGainMap || hasPanorama || hasEditHistory ||
         hasTimecode || hasMotionSensors || hasHandlerNames || exifThumbBytes > 0 || cameraSettings > 0 ||
         trailingBytes > 0 || thumbnails > 0 || extraPictures > 0 || dataTracks > 0 || gpsSamples > 0 ||
         hiddenBytes > 0 || !textFields.empty() || !videoTags.empty() || !also.empty() || !sefNames.empty() ||
         !aiFields.empty();
}

MetaKind kindOf(ByteSource& source) {
  const std::int64_t len = source.length();
  if (len < 12) return MetaKind::unknown;
  const Block head = source.read(0, std::min<std::int64_t>(64, len));
  const kit::Bytes h = head.span();
  static constexpr std::array<std::uint8_t, 8> kPng = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  if (h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF) return MetaKind::jpeg;
  if (std::equal(kPng.begin(), kPng.end(), h.begin())) return MetaKind::png;
  if (kit::tag4(h, 0) == "RIFF" && kit::tag4(h, 8) == "WEBP") return MetaKind::webp;
  if (kit::tag4(h, 0) == "GIF8") return MetaKind::gif;
  const std::string box = kit::tag4(h, 4);
  if (box == "ftyp") {
    const std::int64_t s = kit::be32(h, 0);
    const auto headLen = static_cast<std::int64_t>(h.size());
    const std::int64_t area = s >= 16 ? std::min(s, headLen) : 16;
    static constexpr std::array<std::string_view, 12> kHeif = {"heic", "heix", "hevc", "hevx", "heim", "heis",
                                                               "mif1", "mif2", "mif3", "msf1", "avif", "avis"};
    for (std::int64_t at = 8; at + 4 <= area && at + 4 <= headLen; at += 4) {
      if (at == 12) continue;
      const std::string brand = kit::tag4(h, static_cast<std::size_t>(at));
      if (std::find(kHeif.begin(), kHeif.end(), brand) != kHeif.end()) return MetaKind::heif;
    }
    return MetaKind::mp4;
  }
  if (box == "moov" || box == "mdat" || box == "wide" || box == "free") return MetaKind::mp4;
  return MetaKind::unknown;
}

namespace {

void dispatch(ByteSource& source, MetaReport& report) {
  report.kind = kindOf(source);
  switch (report.kind) {
    case MetaKind::jpeg: readJpeg(source, report); break;
    case MetaKind::png: readPng(source, report); break;
    case MetaKind::webp: readWebp(source, report); break;
    case MetaKind::gif: readGif(source, report); break;
    case MetaKind::mp4: readMp4(source, report); break;
    case MetaKind::heif: readHeif(source, report); break;
    case MetaKind::unknown: return;
  }
  report.status = report.anything() ? MetaStatus::found : MetaStatus::nothing;
}

// Runs the read; answers false when the error is of a kind the readers do not
// expect (the strict entry raises it again).
template <class Strict>
void readInto(ByteSource& source, MetaReport& report, Strict&& unexpected) {
  try {
    dispatch(source, report);
  } catch (const Unreadable&) {
    report.status = MetaStatus::unreadable;
  } catch (const IsoError&) {
    report.status = MetaStatus::unreadable;
  } catch (const std::out_of_range&) {  // ByteRangeError and indexing past a block
    report.status = MetaStatus::unreadable;
  } catch (const MetaFormatError&) {
    report.status = MetaStatus::unreadable;
  } catch (const std::invalid_argument&) {  // a malformed number
    report.status = MetaStatus::unreadable;
  } catch (...) {
    report.status = MetaStatus::unreadable;
    unexpected();
  }
}

}  // namespace

MetaReport readMeta(ByteSource& source) noexcept {
  MetaReport report;
  readInto(source, report, [] {});
  return report;
}

MetaReport readMetaStrict(ByteSource& source) {
  MetaReport report;
  readInto(source, report, [] { throw; });
  return report;
}

}  // namespace velmo::meta

// The HEIF and AVIF reader: the item model decides which items make up the
// shown picture; everything else is reported (Exif and XMP items, thumbnails,
// further pictures, depth, mattes, gain maps, attached files, unknown items and
// properties, named colour profiles, a sequence's movie or a motion photo's
// video, and non-zero bytes that no item or kept sample claims).
#include <algorithm>
#include <array>
#include <cctype>

#include "l10n/l10n.h"
#include "meta/heif_items.h"
#include "meta/icc.h"
#include "meta/iso.h"
#include "meta/meta_reader_readers.h"
#include "meta/mp4_tracks.h"
#include "meta/read_kit.h"
#include "meta/tiff.h"
#include "meta/xmp.h"

namespace velmo::meta {

namespace {

template <std::size_t N>
bool heifAmong(const std::array<std::string_view, N>& list, std::string_view v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

constexpr std::array<std::string_view, 6> kHeifSequenceBrands = {"msf1", "hevc", "hevx", "hevm", "hevs", "avis"};
constexpr std::array<std::string_view, 9> kHeifTables = {"hdlr", "pitm", "iloc", "iinf", "iref",
                                                         "iprp", "idat", "grpl", "dinf"};

std::string heifSanitised(const std::string& type) {
  std::string out = type;
  for (char& c : out)
    if (!std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80) c = '?';
  return out;
}

// Lines for the user with a name taken from the file (an item without a type
// gives the bare word, without the space before it).
std::string heifBoxLine(const std::string& type) {
  return kit::clean(kit::lines().metaReaderBox(heifSanitised(type))).value_or("box");
}
std::string heifItemLine(const std::string& type) {
  return kit::clean(kit::lines().metaReaderItem(heifSanitised(type))).value_or("item");
}

}  // namespace

bool heifKnownProperty(const std::string& type) {
  static constexpr std::array<std::string_view, 41> k = {
      "ispe", "pixi", "colr", "irot", "imir", "clap", "pasp", "rloc", "lsel", "hvcC", "lhvC",
      "av1C", "avcC", "vvcC", "evcC", "j2kH", "jpgC", "uncC", "cmpC", "icef", "cpal", "cpat",
      "splz", "sbpm", "snuc", "cloc", "oinf", "tols", "iscl", "a1op", "a1lx", "auxC", "clli",
      "mdcv", "cclv", "amve", "cmin", "cmex", "reve", "fdel", "mskC"};
  return heifAmong(k, type);
}

std::vector<std::string> heifBrands(ByteSource& source, const IsoBox& box) {
  std::vector<std::string> out;
  if (box.type != "ftyp" || box.payloadLength() > 1024) return out;
  const Block p = source.read(box.payloadStart, box.payloadLength());
  for (std::int64_t at = 0; at + 4 <= static_cast<std::int64_t>(p.size()); at += 4)
    if (at != 4) out.push_back(fourcc(p.span(), at));
  return out;
}

bool heifIsSequence(ByteSource& source, const std::vector<IsoBox>& boxes) {
  if (boxes.empty() || boxes.front().type != "ftyp") return false;
  for (const auto& b : heifBrands(source, boxes.front()))
    if (heifAmong(kHeifSequenceBrands, b)) return true;
  return false;
}

std::vector<std::uint8_t> heifItemBytes(ByteSource& source, const HeifMeta& meta, std::int64_t id) {
  const auto ranges = meta.fileRanges(id);
  if (!ranges) throw Unreadable("item stored in a way not handled");
  std::vector<std::uint8_t> out;
  for (const auto& [a, b] : *ranges) {
    if (b - a < 1 || b - a > 1048576) throw Unreadable("item too large");
    const Block part = source.read(a, b - a);
    out.insert(out.end(), part.span().begin(), part.span().end());
  }
  return out;
}

void readHeif(ByteSource& source, MetaReport& r) {
  BoxCounter counter;
  const auto boxes = isoBoxes(source, 0, source.length(), counter);
  if (firstOf(boxes, "mini")) throw Unreadable("a compact heif velmo does not read yet");
  const IsoBox* metaBox = firstOf(boxes, "meta");
  if (!metaBox) throw Unreadable("no meta box");
  const HeifMeta meta = readHeifMeta(source, *metaBox, counter);
  const bool sequence = heifIsSequence(source, boxes);
  const HeifIdSet pictures = heifPictureItems(source, meta);
  if (pictures.empty()) throw Unreadable("no picture item");

  Ranges fileExtents;
  Ranges idatExtents;
  for (const auto& [id, item] : meta.items) {
    const HeifPlace* place = meta.places.find(id);
    if (!place) continue;
    for (const HeifExtent& e : place->extents) {
      if (place->method == 0) {
        fileExtents.add(e.offset, e.length == 0 ? source.length() : e.offset + e.length);
      } else if (place->method == 1) {
        const std::int64_t idatLength = meta.idat ? meta.idat->payloadLength() : 0;
        idatExtents.add(e.offset, e.length == 0 ? idatLength : e.offset + e.length);
      }
    }
  }

  for (const IsoBox& b : meta.metaBoxes) {
    if (b.type == "hdlr") {
      if (b.payloadLength() > 12 && nonZero(source, b.payloadStart + 12, b.payloadLength() - 12)) r.hasHandlerNames = true;
    } else if (b.type == "free" || b.type == "skip") {
      if (payloadNonZero(source, b)) r.hiddenBytes += b.payloadLength();
    } else if (!heifAmong(kHeifTables, b.type)) {
      if (payloadNonZero(source, b)) r.also.push_back(heifBoxLine(b.type));
    }
  }
  for (const IsoBox& p : meta.props) {
    if (!heifKnownProperty(p.type)) {
      if (payloadNonZero(source, p)) r.also.push_back(heifBoxLine(p.type));
    } else if (p.type == "colr" && p.payloadLength() >= 5 && p.payloadLength() <= 1048575) {
      const Block c = source.read(p.payloadStart, p.payloadLength());
      const std::string_view kind = c.chars().substr(0, 4);
      if ((kind == "prof" || kind == "rICC") && iccNamesSomething(c.span().subspan(4)))
        r.also.push_back(kit::lines().metaReaderColourProfileName());
    }
  }
  if (meta.idat) {
    for (const auto& [a, b] : Ranges::gaps(idatExtents.merged(), 0, meta.idat->payloadLength()))
      if (nonZero(source, meta.idat->payloadStart + a, b - a)) r.hiddenBytes += b - a;
  }
  bool hdr = false;
  for (const auto& [id, item] : meta.items) {
    switch (heifRole(source, meta, id, pictures)) {
      case HeifRole::picture:
        if (!heifPictureCoding(item.type)) r.also.push_back(heifItemLine(item.type));
        break;
      case HeifRole::another: ++r.extraPictures; break;
      case HeifRole::exif: {
        const auto b = heifItemBytes(source, meta, id);
        if (b.empty() || kit::allZero(b)) break;
        if (b.size() >= 8 && std::int64_t{be32(b, 0)} + 4 < static_cast<std::int64_t>(b.size())) {
          takeExif(std::span<const std::uint8_t>(b).subspan(be32(b, 0) + 4), r);
        } else {
          r.also.push_back(kit::lines().metaReaderExifThatCannotBe());
        }
        break;
      }
      case HeifRole::xmp: {
        const auto b = heifItemBytes(source, meta, id);
        takeXmp(b, r);
        break;
      }
      case HeifRole::thumbnail: ++r.thumbnails; break;
      case HeifRole::depth: r.hasDepth = true; break;
      case HeifRole::matte: r.hasMatte = true; break;
      case HeifRole::hdr: hdr = true; break;
      case HeifRole::attached: r.also.push_back(kit::lines().metaReaderAttachedData()); break;
      case HeifRole::other: r.also.push_back(heifItemLine(item.type)); break;
    }
  }
  if (hdr) r.hasGainMap = true;

  bool movieRead = false;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const IsoBox& b = boxes[i];
    if (b.type == "ftyp" || b.type == "mdat") continue;
    if (b.type == "meta") {
      if (b.start != metaBox->start) r.also.push_back(heifBoxLine("meta"));
    } else if (b.type == "free" || b.type == "skip") {
      if (payloadNonZero(source, b)) r.hiddenBytes += b.payloadLength();
    } else if (b.type == "moov") {
      if (sequence) {
        if (!movieRead) {
          movieRead = true;
          const Mp4Layout layout = readMp4LayoutOf(source, boxes, counter);
          mp4MoovFindings(source, layout, r, counter);
          fileExtents.addAll(layout.keptSamples());
        }
      } else {
        r.hasMotionVideo = true;
      }
    } else if (b.type == "mpvd") {
      r.hasMotionVideo = true;
    } else if (b.type == "uuid") {
      mp4Uuid(source, b, r, true);
    } else {
      r.also.push_back(heifBoxLine(b.type));
    }
  }
  for (std::size_t i = 1; i < boxes.size(); ++i)
    if (boxes[i].type == "ftyp") r.hasMotionVideo = true;
  const auto files = fileExtents.merged();
  for (const IsoBox& b : boxes) {
    if (b.type != "mdat") continue;
    for (const auto& [from, to] : Ranges::gaps(files, b.payloadStart, b.end))
      if (nonZero(source, from, to - from)) r.hiddenBytes += to - from;
  }
}

}  // namespace velmo::meta

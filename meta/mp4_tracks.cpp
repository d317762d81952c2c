#include "meta/mp4_tracks.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

namespace velmo::meta {

namespace {

using TrackBytes = std::span<const std::uint8_t>;

// Byte counts and cursors from hostile tables stay far from overflow: anything
// beyond 2^47 is past every file and is refused when the ranges are checked.
constexpr std::int64_t kTrackCap = std::int64_t{1} << 60;
std::int64_t trackClamp(std::int64_t v) { return std::clamp(v, -kTrackCap, kTrackCap); }
std::int64_t trackAdd(std::int64_t a, std::int64_t b) { return trackClamp(trackClamp(a) + trackClamp(b)); }
std::int64_t trackMul(std::int64_t a, std::int64_t n) {  // both at least 0, each below 2^33
  if (a != 0 && n > kTrackCap / a) return kTrackCap;
  return a * n;
}

// The sizes of a track's samples: one constant, or a table of 4 to 32 bits an entry.
struct SampleSizes {
  std::int64_t count = 0;
  std::int64_t constant = 0;
  Block payload;  // the table starts at offset 12
  bool hasTable = false;
  int width = 32;

  std::int64_t at(std::int64_t i) const {
    if (!hasTable) return constant;
    const TrackBytes t = payload.span().subspan(12);
    switch (width) {
      case 32: return be32(t, 4 * i);
      case 16: return be16(t, 2 * i);
      case 8: checkRange(i, 1, static_cast<std::int64_t>(t.size())); return t[static_cast<std::size_t>(i)];
      default: {
        checkRange(i / 2, 1, static_cast<std::int64_t>(t.size()));
        const std::uint8_t b = t[static_cast<std::size_t>(i / 2)];
        return i % 2 == 0 ? b >> 4 : b & 0x0F;
      }
    }
  }
};

SampleSizes readSizes(ByteSource& source, const IsoBox& box) {
  const std::int64_t len = box.payloadLength();
  if (len < 12) throw IsoError("short sample sizes");
  if (len > kChunkTableMax) throw IsoError("sample sizes too large");
  Block p = isoPayload(source, box, kChunkTableMax);
  SampleSizes s;
  s.count = be32(p.span(), 8);
  std::int64_t tableBytes = 0;
  if (box.type == "stsz") {
    s.constant = be32(p.span(), 4);
    if (s.constant == 0) {
      s.hasTable = true;
      s.width = 32;
      tableBytes = 4 * s.count;
    }
  } else {
    s.width = p[7];
    if (s.width != 4 && s.width != 8 && s.width != 16) throw IsoError("odd sample size width");
    s.hasTable = true;
    tableBytes = (s.count * s.width + 7) / 8;
  }
  if (len < 12 + tableBytes) throw IsoError("short sample sizes");
  s.payload = std::move(p);
  return s;
}

void readSampleTable(ByteSource& source, const IsoBox& stbl, Mp4Track& t, BoxCounter& counter) {
  const auto kids = isoBoxes(source, stbl.payloadStart, stbl.end, counter);
  if (const IsoBox* stsd = firstOf(kids, "stsd")) {
    t.stsd = *stsd;
    if (stsd->payloadLength() >= 16) {
      const Block p = source.read(stsd->payloadStart, std::min<std::int64_t>(stsd->payloadLength(), 8 + 4096));
      t.entryType = fourcc(p.span(), 12);
      const TrackBytes b = p.span().subspan(8);
      for (std::size_t q = 4; q + 8 <= b.size(); ++q) {
        if (b[q] != 'a' || b[q + 1] != 'u' || b[q + 2] != 'x' || b[q + 3] != 'i') continue;
        std::string urn;
        for (std::size_t k = q + 8; k < b.size() && b[k] != 0; ++k) urn += static_cast<char>(b[k]);
        if (!urn.empty()) t.auxUrn = urn;
        break;
      }
    }
  }
  const IsoBox* stsz = firstOf(kids, "stsz");
  const IsoBox* stz2 = firstOf(kids, "stz2");
  const IsoBox* stsc = firstOf(kids, "stsc");
  const IsoBox* chunks = firstOf(kids, "stco");
  if (!chunks) chunks = firstOf(kids, "co64");
  if (!stsz && !stz2 && !stsc && !chunks) return;
  if (!chunks || !stsc || (!stsz && !stz2)) throw IsoError("sample table missing a part");
  const SampleSizes sizes = readSizes(source, stsz ? *stsz : *stz2);
  t.sampleCount = sizes.count;
  t.openEnded = !sizes.hasTable && sizes.count > 0;

  const Block sc = isoPayload(source, *stsc);
  if (sc.size() < 8) throw IsoError("short stsc");
  const std::int64_t entries = be32(sc.span(), 4);
  if (static_cast<std::int64_t>(sc.size()) < 8 + 12 * entries) throw IsoError("short stsc");

  const Block co = isoPayload(source, *chunks, kChunkTableMax);
  const bool wide = chunks->type == "co64";
  if (co.size() < 8) throw IsoError("short chunk table");
  const std::int64_t chunkCount = be32(co.span(), 4);
  if (static_cast<std::int64_t>(co.size()) < 8 + (wide ? 8 : 4) * chunkCount) throw IsoError("short chunk table");
  const auto chunkAt = [&](std::int64_t j) -> std::int64_t {
    return wide ? be64(co.span(), 8 + 8 * (j - 1)) : be32(co.span(), 8 + 4 * (j - 1));
  };

  std::int64_t s = 0;
  for (std::int64_t i = 0; i < entries; ++i) {
    const std::int64_t first = be32(sc.span(), 8 + 12 * i);
    const std::int64_t per = be32(sc.span(), 8 + 12 * i + 4);
    const std::int64_t last = i + 1 < entries ? be32(sc.span(), 8 + 12 * (i + 1)) - std::int64_t{1} : chunkCount;
    if (first < 1 || last < first || last > chunkCount || per < 1)
      throw IsoError("sample to chunk table out of range");
    for (std::int64_t j = first; j <= last && s < t.sampleCount; ++j) {
      const std::int64_t offset = chunkAt(j);
      t.chunkOffsets.push_back(offset);
      const std::int64_t n = std::min(per, t.sampleCount - s);
      std::int64_t bytes = 0;
      if (!sizes.hasTable) {
        bytes = trackMul(sizes.constant, n);
      } else {
        for (std::int64_t k = s; k < s + n; ++k) bytes += sizes.at(k);
      }
      t.samples.add(offset, trackAdd(offset, bytes));
      s += n;
    }
  }
}

void checkDataReferences(ByteSource& source, const IsoBox& dinf, BoxCounter& counter) {
  const auto kids = isoBoxes(source, dinf.payloadStart, dinf.end, counter);
  const IsoBox* dref = firstOf(kids, "dref");
  if (!dref || dref->payloadLength() <= 7) return;
  for (const IsoBox& e : isoBoxes(source, dref->payloadStart + 8, dref->end, counter)) {
    if (e.payloadLength() < 4) throw IsoError("short data reference");
    const Block flags = source.read(e.payloadStart, 4);
    if ((flags[3] & 1) == 0) throw IsoError("data in another file");
  }
}

Mp4Track readTrack(ByteSource& source, const IsoBox& trak, BoxCounter& counter) {
  Mp4Track t;
  t.trak = trak;
  const auto kids = isoBoxes(source, trak.payloadStart, trak.end, counter);
  if (const IsoBox* tkhd = firstOf(kids, "tkhd")) {
    t.tkhd = *tkhd;
    const Block p = source.read(tkhd->payloadStart, std::min<std::int64_t>(24, tkhd->payloadLength()));
    if (p.size() >= 4) {
      const std::int64_t at = p[0] == 1 ? 20 : 12;
      if (static_cast<std::int64_t>(p.size()) >= at + 4) t.trackId = be32(p.span(), at);
    }
  }
  const IsoBox* mdia = firstOf(kids, "mdia");
  if (!mdia) return t;
  const auto media = isoBoxes(source, mdia->payloadStart, mdia->end, counter);
  if (const IsoBox* mdhd = firstOf(media, "mdhd")) t.mdhd = *mdhd;
  if (const IsoBox* hdlr = firstOf(media, "hdlr")) {
    t.handlers.push_back(*hdlr);
    if (hdlr->payloadLength() >= 12) t.handler = fourcc(source.read(hdlr->payloadStart + 8, 4).span(), 0);
  }
  const IsoBox* minf = firstOf(media, "minf");
  if (!minf) return t;
  const auto info = isoBoxes(source, minf->payloadStart, minf->end, counter);
  for (const IsoBox& b : info)
    if (b.type == "hdlr") t.handlers.push_back(b);
  if (const IsoBox* dinf = firstOf(info, "dinf")) checkDataReferences(source, *dinf, counter);
  if (const IsoBox* stbl = firstOf(info, "stbl")) readSampleTable(source, *stbl, t, counter);
  return t;
}

void readFragments(ByteSource& source, Mp4Layout& layout, BoxCounter& counter) {
  std::map<std::int64_t, std::int64_t> trexSize;
  if (const IsoBox* mvex = firstOf(layout.moovBoxes, "mvex")) {
    for (const IsoBox& b : isoBoxes(source, mvex->payloadStart, mvex->end, counter)) {
      if (b.type != "trex" || b.payloadLength() < 24) continue;
      const Block p = source.read(b.payloadStart, 24);
      trexSize[be32(p.span(), 4)] = be32(p.span(), 16);
    }
  }
  std::map<std::int64_t, Mp4Track*> byId;
  for (auto& t : layout.tracks) byId[t.trackId] = &t;
  const std::int64_t fileLength = source.length();

  for (const IsoBox& moof : layout.boxes) {
    if (moof.type != "moof") continue;
    std::int64_t running = moof.start;
    for (const IsoBox& traf : isoBoxes(source, moof.payloadStart, moof.end, counter)) {
      if (traf.type != "traf") continue;
      const auto kids = isoBoxes(source, traf.payloadStart, traf.end, counter);
      const IsoBox* tfhd = firstOf(kids, "tfhd");
      if (!tfhd || tfhd->payloadLength() <= 7) throw IsoError("track fragment without a header");
      const Block h = isoPayload(source, *tfhd);
      const std::uint32_t flags = static_cast<std::uint32_t>(h[1]) << 16 | h[2] << 8 | h[3];
      const auto found = byId.find(be32(h.span(), 4));
      if (found == byId.end()) throw IsoError("fragment of no track");
      Mp4Track& track = *found->second;
      const auto trex = trexSize.find(track.trackId);
      std::int64_t defaultSize = trex != trexSize.end() ? trex->second : 0;
      std::optional<std::int64_t> baseOffset;
      std::int64_t at = 8;
      if (flags & 0x1) {
        baseOffset = be64(h.span(), 8);
        at = 16;
      }
      if (flags & 0x10) {
        const std::int64_t pos = at + ((flags & 0x2) ? 4 : 0) + ((flags & 0x8) ? 4 : 0);
        if (static_cast<std::int64_t>(h.size()) < pos + 4) throw IsoError("short fragment header");
        defaultSize = be32(h.span(), pos);
      }
      const std::int64_t base = baseOffset ? *baseOffset : (flags & 0x20000) ? moof.start : running;
      std::int64_t cursor = base;
      for (const IsoBox& trun : kids) {
        if (trun.type != "trun") continue;
        const Block r = isoPayload(source, trun, kChunkTableMax);
        if (r.size() < 8) throw IsoError("short run");
        const std::uint32_t rf = static_cast<std::uint32_t>(r[1]) << 16 | r[2] << 8 | r[3];
        const std::int64_t count = be32(r.span(), 4);
        std::int64_t rec = 8;
        if (rf & 0x1) {
          rec = 12;
          cursor = trackAdd(base, static_cast<std::int32_t>(be32(r.span(), 8)));
        }
        if (rf & 0x4) rec += 4;
        std::int64_t recordSize = 0;
        for (const std::uint32_t bit : {0x100u, 0x200u, 0x400u, 0x800u})
          if (rf & bit) recordSize += 4;
        if (static_cast<std::int64_t>(r.size()) < rec + recordSize * count) throw IsoError("short run");
        if (count > fileLength) throw IsoError("too many samples");
        std::int64_t bytes = 0;
        if (rf & 0x200) {
          const std::int64_t sizeAt = (rf & 0x100) ? 4 : 0;
          for (std::int64_t k = 0; k < count; ++k) bytes += be32(r.span(), rec + k * recordSize + sizeAt);
        } else {
          bytes = trackMul(defaultSize, count);
        }
        track.samples.add(cursor, trackAdd(cursor, bytes));
        track.sampleCount = trackAdd(track.sampleCount, count);
        cursor = trackAdd(cursor, bytes);
      }
      running = cursor;
    }
  }
}

void extendOpenEnded(Mp4Layout& layout) {
  const bool any = std::any_of(layout.tracks.begin(), layout.tracks.end(),
                               [](const Mp4Track& t) { return t.openEnded && t.kept(); });
  if (!any) return;
  std::set<std::int64_t> offsets;
  for (const auto& t : layout.tracks) offsets.insert(t.chunkOffsets.begin(), t.chunkOffsets.end());
  for (auto& t : layout.tracks) {
    if (!t.openEnded || !t.kept()) continue;
    for (const std::int64_t o : t.chunkOffsets) {
      std::int64_t limit = o;
      // The last top-level box that starts at or before o.
      auto box = std::upper_bound(layout.boxes.begin(), layout.boxes.end(), o,
                                  [](std::int64_t v, const IsoBox& b) { return v < b.start; });
      if (box != layout.boxes.begin() && o < std::prev(box)->end) limit = std::prev(box)->end;
      const auto next = offsets.upper_bound(o);
      if (next != offsets.end() && *next < limit) limit = *next;
      t.samples.add(o, limit);
    }
  }
}

}  // namespace

TrackRole trackRole(const std::string& handler, const std::optional<std::string>& auxUrn) {
  if (handler == "vide" || handler == "pict") return TrackRole::picture;
  if (handler == "auxv")
    return auxUrn && (*auxUrn == "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha" || *auxUrn == "urn:mpeg:hevc:2015:auxid:1")
               ? TrackRole::picture
               : TrackRole::data;
  if (handler == "soun") return TrackRole::sound;
  if (handler == "text" || handler == "sbtl" || handler == "subt" || handler == "clcp") return TrackRole::subtitle;
  if (handler == "tmcd") return TrackRole::timecode;
  return TrackRole::data;
}

std::vector<IsoBox> Mp4Layout::mdats() const {
  std::vector<IsoBox> out;
  for (const auto& b : boxes)
    if (b.type == "mdat") out.push_back(b);
  return out;
}

Ranges Mp4Layout::keptSamples() const {
  Ranges r;
  for (const auto& t : tracks)
    if (t.kept()) r.addAll(t.samples);
  return r;
}

Mp4Layout readMp4LayoutOf(ByteSource& source, const std::vector<IsoBox>& boxes, BoxCounter& counter) {
  Mp4Layout layout;
  layout.boxes = boxes;
  for (const auto& b : boxes) {
    if (b.type != "moov") continue;
    if (layout.moov) throw IsoError("two movie boxes");
    layout.moov = b;
  }
  if (!layout.moov) return layout;
  layout.moovBoxes = isoBoxes(source, layout.moov->payloadStart, layout.moov->end, counter);
  for (const auto& b : layout.moovBoxes)
    if (b.type == "trak") layout.tracks.push_back(readTrack(source, b, counter));
  const bool fragmented = firstOf(layout.moovBoxes, "mvex") || firstOf(boxes, "moof") || firstOf(boxes, "mfra");
  if (fragmented) readFragments(source, layout, counter);
  extendOpenEnded(layout);
  const std::int64_t length = source.length();
  for (const auto& t : layout.tracks)
    for (const auto& [start, end] : t.samples.merged())
      if (start < 0 || end > length) throw IsoError("sample past the file");
  return layout;
}

std::vector<std::pair<std::int64_t, std::int64_t>> compressorNames(ByteSource& source, const Mp4Track& track,
                                                                   BoxCounter& counter) {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  if (track.role() != TrackRole::picture || !track.stsd || track.stsd->payloadLength() <= 7) return out;
  for (const IsoBox& e : isoBoxes(source, track.stsd->payloadStart + 8, track.stsd->end, counter))
    if (e.end - e.start >= 86) out.emplace_back(e.start + 50, e.start + 82);
  return out;
}

namespace {

void gpmdWalk(TrackBytes b, int depth, TimedData& out) {
  std::size_t a = 0;
  while (b.size() - a >= 8 && depth < 8) {
    const std::string key(reinterpret_cast<const char*>(b.data() + a), 4);
    const std::uint8_t type = b[a + 4];
    const std::size_t size = b[a + 5];
    const std::size_t repeat = static_cast<std::size_t>(b[a + 6]) << 8 | b[a + 7];
    const std::size_t data = size * repeat;
    const std::size_t padded = (data + 3) / 4 * 4;
    if (padded > b.size() - a - 8) return;
    if (key == "GPS5" || key == "GPS9" || key == "GPRI") out.fixes += static_cast<std::int64_t>(repeat);
    static constexpr std::array<std::string_view, 6> kMotion = {"ACCL", "GYRO", "MAGN", "CORI", "GRAV", "IORI"};
    if (std::find(kMotion.begin(), kMotion.end(), key) != kMotion.end()) out.motion = true;
    if (type == 0) gpmdWalk(b.subspan(a + 8, data), depth + 1, out);
    a += 8 + padded;
  }
}

void cammWalk(TrackBytes b, TimedData& out) {
  static constexpr std::array<std::size_t, 8> kLength = {12, 8, 12, 12, 12, 24, 56, 12};
  std::size_t p = 0;
  while (b.size() - p >= 4) {
    const std::size_t type = static_cast<std::size_t>(b[p + 2]) | static_cast<std::size_t>(b[p + 3]) << 8;
    if (type > 7) return;
    if (type == 5 || type == 6) ++out.fixes;
    if (type == 2 || type == 3 || type == 7) out.motion = true;
    p += 4 + kLength[type];
    if (p > b.size()) return;
  }
}

}  // namespace

TimedData timedData(ByteSource& source, const Mp4Track& track) {
  TimedData out;
  const bool gpmd = track.entryType == "gpmd";
  if (!gpmd && track.entryType != "camm") return out;
  std::int64_t budget = 8388608;
  for (const auto& [start, end] : track.samples.merged()) {
    if (budget <= 0) break;
    const std::int64_t n = std::min(end - start, budget);
    budget -= n;
    const Block b = source.read(start, n);
    if (gpmd) gpmdWalk(b.span(), 0, out);
    else cammWalk(b.span(), out);
  }
  return out;
}

}  // namespace velmo::meta

#pragma once
// Byte fixtures of the ISO tests: boxes, full boxes, and small movies built
// from track descriptions (every sample its own chunk, the media data first so
// that chunk offsets are known before the movie box is written).
#include <cstdint>
#include <string>
#include <vector>

#include "meta_bytes.h"

namespace velmo::metatest {

inline Bytes box(std::string_view type, const Bytes& payload) {
  return be32(static_cast<std::uint32_t>(8 + payload.size())) + Bytes(type) + payload;
}
inline Bytes box64(std::string_view type, const Bytes& payload) {
  const std::uint64_t n = 16 + payload.size();
  return be32(1) + Bytes(type) + be32(static_cast<std::uint32_t>(n >> 32)) + be32(static_cast<std::uint32_t>(n)) +
         payload;
}
inline Bytes fullBox(std::string_view type, std::uint8_t version, std::uint32_t flags, const Bytes& payload) {
  return box(type, Bytes{char(version), char(flags >> 16), char(flags >> 8), char(flags)} + payload);
}
inline Bytes ftyp(std::string_view major = "isom") { return box("ftyp", Bytes(major) + be32(512) + "isommp41"); }

// Header boxes with their stamps (version 0: 32-bit, version 1: 64-bit).
inline Bytes mvhd(std::uint32_t created, std::uint32_t modified = 0) {
  return fullBox("mvhd", 0, 0, be32(created) + be32(modified) + be32(1000) + be32(0) + zeros(80));
}
inline Bytes tkhd(std::uint32_t id, std::uint32_t created = 0) {
  return fullBox("tkhd", 0, 3, be32(created) + be32(0) + be32(id) + zeros(68));
}
inline Bytes mdhd(std::uint32_t created = 0) {
  return fullBox("mdhd", 0, 0, be32(created) + be32(0) + be32(1000) + be32(0) + zeros(4));
}
inline Bytes hdlr(std::string_view handler, std::string_view name = "") {
  return fullBox("hdlr", 0, 0, zeros(4) + Bytes(handler) + zeros(12) + Bytes(name) + '\0');
}
inline Bytes dinf() { return box("dinf", fullBox("dref", 0, 0, be32(1) + fullBox("url ", 0, 1, ""))); }

// A visual sample entry of 86 bytes with a compressor name, or a plain one.
inline Bytes visualEntry(std::string_view format, std::string_view compressor = "", const Bytes& extra = "") {
  Bytes name = Bytes(1, char(compressor.size())) + Bytes(compressor);
  name.resize(32, '\0');
  return box(format, zeros(6) + be16(1) + zeros(16) + be16(16) + be16(16) + be32(0x480000) + be32(0x480000) +
                         zeros(4) + be16(1) + name + be16(24) + be16(0xFFFF) + extra);
}
inline Bytes plainEntry(std::string_view format, const Bytes& extra = "") {
  return box(format, zeros(6) + be16(1) + extra);
}
inline Bytes stsd(const Bytes& entry) { return fullBox("stsd", 0, 0, be32(1) + entry); }

struct TrackSpec {
  std::string handler = "vide";
  Bytes entry;                   // the sample entry; a visual "avc1" one when empty
  std::vector<Bytes> samples;    // each sample is a chunk of its own
  std::uint32_t id = 1;
  std::string handlerName;
  Bytes trakExtra;               // further children of "trak"
  Bytes minfExtra;               // further children of "minf"
  std::uint32_t created = 0;     // the stamps of tkhd and mdhd
  bool constant = false;         // one constant sample size (all samples alike)
};

struct MovieSpec {
  std::vector<TrackSpec> tracks;
  Bytes moovExtra;     // further children of "moov"
  Bytes before;        // top-level boxes between "ftyp" and "mdat"
  Bytes after;         // top-level boxes after "moov"
  Bytes mdatTail;      // bytes at the end of "mdat" that no sample claims
  std::uint32_t created = 0;
};

inline Bytes trak(const TrackSpec& t, std::uint32_t& offset) {
  Bytes sizes;
  Bytes offsets;
  for (const Bytes& s : t.samples) {
    sizes += be32(static_cast<std::uint32_t>(s.size()));
    offsets += be32(offset);
    offset += static_cast<std::uint32_t>(s.size());
  }
  const auto n = static_cast<std::uint32_t>(t.samples.size());
  const Bytes stsz = t.constant && n ? fullBox("stsz", 0, 0, be32(static_cast<std::uint32_t>(t.samples[0].size())) + be32(n))
                                     : fullBox("stsz", 0, 0, be32(0) + be32(n) + sizes);
  const Bytes stbl = box("stbl", stsd(t.entry.empty() ? visualEntry("avc1") : t.entry) +
                                     fullBox("stts", 0, 0, be32(0)) +
                                     (n ? fullBox("stsc", 0, 0, be32(1) + be32(1) + be32(1) + be32(1)) : fullBox("stsc", 0, 0, be32(0))) + stsz +
                                     fullBox("stco", 0, 0, be32(n) + offsets));
  const Bytes minf = box("minf", fullBox("vmhd", 0, 1, zeros(8)) + dinf() + stbl + t.minfExtra);
  const Bytes mdia = box("mdia", mdhd(t.created) + hdlr(t.handler, t.handlerName) + minf);
  return box("trak", tkhd(t.id, t.created) + t.trakExtra + mdia);
}

inline Bytes movie(const MovieSpec& m) {
  Bytes head = ftyp() + m.before;
  Bytes media;
  for (const auto& t : m.tracks)
    for (const auto& s : t.samples) media += s;
  media += m.mdatTail;
  std::uint32_t offset = static_cast<std::uint32_t>(head.size() + 8);
  Bytes traks;
  for (const auto& t : m.tracks) traks += trak(t, offset);
  return head + box("mdat", media) + box("moov", mvhd(m.created) + traks + m.moovExtra) + m.after;
}

// A trailer of named entries after a file: one "MCC_Data" entry.
inline Bytes withSef(const Bytes& before) {
  const Bytes data = Bytes("\0\0\x01\0", 4) + le32(8) + "MCC_Data" + "262";
  const auto h = static_cast<std::uint32_t>(before.size() + data.size());
  const Bytes head = Bytes("SEFH") + le32(106) + le32(1) + le32(0) + le32(h - static_cast<std::uint32_t>(before.size())) +
                     le32(static_cast<std::uint32_t>(data.size()));
  return before + data + head + le32(static_cast<std::uint32_t>(head.size())) + "SEFT";
}

}  // namespace velmo::metatest

#pragma once
// Byte fixtures of the metadata tests: TIFF directories, JPEG segments, PNG,
// WebP and GIF chunks, ICC profiles and zlib data, built in the tests.
#include <zlib.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "meta/jpeg_strip.h"
#include "meta/meta_reader.h"

namespace velmo::metatest {

using Bytes = std::string;

inline Bytes be16(std::uint32_t v) { return {char(v >> 8), char(v)}; }
inline Bytes be32(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
inline Bytes le16(std::uint32_t v) { return {char(v), char(v >> 8)}; }
inline Bytes le32(std::uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
inline Bytes zeros(std::size_t n) { return Bytes(n, '\0'); }
inline Bytes lit(std::string_view s) { return Bytes(s); }  // keeps embedded zeros of a literal

inline std::vector<std::uint8_t> kitBytes(const Bytes& b) { return std::vector<std::uint8_t>(b.begin(), b.end()); }

// A picture for the strippers, and its bytes back.
inline meta::Picture pic(const Bytes& b) { return meta::pictureOf(kitBytes(b)); }
inline Bytes str(const meta::Picture& p) { return Bytes(p->begin(), p->end()); }

inline meta::MetaReport read(const Bytes& b) {
  meta::MemorySource src(b);
  return meta::readMeta(src);
}

// ---- TIFF
struct Entry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint32_t count;
  Bytes value;          // in the block's byte order already (use the helpers below)
  int pointsTo = -1;    // LONG value: the offset of directory k
};
struct Dir {
  std::vector<Entry> entries;
  int next = -1;        // the next directory (-1: none)
};

class TiffWriter {
 public:
  explicit TiffWriter(bool little = true) : little_(little) {}
  Bytes u16(std::uint32_t v) const { return little_ ? le16(v) : be16(v); }
  Bytes u32(std::uint32_t v) const { return little_ ? le32(v) : be32(v); }
  Entry ascii(std::uint16_t tag, std::string_view s) const {
    return {tag, 2, static_cast<std::uint32_t>(s.size() + 1), Bytes(s) + '\0'};
  }
  Entry shortOf(std::uint16_t tag, std::uint32_t v) const { return {tag, 3, 1, u16(v) + zeros(2)}; }
  Entry longOf(std::uint16_t tag, std::uint32_t v) const { return {tag, 4, 1, u32(v)}; }
  Entry byteOf(std::uint16_t tag, std::uint8_t v) const { return {tag, 1, 1, Bytes(1, char(v)) + zeros(3)}; }
  Entry pointer(std::uint16_t tag, int dir) const { return {tag, 4, 1, zeros(4), dir}; }
  Entry rationals(std::uint16_t tag, std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> vs) const {
    Bytes b;
    for (auto [n, d] : vs) b += u32(n) + u32(d);
    return {tag, 5, static_cast<std::uint32_t>(vs.size()), b};
  }
  Entry undefined(std::uint16_t tag, const Bytes& b) const {
    Bytes v = b;
    if (v.size() < 4) v += zeros(4 - v.size());
    return {tag, 7, static_cast<std::uint32_t>(b.size()), v};
  }

  Bytes build(const std::vector<Dir>& dirs) const {
    std::vector<std::uint32_t> at;
    std::uint32_t pos = 8;
    for (const auto& d : dirs) {
      at.push_back(pos);
      pos += 2 + 12 * static_cast<std::uint32_t>(d.entries.size()) + 4;
    }
    Bytes head = little_ ? Bytes("II") : Bytes("MM");
    head += u16(42) + u32(dirs.empty() ? 0 : at[0]);
    Bytes body;
    Bytes data;
    for (const auto& d : dirs) {
      body += u16(static_cast<std::uint32_t>(d.entries.size()));
      for (const auto& e : d.entries) {
        body += u16(e.tag) + u16(e.type) + u32(e.count);
        if (e.pointsTo >= 0) {
          body += u32(at[static_cast<std::size_t>(e.pointsTo)]);
        } else if (e.value.size() <= 4) {
          body += e.value + zeros(4 - e.value.size());
        } else {
          body += u32(pos + static_cast<std::uint32_t>(data.size()));
          data += e.value;
          if (data.size() % 2) data += '\0';
        }
      }
      body += u32(d.next >= 0 ? at[static_cast<std::size_t>(d.next)] : 0);
    }
    return head + body + data;
  }

 private:
  bool little_;
};

inline const TiffWriter leTiff{true};

// ---- JPEG
inline Bytes seg(std::uint8_t marker, const Bytes& payload) {
  return Bytes{char(0xFF), char(marker)} + be16(static_cast<std::uint32_t>(payload.size() + 2)) + payload;
}
inline Bytes sos() { return Bytes{char(0xFF), char(0xDA)} + be16(8) + Bytes("\x01\x01\x00\x00\x3f\x00", 6); }
inline Bytes eoi() { return Bytes{char(0xFF), char(0xD9)}; }
inline Bytes soi() { return Bytes{char(0xFF), char(0xD8)}; }
// A picture with the given header segments, one scan of the given data and the end.
inline Bytes jpeg(const Bytes& segments, const Bytes& scan = Bytes("\x12\x34\x56", 3)) {
  return soi() + segments + sos() + scan + eoi();
}
inline Bytes exifSeg(const Bytes& tiff) { return seg(0xE1, lit(std::string_view("Exif\0\0", 6)) + tiff); }
inline Bytes xmpSeg(const Bytes& packet) {
  return seg(0xE1, lit(std::string_view("http://ns.adobe.com/xap/1.0/\0", 29)) + packet);
}

// ---- PNG
inline Bytes chunk(std::string_view type, const Bytes& data) {
  Bytes td = Bytes(type) + data;
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(td.data()), static_cast<uInt>(td.size()));
  return be32(static_cast<std::uint32_t>(data.size())) + td + be32(static_cast<std::uint32_t>(crc));
}
inline Bytes pngSig() { return Bytes("\x89PNG\r\n\x1a\n", 8); }
inline Bytes ihdr() { return chunk("IHDR", be32(1) + be32(1) + Bytes("\x08\x02\x00\x00\x00", 5)); }
inline Bytes png(const Bytes& chunks) {
  return pngSig() + ihdr() + chunks + chunk("IDAT", Bytes("\x78\x9c\x63\x60\x00\x00\x00\x02\x00\x01", 10)) +
         chunk("IEND", "");
}
inline Bytes deflate(const Bytes& raw) {
  uLongf n = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), 9);
  out.resize(n);
  return out;
}
inline Bytes hexLines(const Bytes& b) {
  static const char* d = "0123456789abcdef";
  Bytes out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i % 36 == 0) out += '\n';
    out += d[static_cast<unsigned char>(b[i]) >> 4];
    out += d[static_cast<unsigned char>(b[i]) & 15];
  }
  return out + '\n';
}

// ---- WebP
inline Bytes riffChunk(std::string_view type, const Bytes& data) {
  Bytes c = Bytes(type) + le32(static_cast<std::uint32_t>(data.size())) + data;
  if (data.size() % 2) c += '\0';
  return c;
}
inline Bytes webp(const Bytes& chunks) {
  return Bytes("RIFF") + le32(static_cast<std::uint32_t>(4 + chunks.size())) + "WEBP" + chunks;
}
inline Bytes vp8l() { return riffChunk("VP8L", Bytes("\x2f\x00\x00\x00\x00", 5)); }

// ---- GIF
inline Bytes gifHead() { return Bytes("GIF89a") + le16(1) + le16(1) + Bytes("\x80\x00\x00", 3) + zeros(6); }
inline Bytes gifImage() {
  return Bytes(",") + le16(0) + le16(0) + le16(1) + le16(1) + Bytes(1, '\0') + Bytes("\x02\x02\x44\x01\x00", 5);
}
inline Bytes subBlocks(const Bytes& data) {
  Bytes out;
  for (std::size_t i = 0; i < data.size(); i += 255) {
    const Bytes part = data.substr(i, 255);
    out += char(part.size());
    out += part;
  }
  return out + '\0';
}
inline Bytes gifApp(std::string_view id, const Bytes& data) {
  return Bytes("!\xff\x0b", 3) + Bytes(id) + subBlocks(data);
}
inline Bytes gifComment(std::string_view text) { return Bytes("!\xfe", 2) + subBlocks(Bytes(text)); }

// ---- ICC
struct IccTagSpec {
  std::string signature;
  Bytes body;  // the tag's bytes, type first
};
inline Bytes iccDesc(std::string_view ascii) {
  return Bytes("desc") + zeros(4) + be32(static_cast<std::uint32_t>(ascii.size() + 1)) + Bytes(ascii) + '\0' +
         zeros(4 + 4 + 2 + 1 + 67);
}
inline Bytes iccText(std::string_view ascii) { return Bytes("text") + zeros(4) + Bytes(ascii) + '\0'; }
inline Bytes iccMluc(const std::vector<std::pair<std::string, std::string>>& records) {
  Bytes head = Bytes("mluc") + zeros(4) + be32(static_cast<std::uint32_t>(records.size())) + be32(12);
  const std::uint32_t strings = 16 + 12 * static_cast<std::uint32_t>(records.size());
  Bytes recs;
  Bytes text;
  for (const auto& [lang, s] : records) {
    Bytes u;
    for (const char c : s) u += Bytes{'\0', c};
    recs += lang + be32(static_cast<std::uint32_t>(u.size())) + be32(strings + static_cast<std::uint32_t>(text.size()));
    text += u;
  }
  return head + recs + text;
}
inline Bytes icc(std::string_view space, const std::vector<IccTagSpec>& tags) {
  Bytes header = zeros(128);
  header.replace(16, 4, Bytes(space));
  header.replace(24, 12, Bytes("\x07\xe6\x00\x01\x00\x02\x00\x03\x00\x04\x00\x05", 12));
  header.replace(36, 4, "acsp");
  header.replace(48, 8, "DEVMODEL");
  header.replace(84, 16, Bytes(16, '\x5a'));
  Bytes table = be32(static_cast<std::uint32_t>(tags.size()));
  Bytes data;
  const std::uint32_t start = 132 + 12 * static_cast<std::uint32_t>(tags.size());
  for (const auto& t : tags) {
    table += t.signature + be32(start + static_cast<std::uint32_t>(data.size())) +
             be32(static_cast<std::uint32_t>(t.body.size()));
    data += t.body;
    while (data.size() % 4) data += '\0';
  }
  Bytes out = header + table + data;
  out.replace(0, 4, be32(static_cast<std::uint32_t>(out.size())));
  return out;
}

}  // namespace velmo::metatest

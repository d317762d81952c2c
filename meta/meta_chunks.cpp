// The chunk and block readers: PNG, WebP and GIF.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "l10n/l10n.h"
#include "meta/c2pa.h"
#include "meta/icc.h"
#include "meta/meta_reader_readers.h"
#include "meta/read_kit.h"
#include "meta/tiff.h"
#include "meta/xmp.h"
#include "runtime/secure.h"

namespace velmo::meta {

namespace {

constexpr std::int64_t kMiB = 1048576;
constexpr std::size_t kInflateCap = 4194304;
constexpr int kMaxChunks = 20000;
constexpr int kMaxGifBlocks = 160000;
constexpr std::int64_t kMaxSubBlocks = 4194304;

constexpr std::array<std::string_view, 20> kPngPicture = {
    "IHDR", "PLTE", "IDAT", "IEND", "tRNS", "gAMA", "cHRM", "sRGB", "iCCP", "sBIT",
    "cICP", "mDCv", "cLLi", "bKGD", "pHYs", "sPLT", "hIST", "acTL", "fcTL", "fdAT"};
constexpr std::array<std::string_view, 7> kAiKeywords = {"parameters", "prompt", "workflow", "negative_prompt",
                                                         "sd-metadata", "Dream", "generation_data"};
constexpr std::array<std::string_view, 7> kWebpPicture = {"VP8 ", "VP8L", "VP8X", "ALPH", "ANIM", "ANMF", "ICCP"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& list, std::string_view v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// A line for the user with a name taken from the file: control characters go.
void line(MetaReport& r, const std::string& text) {
  if (auto t = kit::clean(text)) r.also.push_back(std::move(*t));
}

void addText(std::vector<std::string>& list, std::string_view latin1) {
  if (auto t = kit::cleanLatin1(latin1)) list.push_back(std::move(*t));
}

void exifOf(kit::Bytes data, MetaReport& r) {
  if (data.size() > 5 && kit::startsWith(data, std::string_view("Exif\0\0", 6))) data = data.subspan(6);
  takeExif(data, r);
}

bool isTextSpace(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Owned bytes that are zeroed when they go.
struct Wiped {
  std::vector<std::uint8_t> v;
  ~Wiped() {
    if (!v.empty()) rt::secureZero(v.data(), v.size());
  }
};

// A hex-encoded raw profile inside a PNG text chunk (Exif, XMP or IPTC).
void rawProfile(std::string_view type, kit::Bytes data, std::int64_t zero, std::string_view name, MetaReport& r) {
  if (zero < 0) return;
  const auto z = static_cast<std::size_t>(zero);
  Wiped inflated;
  std::string_view text;
  if (type == "tEXt") {
    text = kit::chars(data.subspan(z + 1));
  } else if (type == "zTXt") {
    if (data.size() < z + 2) return;
    auto out = inflateCapped(data.subspan(z + 2));
    if (!out) return;
    inflated.v = std::move(*out);
    text = kit::chars(inflated.v);
  } else {
    if (data.size() < z + 3) return;
    const std::uint8_t flag = data[z + 1];
    std::size_t at = z + 3;
    for (int field = 0; field < 2; ++field) {
      const auto end = std::find(data.begin() + static_cast<std::ptrdiff_t>(at), data.end(), 0);
      if (end == data.end()) return;
      at = static_cast<std::size_t>(end - data.begin()) + 1;
    }
    const kit::Bytes rest = data.subspan(at);
    if (flag == 1) {
      auto out = inflateCapped(rest);
      if (!out) return;
      inflated.v = std::move(*out);
      text = kit::chars(inflated.v);
    } else {
      text = kit::chars(rest);
    }
  }
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isTextSpace(static_cast<unsigned char>(text[i]))) ++i;
    const std::size_t start = i;
    while (i < text.size() && !isTextSpace(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) parts.push_back(text.substr(start, i - start));
  }
  if (parts.size() < 3) return;
  std::int64_t count = 0;
  {
    std::string_view c = parts[1];
    if (!c.empty() && c[0] == '+') c.remove_prefix(1);
    bool ok = !c.empty() && c.size() <= 10;
    for (const char ch : c) ok = ok && ch >= '0' && ch <= '9';
    if (ok)
      for (const char ch : c) count = count * 10 + (ch - '0');
  }
  if (count < 1 || count > kMiB) return;
  Wiped decoded;
  decoded.v.reserve(static_cast<std::size_t>(count));
  int high = -1;
  for (std::size_t p = 2; p < parts.size() && static_cast<std::int64_t>(decoded.v.size()) < count; ++p) {
    for (const char ch : parts[p]) {
      const int h = hexValue(ch);
      if (h < 0) return;  // a pair that is not hex: nothing is recorded
      if (high < 0) {
        high = h;
      } else {
        decoded.v.push_back(static_cast<std::uint8_t>(high << 4 | h));
        high = -1;
        if (static_cast<std::int64_t>(decoded.v.size()) == count) break;
      }
    }
  }
  if (static_cast<std::int64_t>(decoded.v.size()) < count) return;
  if (name == "exif" || name == "APP1") {
    exifOf(decoded.v, r);
  } else if (name == "xmp") {
    takeXmp(decoded.v, r);
  } else if (name == "iptc" || name == "8bim") {
    r.hasIptc = true;
  }
}

void pngText(std::string_view type, kit::Bytes data, MetaReport& r) {
  const auto zeroAt = std::find(data.begin(), data.end(), 0);
  const std::int64_t zero = zeroAt == data.end() ? -1 : zeroAt - data.begin();
  const std::string_view keyword =
      zero < 0 ? kit::chars(data.first(std::min<std::size_t>(79, data.size())))
               : kit::chars(data.first(static_cast<std::size_t>(zero)));
  constexpr std::string_view kRaw = "Raw profile type ";
  if (keyword == "XML:com.adobe.xmp") {
    takeXmp(data, r);
  } else if (keyword.starts_with(kRaw)) {
    addText(r.textFields, keyword);
    rawProfile(type, data, zero, keyword.substr(kRaw.size()), r);
  } else {
    addText(r.textFields, keyword);
    if (among(kAiKeywords, keyword) || keyword.starts_with("invoke") ||
        (keyword == "Description" && kit::contains(kit::chars(data), "Job ID")))
      addText(r.aiFields, keyword);
    if (kit::hasAiSourceType(kit::chars(data))) r.aiMade = true;
  }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> inflateCapped(std::span<const std::uint8_t> data) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw std::bad_alloc();
  std::vector<std::uint8_t> out;
  std::array<std::uint8_t, 16384> buf{};
  z.next_in = const_cast<Bytef*>(data.data());
  std::size_t left = data.size();
  int rc = Z_OK;
  bool ok = false;
  while (true) {
    if (z.avail_in == 0 && left > 0) {
      const auto take = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
      z.avail_in = take;
      left -= take;
    }
    z.next_out = buf.data();
    z.avail_out = static_cast<uInt>(buf.size());
    rc = inflate(&z, Z_NO_FLUSH);
    const std::size_t got = buf.size() - z.avail_out;
    if (out.size() + got > kInflateCap) break;
    out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(got));
    if (rc == Z_STREAM_END) {
      ok = true;
      break;
    }
    if (rc == Z_MEM_ERROR) {
      inflateEnd(&z);
      throw std::bad_alloc();
    }
    if (rc != Z_OK) break;                                 // not zlib, or broken
    if (z.avail_in == 0 && left == 0 && got == 0) break;  // cut short
  }
  inflateEnd(&z);
  rt::secureZero(buf.data(), buf.size());
  if (!ok) {
    if (!out.empty()) rt::secureZero(out.data(), out.size());
    return std::nullopt;
  }
  return out;
}

void readPng(ByteSource& s, MetaReport& r) {
  const std::int64_t len = s.length();
  std::int64_t pos = 8;
  for (int chunks = 1;; ++chunks) {
    if (chunks > kMaxChunks) throw Unreadable("too many chunks");
    const Block h = s.read(pos, 8);
    const std::int64_t n = kit::be32(h.span(), 0);
    const std::string type = kit::tag4(h.span(), 4);
    if (pos + 12 + n > len) throw Unreadable("chunk runs past the file");
    const auto data = [&] { return s.read(pos + 8, std::min(n, kMiB)); };
    if (type == "eXIf") {
      if (n > kMiB) throw Unreadable("exif too large");
      const Block d = s.read(pos + 8, n);
      takeExif(d.span(), r);
    } else if (type == "tEXt" || type == "zTXt" || type == "iTXt") {
      const Block d = data();
      pngText(type, d.span(), r);
    } else if (type == "iCCP") {
      const Block d = data();
      const auto zero = std::find(d.span().begin(), d.span().end(), 0);
      if (zero != d.span().end()) {
        const auto at = static_cast<std::size_t>(zero - d.span().begin()) + 2;
        if (at <= d.size()) {
          Wiped profile;
          if (auto p = inflateCapped(d.span().subspan(at))) {
            profile.v = std::move(*p);
            if (iccNamesSomething(profile.v)) r.also.push_back(kit::lines().metaReaderColourProfileName());
          }
        }
      }
    } else if (type == "tIME") {
      r.hasSaveTime = true;
    } else if (type == "caBX") {
      r.hasCredentials = true;
      const Block d = data();
      takeCredentials(readCredentials(d.span()), r);
    } else if (!among(kPngPicture, type)) {
      line(r, kit::lines().metaReaderChunk(kit::latin1(type)));
    }
    const std::int64_t end = pos + 12 + n;
    if (type == "IEND") {
      if (end < len) r.trailingBytes = len - end;
      return;
    }
    pos = end;
  }
}

void readWebp(ByteSource& s, MetaReport& r) {
  const std::int64_t len = s.length();
  const Block head = s.read(0, 12);
  const std::int64_t riff = kit::le32(head.span(), 4);
  if (riff + 8 > len) throw Unreadable("riff runs past the file");
  bool exifFlag = false;
  bool exifSeen = false;
  std::int64_t pos = 12;
  int chunks = 0;
  while (pos < riff + 8) {
    if (++chunks > kMaxChunks) throw Unreadable("too many chunks");
    const Block h = s.read(pos, 8);
    const std::string type = kit::tag4(h.span(), 0);
    const std::int64_t n = kit::le32(h.span(), 4);
    if (pos + 8 + n > len) throw Unreadable("chunk runs past the file");
    const auto data = [&] { return s.read(pos + 8, std::min(n, kMiB)); };
    if (type == "EXIF") {
      if (n > kMiB) throw Unreadable("exif too large");
      const Block d = s.read(pos + 8, n);
      exifOf(d.span(), r);
      exifSeen = true;
    } else if (type == "XMP ") {
      const Block d = data();
      takeXmp(d.span(), r);
    } else if (type == "C2PA") {
      r.hasCredentials = true;
      const Block d = data();
      takeCredentials(readCredentials(d.span()), r);
    } else if (type == "ICCP") {
      const Block d = data();
      if (iccNamesSomething(d.span())) r.also.push_back(kit::lines().metaReaderColourProfileName());
    } else if (type == "VP8X") {
      if (n > 0) {
        const std::uint8_t flags = s.read(pos + 8, 1)[0];
        if (flags & 8) exifFlag = true;
        if (flags & 4) r.also.push_back(kit::lines().metaReaderXmpFlagSet());
      }
    } else if (!among(kWebpPicture, type)) {
      line(r, kit::lines().metaReaderChunk(kit::latin1(type)));
    }
    pos += 8 + n + (n % 2);
  }
  if (exifFlag && !exifSeen) r.also.push_back(kit::lines().metaReaderExifFlagSet());
  const std::int64_t end = riff + 8 + (riff % 2);
  if (end < len) r.trailingBytes = len - end;
}

namespace {

// Byte reads through a window, so that walking many small blocks does not cost
// one source read each.
class Cursor {
 public:
  explicit Cursor(ByteSource& s) : s_(s), len_(s.length()) {}
  std::int64_t length() const { return len_; }
  std::uint8_t at(std::int64_t pos) {
    if (pos < start_ || pos >= start_ + static_cast<std::int64_t>(w_.size())) {
      if (pos < 0 || pos >= len_) checkRange(pos, 1, len_);
      start_ = pos;
      w_ = s_.read(pos, std::min<std::int64_t>(65536, len_ - pos));
    }
    return w_[static_cast<std::size_t>(pos - start_)];
  }

 private:
  ByteSource& s_;
  std::int64_t len_;
  std::int64_t start_ = 0;
  Block w_;
};

// Past the data sub-blocks from p.
std::int64_t skipSubBlocks(Cursor& c, std::int64_t p) {
  for (std::int64_t k = 0;; ++k) {
    if (k >= kMaxSubBlocks) throw Unreadable("too many blocks");
    const std::int64_t size = c.at(p);
    if (size == 0) return p + 1;
    if (p + 1 + size > c.length()) throw Unreadable("block runs past the file");
    p += 1 + size;
  }
}

std::vector<std::uint8_t> gifData(ByteSource& s, Cursor& c, std::int64_t p, std::int64_t end) {
  std::vector<std::uint8_t> out;
  while (p < end && static_cast<std::int64_t>(out.size()) < kMiB) {
    const std::int64_t size = c.at(p);
    if (size == 0 || p + 1 + size > end) break;
    const Block b = s.read(p + 1, size);
    out.insert(out.end(), b.span().begin(), b.span().end());
    p += 1 + size;
  }
  return out;
}

std::int64_t colourTable(std::uint8_t flags) { return (flags & 0x80) ? 3 * (std::int64_t{1} << ((flags & 7) + 1)) : 0; }

}  // namespace

void readGif(ByteSource& s, MetaReport& r) {
  const std::int64_t len = s.length();
  if (len < 13) throw Unreadable("too short");
  Cursor c(s);
  std::int64_t pos = 13 + colourTable(c.at(10));
  for (int blocks = 1;; ++blocks) {
    if (blocks > kMaxGifBlocks) throw Unreadable("too many blocks");
    const std::uint8_t kind = c.at(pos);
    if (kind == 0x3B) {
      if (pos + 1 < len) r.trailingBytes = len - pos - 1;
      return;
    }
    if (kind == 0x2C) {
      const std::uint8_t flags = c.at(pos + 9);
      pos += 10 + colourTable(flags);
      pos = skipSubBlocks(c, pos + 1);
    } else if (kind == 0x21) {
      const std::uint8_t label = c.at(pos + 1);
      const std::int64_t end = skipSubBlocks(c, pos + 2);
      if (label == 0x01 || label == 0xFE) {
        r.hasComment = true;
      } else if (label == 0xFF) {
        const Block idBlock = s.read(pos + 3, 11);
        const std::string_view id = idBlock.chars();
        if (id == "XMP DataXMP") {
          const std::int64_t from = pos + 14;
          const Block packet = s.read(from, std::clamp<std::int64_t>(end - from, 0, kMiB));
          takeXmp(packet.span(), r);
          r.hasXmp = true;
        } else if (id.starts_with("C2PA_GIF")) {
          r.hasCredentials = true;
          Wiped joined;
          joined.v = gifData(s, c, pos + 14, end);
          takeCredentials(readCredentials(joined.v), r);
        } else if (id != "NETSCAPE2.0" && id != "ANIMEXTS1.0") {
          line(r, kit::lines().metaReaderAppBlock(kit::latin1(id)));
        }
      }
      pos = end;
    } else {
      throw Unreadable("not a gif block");
    }
  }
}

}  // namespace velmo::meta

// The kinds, the PNG, WebP and GIF strippers, the send gate and pictures
// cleaned in place.
#include "meta/image_strip.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "meta/heif_clean.h"
#include "meta/icc.h"
#include "meta/meta_reader.h"
#include "meta/meta_reader_readers.h"
#include "meta/tiff.h"
#include "runtime/sealed_layer.h"
#include "runtime/worker.h"

namespace velmo::meta {

namespace {

using StripBytes = std::vector<std::uint8_t>;

std::uint32_t stripU32(const StripBytes& b, std::size_t at) {
  return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) | b[at + 3];
}
std::uint32_t stripU32le(const StripBytes& b, std::size_t at) {
  return std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8) | (std::uint32_t(b[at + 2]) << 16) |
         (std::uint32_t(b[at + 3]) << 24);
}
void stripPutBe32(StripBytes& out, std::uint32_t v) {
  out.push_back(std::uint8_t(v >> 24));
  out.push_back(std::uint8_t(v >> 16));
  out.push_back(std::uint8_t(v >> 8));
  out.push_back(std::uint8_t(v));
}
void stripPutLe32(StripBytes& out, std::uint32_t v) {
  out.push_back(std::uint8_t(v));
  out.push_back(std::uint8_t(v >> 8));
  out.push_back(std::uint8_t(v >> 16));
  out.push_back(std::uint8_t(v >> 24));
}
std::string_view stripTag(const StripBytes& b, std::size_t at) {
  return {reinterpret_cast<const char*>(b.data() + at), 4};
}
void stripAppend(StripBytes& out, const StripBytes& b, std::size_t from, std::size_t to) {
  out.insert(out.end(), b.begin() + std::ptrdiff_t(from), b.begin() + std::ptrdiff_t(to));
}

bool stripSame(const Picture& a, const Picture& b) { return a == b || (a && b && *a == *b); }

bool stripIsTurnOnly(const StripBytes& b, std::size_t start, std::size_t length, int orientation) {
  if (orientation < 2 || orientation > 8 || length != 26) return false;
  const auto block = orientationTiff(orientation);
  return std::memcmp(b.data() + start, block.data(), 26) == 0;
}

int stripTiffTurn(std::span<const std::uint8_t> block) {
  auto info = readTiff(block);
  return info && info->orientation >= 1 && info->orientation <= 8 ? info->orientation : 1;
}

// ---- PNG

bool pngKept(std::string_view t) {
  // sPLT is left out: its palette name is free text, and nothing needs it to draw.
  static constexpr std::string_view keep[] = {"IHDR", "PLTE", "IDAT", "IEND", "tRNS", "gAMA", "cHRM",
                                              "sRGB", "iCCP", "sBIT", "cICP", "mDCv", "cLLi", "bKGD",
                                              "pHYs", "hIST", "acTL", "fcTL", "fdAT"};
  return std::find(std::begin(keep), std::end(keep), t) != std::end(keep);
}

StripBytes pngChunk(std::string_view type, std::span<const std::uint8_t> data) {
  StripBytes c;
  c.reserve(12 + data.size());
  stripPutBe32(c, std::uint32_t(data.size()));
  c.insert(c.end(), type.begin(), type.end());
  c.insert(c.end(), data.begin(), data.end());
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, c.data() + 4, uInt(4 + data.size()));
  stripPutBe32(c, std::uint32_t(crc));
  return c;
}

// Chunk at pos: its data length, or nothing when the length is too large or the
// chunk runs past the end.
std::optional<std::size_t> pngLength(const StripBytes& b, std::size_t pos) {
  std::uint32_t len = stripU32(b, pos);
  if (len > 0x7FFFFFFFu || pos + 12 + std::size_t(len) > b.size()) return std::nullopt;
  return len;
}

// The orientation of an Exif raw profile kept as hex in a text chunk (the form
// older tools write instead of eXIf), or 1.
int pngRawProfileTurn(const StripBytes& b, std::size_t start, std::size_t length, std::string_view type) {
  std::span<const std::uint8_t> d(b.data() + start, length);
  const std::string_view text(reinterpret_cast<const char*>(d.data()), d.size());
  const auto zero = text.find('\0');
  if (zero == std::string_view::npos) return 1;
  const std::string_view key = text.substr(0, zero);
  if (key != "Raw profile type exif" && key != "Raw profile type APP1") return 1;
  std::optional<std::vector<std::uint8_t>> unpacked;
  std::string_view body;
  if (type == "tEXt") {
    body = text.substr(zero + 1);
  } else if (type == "zTXt") {
    if (d.size() < zero + 2) return 1;
    unpacked = inflateCapped(d.subspan(zero + 2));
    if (!unpacked) return 1;
    body = std::string_view(reinterpret_cast<const char*>(unpacked->data()), unpacked->size());
  } else {
    return 1;
  }
  // "\nexif\n   <length>\n<hex digits over many lines>"
  std::size_t i = 0;
  auto word = [&] {
    while (i < body.size() && std::isspace(static_cast<unsigned char>(body[i]))) ++i;
    const std::size_t from = i;
    while (i < body.size() && !std::isspace(static_cast<unsigned char>(body[i]))) ++i;
    return body.substr(from, i - from);
  };
  word();
  word();
  std::vector<std::uint8_t> raw;
  int half = -1;
  for (; i < body.size(); ++i) {
    const char c = body[i];
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    if (half < 0) {
      half = v;
    } else {
      raw.push_back(std::uint8_t(half << 4 | v));
      half = -1;
    }
  }
  std::span<const std::uint8_t> tiff(raw);
  if (tiff.size() >= 6 && std::memcmp(tiff.data(), "Exif\0\0", 6) == 0) tiff = tiff.subspan(6);
  return stripTiffTurn(tiff);
}

// The first eXIf decides; without one, an Exif raw profile text does, so that
// a picture does not turn when that text goes.
std::optional<int> pngTurn(const StripBytes& b) {
  std::size_t pos = 8;
  int fromText = 1;
  while (pos + 12 <= b.size()) {
    auto len = pngLength(b, pos);
    if (!len) return std::nullopt;
    auto type = stripTag(b, pos + 4);
    if (type == "eXIf") return stripTiffTurn(std::span(b.data() + pos + 8, *len));
    if (type == "IEND") return fromText;
    if (fromText == 1 && (type == "tEXt" || type == "zTXt")) fromText = pngRawProfileTurn(b, pos + 8, *len, type);
    pos += 12 + *len;
  }
  return std::nullopt;
}

// The replacement of an iCCP chunk, nothing when it stays, or an empty array
// when it goes (a profile that does not inflate within the cap).
std::optional<StripBytes> pngIcc(const StripBytes& b, std::size_t start, std::size_t length) {
  const std::uint8_t* d = b.data() + start;
  const void* z = std::memchr(d, 0, length);
  if (!z) return std::nullopt;
  std::size_t nameLen = std::size_t(static_cast<const std::uint8_t*>(z) - d);
  if (length - nameLen < 2) return std::nullopt;
  const std::uint8_t method = d[nameLen + 1];
  std::span<const std::uint8_t> packed(d + nameLen + 2, length - nameLen - 2);
  auto profile = inflateCapped(packed);
  if (!profile) return StripBytes{};
  auto scrubbed = scrubIcc(*profile);
  const std::string_view neutral = detail::kNeutralIccName;
  const bool nameOk = std::string_view(reinterpret_cast<const char*>(d), nameLen) == neutral;
  if (!scrubbed && nameOk) return std::nullopt;
  // A profile whose scrubbed copy still names something goes.
  if (scrubbed && iccNamesSomething(*scrubbed)) return StripBytes{};
  StripBytes data(neutral.begin(), neutral.end());
  data.push_back(0);
  data.push_back(method);
  if (scrubbed) {
    uLongf n = compressBound(uLong(scrubbed->size()));
    StripBytes packedNew(n);
    if (compress2(packedNew.data(), &n, scrubbed->data(), uLong(scrubbed->size()), 9) != Z_OK) return StripBytes{};
    data.insert(data.end(), packedNew.begin(), packedNew.begin() + std::ptrdiff_t(n));
  } else {
    data.insert(data.end(), packed.begin(), packed.end());
  }
  return pngChunk("iCCP", data);
}

Picture pngStrip(const Picture& in) {
  const StripBytes& b = *in;
  auto turn = pngTurn(b);
  if (!turn) return nullptr;
  const int orientation = *turn;
  bool done = orientation == 1;
  bool changed = false;
  StripBytes out(b.begin(), b.begin() + 8);
  out.reserve(b.size());
  std::size_t pos = 8;
  while (pos + 12 <= b.size()) {
    auto len = pngLength(b, pos);
    if (!len) return nullptr;
    const auto type = stripTag(b, pos + 4);
    const std::size_t dataAt = pos + 8;
    const std::size_t end = pos + 12 + *len;
    if (!done && (type == "IDAT" || type == "fdAT" || type == "IEND")) {
      const auto block = orientationTiff(orientation);
      auto c = pngChunk("eXIf", block);
      out.insert(out.end(), c.begin(), c.end());
      done = true;
    }
    if (type == "iCCP") {
      if (auto r = pngIcc(b, dataAt, *len)) {
        out.insert(out.end(), r->begin(), r->end());
        changed = true;
      } else {
        stripAppend(out, b, pos, end);
      }
    } else if (pngKept(type)) {
      stripAppend(out, b, pos, end);
    } else if (type == "eXIf" && !done && stripIsTurnOnly(b, dataAt, *len, orientation)) {
      stripAppend(out, b, pos, end);
      done = true;
    } else {
      changed = true;
    }
    if (type == "IEND") {
      if (changed || end < b.size()) return pictureOf(std::move(out));
      return in;
    }
    pos = end;
  }
  return nullptr;
}

// ---- WebP

bool webpKept(std::string_view t) {
  static constexpr std::string_view keep[] = {"VP8 ", "VP8L", "VP8X", "ALPH", "ANIM", "ANMF", "ICCP"};
  return std::find(std::begin(keep), std::end(keep), t) != std::end(keep);
}

Picture webpStrip(const Picture& in) {
  const StripBytes& b = *in;
  if (b.size() < 12) return nullptr;
  const std::uint64_t riffEnd = std::uint64_t(stripU32le(b, 4)) + 8;
  if (riffEnd > b.size()) return nullptr;
  int orientation = 1;
  bool turnChunk = false;
  bool changed = false;
  std::vector<StripBytes> kept;
  std::uint64_t pos = 12;
  while (pos < riffEnd) {
    const std::uint64_t dataAt = pos + 8;
    if (dataAt > riffEnd) return nullptr;
    const std::uint32_t len = stripU32le(b, std::size_t(pos + 4));
    const std::uint64_t next = dataAt + len + (len % 2);
    if (next > riffEnd + 1 || dataAt + len > b.size()) return nullptr;
    const auto tag = stripTag(b, std::size_t(pos));
    const std::size_t copyEnd = std::size_t(std::min<std::uint64_t>(next, b.size()));
    bool keep = false;
    if (tag == "EXIF") {
      if (orientation == 1) {
        std::size_t at = std::size_t(dataAt);
        std::size_t n = len;
        if (n > 6 && b[at] == 'E' && b[at + 1] == 'x' && b[at + 4] == 0) {
          at += 6;
          n -= 6;
        }
        orientation = stripTiffTurn(std::span(b.data() + at, n));
      }
      if (stripIsTurnOnly(b, std::size_t(dataAt), len, orientation)) {
        keep = true;
        turnChunk = true;
      }
    } else {
      keep = webpKept(tag);
    }
    if (!keep) {
      changed = true;
    } else {
      StripBytes copy(b.begin() + std::ptrdiff_t(pos), b.begin() + std::ptrdiff_t(copyEnd));
      if (tag == "ICCP" && copy.size() >= 8 + std::size_t(len)) {
        if (auto scrubbed = scrubIcc(std::span(copy.data() + 8, len)); scrubbed && scrubbed->size() == len) {
          if (iccNamesSomething(*scrubbed)) return nullptr;  // cannot be made to name nothing
          std::copy(scrubbed->begin(), scrubbed->end(), copy.begin() + 8);
          changed = true;
        }
      }
      kept.push_back(std::move(copy));
    }
    pos = next;
  }
  const std::uint64_t dataEnd = riffEnd + (riffEnd % 2);
  if (b.size() > dataEnd) changed = true;
  const bool keepTurn = orientation >= 2 && orientation <= 8;
  bool hasVp8x = false;
  for (auto& c : kept) {
    if (stripTag(c, 0) != "VP8X") continue;
    hasVp8x = true;
    if (c.size() < 9) continue;
    const std::uint8_t flags = std::uint8_t((c[8] & 0xF3) | (keepTurn ? 0x08 : 0x00));
    if (flags != c[8]) {
      c[8] = flags;
      changed = true;
    }
  }
  if (!changed) return in;
  StripBytes out{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
  out.reserve(b.size() + 36);
  for (const auto& c : kept) {
    out.insert(out.end(), c.begin(), c.end());
    if (c.size() % 2) out.push_back(0);
  }
  if (keepTurn && !turnChunk && hasVp8x) {
    const std::uint8_t head[] = {'E', 'X', 'I', 'F', 26, 0, 0, 0};
    out.insert(out.end(), std::begin(head), std::end(head));
    const auto block = orientationTiff(orientation);
    out.insert(out.end(), block.begin(), block.end());
  }
  StripBytes size;
  stripPutLe32(size, std::uint32_t(out.size() - 8));
  std::copy(size.begin(), size.end(), out.begin() + 4);
  return pictureOf(std::move(out));
}

// ---- GIF

// Skips sub-blocks from pos up to and past the zero length byte; nothing when
// they run past the end.
std::optional<std::size_t> gifSubBlocks(const StripBytes& b, std::size_t pos) {
  while (pos < b.size()) {
    const std::size_t n = b[pos];
    if (n == 0) return pos + 1;
    pos += 1 + n;
  }
  return std::nullopt;
}

Picture gifStrip(const Picture& in) {
  const StripBytes& b = *in;
  if (b.size() < 13) return nullptr;
  std::size_t head = 13;
  if (b[10] & 0x80) head += 3u * (2u << (b[10] & 7));
  if (b.size() < head) return nullptr;
  StripBytes out(b.begin(), b.begin() + std::ptrdiff_t(head));
  out.reserve(b.size());
  bool dropped = false;
  std::size_t pos = head;
  while (pos < b.size()) {
    const std::uint8_t c = b[pos];
    if (c == 0x3B) {
      out.push_back(0x3B);
      if (dropped || pos + 1 < b.size()) return pictureOf(std::move(out));
      return in;
    }
    if (c == 0x2C) {
      if (pos + 10 > b.size()) return nullptr;
      std::size_t p = pos + 10;
      const std::uint8_t flags = b[pos + 9];
      if (flags & 0x80) p += 3u * (2u << (flags & 7));
      p += 1;  // the code size
      if (p > b.size()) return nullptr;
      auto end = gifSubBlocks(b, p);
      if (!end) return nullptr;
      stripAppend(out, b, pos, *end);
      pos = *end;
      continue;
    }
    if (c != 0x21 || pos + 2 > b.size()) return nullptr;
    const std::uint8_t label = b[pos + 1];
    auto end = gifSubBlocks(b, pos + 2);
    if (!end) return nullptr;
    bool keep = label == 0xF9;
    if (label == 0xFF && pos + 14 <= b.size() && b[pos + 2] == 11) {
      const std::string_view id(reinterpret_cast<const char*>(b.data() + pos + 3), 11);
      keep = id == "NETSCAPE2.0" || id == "ANIMEXTS1.0";
    }
    if (keep) stripAppend(out, b, pos, *end);
    else dropped = true;
    pos = *end;
  }
  return nullptr;
}

bool stripReadsClean(const StripBytes& b) {
  try {
    MemorySource src(b);
    // A HEIF is read as one whatever its first bytes say: the reader's own
    // kind rule looks only at the first 64 bytes for the brands, and would
    // read a HEIF whose brand lies later as a movie, blind to its items.
    if (pictureKind(b) == PictureKind::heif) {
      MetaReport r;
      r.kind = MetaKind::heif;
      readHeif(src, r);
      return !r.anything();
    }
    return readMetaStrict(src).status == MetaStatus::nothing;
  } catch (...) {
    return false;
  }
}

bool heifBrand(std::string_view t) {
  static constexpr std::string_view brands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis",
                                                "mif1", "mif2", "mif3", "msf1", "avif", "avis"};
  return std::find(std::begin(brands), std::end(brands), t) != std::end(brands);
}

}  // namespace

PictureKind pictureKind(std::span<const std::uint8_t> b) {
  const std::size_t n = b.size();
  auto at = [&](std::size_t i, std::string_view s) { return i + s.size() <= n && std::memcmp(b.data() + i, s.data(), s.size()) == 0; };
  if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return PictureKind::jpeg;
  if (at(0, "\x89PNG\r\n\x1a\n")) return PictureKind::png;
  if (n >= 6 && at(0, "GIF8") && (b[4] == '7' || b[4] == '9') && b[5] == 'a') return PictureKind::gif;
  if (n >= 12 && at(0, "RIFF") && at(8, "WEBP")) return PictureKind::webp;
  if (n >= 16 && at(4, "ftyp")) {
    const std::uint64_t size = (std::uint64_t(b[0]) << 24) | (std::uint64_t(b[1]) << 16) | (std::uint64_t(b[2]) << 8) | b[3];
    const std::uint64_t m = std::clamp<std::uint64_t>(size, 16, n);
    for (std::uint64_t off = 8; off + 4 <= m; off += (off == 8 ? 8 : 4))
      if (heifBrand(std::string_view(reinterpret_cast<const char*>(b.data() + off), 4))) return PictureKind::heif;
  }
  return PictureKind::other;
}

std::string pictureExt(std::span<const std::uint8_t> bytes) {
  switch (pictureKind(bytes)) {
    case PictureKind::png: return "png";
    case PictureKind::gif: return "gif";
    case PictureKind::webp: return "webp";
    case PictureKind::heif: return "heic";
    default: return "jpg";
  }
}

std::vector<std::uint8_t> pictureHead(rt::OpenFile& file) {
  file.setPosition(0);
  auto head = file.read(256);
  if (head.size() == 256 && std::memcmp(head.data() + 4, "ftyp", 4) == 0) {
    const std::uint32_t size = stripU32(head, 0);
    if (size > 256) {
      file.setPosition(0);
      head = file.read(std::min<std::int64_t>(size, 4096));
    }
  }
  return head;
}

namespace detail {
Picture stripPng(const Picture& bytes) { return pngStrip(bytes); }
Picture stripWebp(const Picture& bytes) { return webpStrip(bytes); }
Picture stripGif(const Picture& bytes) { return gifStrip(bytes); }

void writeOver(rt::File& file, std::span<const std::uint8_t> bytes, std::int64_t oldLength) {
  // Opened without emptying: the append mode keeps the bytes; the position is
  // moved back to the start. Append mode would create a missing file, so it is
  // checked first.
  if (!file.exists()) throw rt::FileSystemError("cannot rewrite a missing file", file.path());
  auto f = file.open(rt::FileMode::append);
  try {
    f->setPosition(0);
    f->write(bytes);
    const auto newLength = static_cast<std::int64_t>(bytes.size());
    if (newLength < oldLength) {
      const std::vector<std::uint8_t> zero(65536, 0);
      for (std::int64_t at = newLength; at < oldLength;) {
        const std::int64_t piece = std::min<std::int64_t>(65536, oldLength - at);
        f->write(zero.data(), piece);
        at += piece;
      }
      f->flush();
      f->truncate(newLength);
    }
    f->flush();
  } catch (...) {
    f->close();
    throw;
  }
  f->close();
}
}  // namespace detail

Picture stripPictureBytes(const Picture& bytes) {
  if (!bytes) return nullptr;
  switch (pictureKind(*bytes)) {
    case PictureKind::jpeg: return stripJpegMetadata(bytes);
    case PictureKind::png: return pngStrip(bytes);
    case PictureKind::webp: return webpStrip(bytes);
    case PictureKind::gif: return gifStrip(bytes);
    case PictureKind::heif: return cleanHeif(bytes);
    // Other kinds (TIFF, bitmaps) can carry Exif and positions that no
    // stripper here removes.
    case PictureKind::other: return nullptr;
  }
  return nullptr;
}

Picture photoToSend(const Picture& bytes) {
  Picture c = stripPictureBytes(bytes);
  if (!c) return nullptr;
  if (jpegHasExif(*c)) return nullptr;
  if (pictureKind(*c) == PictureKind::other) return nullptr;
  if (!stripReadsClean(*c)) return nullptr;
  return c;
}

rt::Task<Picture> photoToSendOffUi(Picture bytes) {
  return rt::onWorker([b = std::move(bytes)] { return photoToSend(b); });
}

std::optional<bool> stripPictureFile(const std::string& path) {
  auto file = rt::file(path);
  std::vector<std::uint8_t> head;
  {
    auto f = file->open(rt::FileMode::read);
    try {
      head = pictureHead(*f);
    } catch (...) {
      f->close();
      throw;
    }
    f->close();
  }
  if (pictureKind(head) == PictureKind::other) return false;
  auto bytes = pictureOf(file->readAsBytes());
  const auto oldLength = static_cast<std::int64_t>(bytes->size());
  Picture c = stripPictureBytes(bytes);
  if (!c) return std::nullopt;
  if (c == bytes) return pictureKind(*bytes) != PictureKind::other;
  detail::writeOver(*file, *c, oldLength);
  return true;
}

rt::Task<std::optional<bool>> cleanSavedPhoto(std::string path) {
  return rt::onFileWorker([p = std::move(path)]() -> std::optional<bool> {
    auto file = rt::file(p);
    Picture bytes;
    try {
      bytes = pictureOf(file->readAsBytes());
    } catch (const std::exception&) {
      return std::nullopt;
    }
    Picture c = photoToSend(bytes);
    if (!c) return std::nullopt;
    if (stripSame(c, bytes)) return false;
    detail::writeOver(*file, *c, static_cast<std::int64_t>(bytes->size()));
    return true;
  });
}

}  // namespace velmo::meta

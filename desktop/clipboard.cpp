#include "desktop/clipboard.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <array>
#include <cstring>

#include "runtime/channels.h"
#include "runtime/secure.h"
#include "runtime/utf8.h"
#include "runtime/worker.h"

namespace velmo::desktop {

namespace {

const rt::MethodChannel& desktopChannel() {
  static const rt::MethodChannel channel("velmo/desktop");
  return channel;
}

constexpr std::array<std::uint8_t, 8> kPngSignature = {137, 80, 78, 71, 13, 10, 26, 10};

std::optional<std::vector<std::uint8_t>> savePng(GdkPixbuf* pb) {
  gchar* buf = nullptr;
  gsize size = 0;
  GError* err = nullptr;
  const gboolean ok = gdk_pixbuf_save_to_buffer(pb, &buf, &size, "png", &err, nullptr);
  if (err) g_error_free(err);
  if (!ok || !buf) {
    g_free(buf);
    return std::nullopt;
  }
  std::vector<std::uint8_t> out(reinterpret_cast<std::uint8_t*>(buf), reinterpret_cast<std::uint8_t*>(buf) + size);
  rt::secureZero(buf, size);
  g_free(buf);
  return out;
}

struct SizeGuard {
  bool tooBig = false;
};

void guardSize(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* guard = static_cast<SizeGuard*>(data);
  if (width <= 0 || height <= 0 ||
      static_cast<std::int64_t>(width) * static_cast<std::int64_t>(height) > kMaxPicturePixels) {
    // Refused afterwards; loaders that scale while decoding make a 1-pixel image instead.
    guard->tooBig = true;
    gdk_pixbuf_loader_set_size(loader, 1, 1);
  }
}

// One code point of valid UTF-8 at i (advancing i).
gunichar nextChar(std::string_view s, std::size_t& i) {
  const char* p = s.data() + i;
  const char* next = g_utf8_next_char(p);
  const gunichar c = g_utf8_get_char(p);
  i = static_cast<std::size_t>(next - s.data());
  return c;
}

}  // namespace

rt::Task<std::vector<std::string>> clipboardFiles() {
  std::vector<std::string> out;
  try {
    auto asking = desktopChannel().invokeMethod("clipFiles");
    const codec::Value answer = co_await asking;
    if (const auto* list = answer.asList()) {
      for (const auto& v : *list) {
        if (const auto* s = v.asString(); s && !s->empty()) out.push_back(*s);
      }
    }
  } catch (...) {
    out.clear();
  }
  co_return out;
}

rt::Task<std::optional<std::vector<std::uint8_t>>> clipboardPicture() {
  codec::Value answer;
  try {
    auto asking = desktopChannel().invokeMethod("clipPicture");
    answer = co_await asking;
  } catch (...) {
    co_return std::nullopt;
  }
  auto checking = pictureOf(answer);
  auto png = co_await checking;
  co_return png;
}

rt::Task<std::optional<std::vector<std::uint8_t>>> pictureOf(const codec::Value& answer) {
  const codec::Value* bytesV = answer.get("bytes");
  const codec::Bytes* bytes = bytesV ? bytesV->asBytes() : nullptr;
  if (!bytes || bytes->empty()) co_return std::nullopt;
  if (const codec::Value* text = answer.get("text"); text && !text->isNull()) {
    const std::string* s = text->asString();
    if (!s || !loneLink(*s)) co_return std::nullopt;
  }
  const std::string kind = answer.text("kind");
  if (kind == "png") {
    if (!looksPng(*bytes)) co_return std::nullopt;
    co_return *bytes;
  }
  if (kind == "dib") {
    std::vector<std::uint8_t> copy = *bytes;
    auto converting = dibToPng(std::move(copy));
    auto png = co_await converting;
    co_return png;
  }
  co_return std::nullopt;
}

rt::Task<bool> copyPicture(std::vector<std::uint8_t> bytes) {
  std::optional<std::vector<std::uint8_t>> png;
  try {
    auto making = rt::onWorker([b = std::move(bytes)]() mutable {
      auto out = pngOf(b);
      rt::secureZero(b);
      return out;
    });
    png = co_await making;
  } catch (...) {
    png.reset();
  }
  if (!png) co_return false;
  bool done = false;
  try {
    codec::Value args = codec::Value(codec::mapOf({{"png", codec::Value(std::move(*png))}}));
    auto asking = desktopChannel().invokeMethod("setClipPicture", std::move(args));
    const codec::Value answer = co_await asking;
    done = answer.asBool().value_or(false);
  } catch (...) {
    done = false;
  }
  co_return done;
}

bool looksPng(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kPngSignature.size() && std::memcmp(bytes.data(), kPngSignature.data(), 8) == 0;
}

std::optional<std::vector<std::uint8_t>> pngOf(std::span<const std::uint8_t> bytes) {
  if (looksPng(bytes)) return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  if (bytes.empty()) return std::nullopt;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  SizeGuard guard;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(guardSize), &guard);
  GError* err = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &err);
  if (err) {
    g_error_free(err);
    err = nullptr;
  }
  if (!gdk_pixbuf_loader_close(loader, &err)) ok = false;
  if (err) g_error_free(err);
  std::optional<std::vector<std::uint8_t>> out;
  if (ok && !guard.tooBig) {
    GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pb && static_cast<std::int64_t>(gdk_pixbuf_get_width(pb)) * gdk_pixbuf_get_height(pb) <= kMaxPicturePixels) {
      out = savePng(pb);
    }
  }
  g_object_unref(loader);
  return out;
}

bool loneLink(std::string_view text) {
  if (!rt::isValidUtf8(text)) return false;
  // Trim white space at both ends.
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end) {
    std::size_t i = begin;
    if (!g_unichar_isspace(nextChar(text, i))) break;
    begin = i;
  }
  while (end > begin) {
    const char* prev = g_utf8_find_prev_char(text.data() + begin, text.data() + end);
    if (!prev) break;
    if (!g_unichar_isspace(g_utf8_get_char(prev))) break;
    end = static_cast<std::size_t>(prev - text.data());
  }
  const std::string_view t = text.substr(begin, end - begin);
  if (t.empty() || rt::utf16Length(t) > 8192) return false;
  for (std::size_t i = 0; i < t.size();) {
    if (g_unichar_isspace(nextChar(t, i))) return false;
  }
  const std::string owned(t);
  GUri* uri = g_uri_parse(owned.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  bool ok = false;
  if (const char* scheme = g_uri_get_scheme(uri)) {
    gchar* low = g_ascii_strdown(scheme, -1);
    ok = std::strcmp(low, "http") == 0 || std::strcmp(low, "https") == 0;
    g_free(low);
  }
  const char* host = g_uri_get_host(uri);
  ok = ok && host && *host;
  g_uri_unref(uri);
  return ok;
}

// --- Device-independent bitmaps --------------------------------------------------------------------

namespace {

struct Chan {
  std::uint32_t mask = 0;
  int shift = 32;
  int bits = 0;

  explicit Chan(std::uint32_t m) : mask(m) {
    if (m == 0) return;
    shift = 0;
    while (((m >> shift) & 1u) == 0) ++shift;
    bits = 0;
    while (shift + bits < 32 && ((m >> (shift + bits)) & 1u) != 0) ++bits;
  }
  std::uint8_t of(std::uint32_t pixel) const {
    if (bits == 0) return 0;
    const std::uint64_t v = (pixel & mask) >> shift;
    if (bits == 8) return static_cast<std::uint8_t>(v);
    const std::uint64_t max = (std::uint64_t{1} << bits) - 1;
    const std::uint64_t c = (v * 255 + max / 2) / max;
    return static_cast<std::uint8_t>(c > 255 ? 255 : c);
  }
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> d) : d_(d) {}
  std::uint64_t size() const { return d_.size(); }
  bool has(std::uint64_t at, std::uint64_t n) const { return at <= d_.size() && n <= d_.size() - at; }
  std::uint16_t u16(std::uint64_t at) const {
    return static_cast<std::uint16_t>(d_[at] | (d_[at + 1] << 8));
  }
  std::uint32_t u32(std::uint64_t at) const {
    return static_cast<std::uint32_t>(d_[at]) | (static_cast<std::uint32_t>(d_[at + 1]) << 8) |
           (static_cast<std::uint32_t>(d_[at + 2]) << 16) | (static_cast<std::uint32_t>(d_[at + 3]) << 24);
  }
  std::int32_t i32(std::uint64_t at) const { return static_cast<std::int32_t>(u32(at)); }
  std::uint8_t u8(std::uint64_t at) const { return d_[at]; }

 private:
  std::span<const std::uint8_t> d_;
};

}  // namespace

std::optional<DibPixels> dibToRgba(std::span<const std::uint8_t> bytes) {
  const Reader r(bytes);
  const std::uint64_t n = r.size();
  if (n < 40) return std::nullopt;
  const std::uint64_t headerSize = r.u32(0);
  if (headerSize < 40 || headerSize > n) return std::nullopt;

  const std::int64_t width = r.i32(4);
  const std::int64_t height = r.i32(8);
  const std::uint32_t bits = r.u16(14);
  const std::uint32_t compression = r.u32(16);
  const std::uint64_t coloursUsed = r.u32(32);
  if (width < 1 || height == 0) return std::nullopt;
  const std::int64_t rows = height < 0 ? -height : height;
  if (width > kMaxBitmapSide || rows > kMaxBitmapSide || width * rows > kMaxPicturePixels) return std::nullopt;

  const bool fields = compression == 3 || compression == 6;
  if (compression != 0 && !fields) return std::nullopt;
  if (fields && bits != 16 && bits != 32) return std::nullopt;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return std::nullopt;

  std::uint32_t redMask = 0, greenMask = 0, blueMask = 0, alphaMask = 0;
  std::uint64_t tableAt = headerSize;
  if (fields && headerSize < 52) {
    const std::uint64_t need = compression == 6 ? 16 : 12;
    if (!r.has(tableAt, need)) return std::nullopt;
    redMask = r.u32(tableAt);
    greenMask = r.u32(tableAt + 4);
    blueMask = r.u32(tableAt + 8);
    if (compression == 6) alphaMask = r.u32(tableAt + 12);
    tableAt += need;
  } else if (fields) {
    redMask = r.u32(40);
    greenMask = r.u32(44);
    blueMask = r.u32(48);
    alphaMask = headerSize >= 56 ? r.u32(52) : 0;
  } else if (bits == 16) {
    redMask = 0x7C00;
    greenMask = 0x03E0;
    blueMask = 0x001F;
  } else {
    redMask = 0x00FF0000;
    greenMask = 0x0000FF00;
    blueMask = 0x000000FF;
  }

  std::uint64_t entries = coloursUsed;
  if (bits <= 8) {
    const std::uint64_t most = std::uint64_t{1} << bits;
    if (entries == 0) entries = most;
    if (entries > most) return std::nullopt;
  }
  const std::uint64_t rowSize = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
  const std::uint64_t pixelBytes = rowSize * static_cast<std::uint64_t>(rows);

  // Some writers repeat the masks after a long header.
  if (fields && headerSize >= 52 && r.has(tableAt, 12 + 4 * entries + pixelBytes) && r.u32(tableAt) == redMask &&
      r.u32(tableAt + 4) == greenMask && r.u32(tableAt + 8) == blueMask) {
    tableAt += 12;
  }
  const std::uint64_t pixelAt = tableAt + 4 * entries;
  if (!r.has(tableAt, 4 * entries) || !r.has(pixelAt, pixelBytes)) return std::nullopt;

  const Chan red(redMask), green(greenMask), blue(blueMask), alpha(alphaMask);
  DibPixels out;
  out.width = width;
  out.height = rows;
  out.rgba.assign(static_cast<std::size_t>(width * rows * 4), 0);
  bool anyAlpha = false;
  const std::uint32_t perByte = bits <= 8 ? 8 / bits : 1;
  const std::uint32_t indexMask = bits <= 8 ? (1u << bits) - 1 : 0;

  for (std::int64_t i = 0; i < rows; ++i) {
    const std::int64_t source = height < 0 ? i : rows - 1 - i;
    const std::uint64_t rowAt = pixelAt + static_cast<std::uint64_t>(source) * rowSize;
    std::uint8_t* o = out.rgba.data() + static_cast<std::size_t>(i * width * 4);
    for (std::int64_t k = 0; k < width; ++k, o += 4) {
      const auto uk = static_cast<std::uint64_t>(k);
      switch (bits) {
        case 24: {
          const std::uint64_t at = rowAt + 3 * uk;
          o[0] = r.u8(at + 2);
          o[1] = r.u8(at + 1);
          o[2] = r.u8(at);
          o[3] = 255;
          break;
        }
        case 32:
        case 16: {
          if (bits == 32 && !fields) {
            const std::uint64_t at = rowAt + 4 * uk;
            o[0] = r.u8(at + 2);
            o[1] = r.u8(at + 1);
            o[2] = r.u8(at);
            o[3] = 255;
            break;
          }
          const std::uint32_t px = bits == 32 ? r.u32(rowAt + 4 * uk) : r.u16(rowAt + 2 * uk);
          o[0] = red.of(px);
          o[1] = green.of(px);
          o[2] = blue.of(px);
          o[3] = alpha.of(px);
          if (o[3] != 0) anyAlpha = true;
          break;
        }
        default: {
          const std::uint8_t byte = r.u8(rowAt + uk / perByte);
          const std::uint32_t shift = (perByte - 1 - static_cast<std::uint32_t>(uk % perByte)) * bits;
          const std::uint32_t index = (static_cast<std::uint32_t>(byte) >> shift) & indexMask;
          if (index >= entries) {
            rt::secureZero(out.rgba);
            return std::nullopt;
          }
          const std::uint64_t at = tableAt + 4 * std::uint64_t{index};
          o[0] = r.u8(at + 2);
          o[1] = r.u8(at + 1);
          o[2] = r.u8(at);
          o[3] = 255;
          break;
        }
      }
    }
  }
  const bool maskedAlpha = bits == 16 || (bits == 32 && fields);
  if (maskedAlpha && (alphaMask == 0 || !anyAlpha)) {
    for (std::size_t p = 3; p < out.rgba.size(); p += 4) out.rgba[p] = 255;
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> pngOfRgba(const DibPixels& pixels) {
  if (pixels.width < 1 || pixels.height < 1 ||
      pixels.rgba.size() != static_cast<std::size_t>(pixels.width * pixels.height * 4)) {
    return std::nullopt;
  }
  GdkPixbuf* pb = gdk_pixbuf_new_from_data(pixels.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                           static_cast<int>(pixels.width), static_cast<int>(pixels.height),
                                           static_cast<int>(pixels.width * 4), nullptr, nullptr);
  if (!pb) return std::nullopt;
  auto out = savePng(pb);
  g_object_unref(pb);
  return out;
}

rt::Task<std::optional<std::vector<std::uint8_t>>> dibToPng(std::vector<std::uint8_t> bytes) {
  std::optional<std::vector<std::uint8_t>> out;
  try {
    auto converting = rt::onWorker([b = std::move(bytes)]() mutable {
      auto pixels = dibToRgba(b);
      rt::secureZero(b);
      if (!pixels) return std::optional<std::vector<std::uint8_t>>();
      auto png = pngOfRgba(*pixels);
      rt::secureZero(pixels->rgba);
      return png;
    });
    out = co_await converting;
  } catch (...) {
    out.reset();
  }
  co_return out;
}

}  // namespace velmo::desktop

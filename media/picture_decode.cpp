#include "media/picture_decode.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "meta/image_strip.h"

namespace velmo::media {

namespace {

struct LoaderRun {
  const SizeFit* fit = nullptr;
  PictureSize picture;
  bool sized = false;
};

void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* run = static_cast<LoaderRun*>(data);
  run->picture = {width, height};
  run->sized = true;
  if (width < 1 || height < 1) return;
  PictureSize want = run->fit ? (*run->fit)(run->picture) : PictureSize{1, 1};
  want.width = std::clamp(want.width, 1, width);
  want.height = std::clamp(want.height, 1, height);
  gdk_pixbuf_loader_set_size(loader, want.width, want.height);
}

// The loader of the picture's kind, told by its first bytes. Only the picture
// kinds a message can carry are decoded: bytes that sniff as anything else
// (vector drawings, icons, cursors) never reach a loader.
const char* loaderFor(const std::uint8_t* bytes, std::size_t n) {
  switch (meta::pictureKind(std::span<const std::uint8_t>(bytes, n))) {
    case meta::PictureKind::jpeg:
      return "jpeg";
    case meta::PictureKind::png:
      return "png";
    case meta::PictureKind::gif:
      return "gif";
    case meta::PictureKind::webp:
      return "webp";
    case meta::PictureKind::heif:
      return "heif/avif";
    case meta::PictureKind::other:
      break;
  }
  return nullptr;
}

// Whether a JPEG's main image ends: its end marker lies after the start of
// its first scan (the decoder fills a cut-off image with grey and calls it
// done). The segments before the scan are stepped over by their lengths, so
// an embedded thumbnail's markers are not taken for the image's.
bool jpegComplete(const std::uint8_t* b, std::size_t n) {
  std::size_t at = 2;
  while (at + 4 <= n) {
    if (b[at] != 0xFF) return false;
    const std::uint8_t marker = b[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xDA) break;  // the first scan
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      at += 2;
      continue;
    }
    const std::size_t length = (static_cast<std::size_t>(b[at + 2]) << 8) | b[at + 3];
    if (length < 2) return false;
    at += 2 + length;
  }
  if (at + 4 > n) return false;
  for (std::size_t k = n - 1; k > at + 1; --k) {
    if (b[k] == 0xD9 && b[k - 1] == 0xFF) return true;
  }
  return false;
}

// Feeds the bytes to a loader; the loader (or none when it refused them).
GdkPixbufLoader* loadInto(const std::uint8_t* bytes, std::size_t n, LoaderRun& run) {
  const char* type = n > 0 ? loaderFor(bytes, n) : nullptr;
  if (!type) return nullptr;
  if (std::strcmp(type, "jpeg") == 0 && !jpegComplete(bytes, n)) return nullptr;
  GError* made = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, &made);
  if (made) g_clear_error(&made);
  if (!loader) return nullptr;  // that kind's loader is not installed
  g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &run);
  GError* err = nullptr;
  bool ok = n > 0 && gdk_pixbuf_loader_write(loader, bytes, n, &err);
  if (err) g_clear_error(&err);
  // Closing is needed on every path; a close error after a good write still
  // leaves the frames decoded so far, which are not used.
  if (!gdk_pixbuf_loader_close(loader, &err)) ok = false;
  if (err) g_clear_error(&err);
  if (!ok) {
    g_object_unref(loader);
    return nullptr;
  }
  return loader;
}

}  // namespace

void DecodedPicture::wipe() {
  if (!rgba.empty()) std::memset(rgba.data(), 0, rgba.size());
  rgba.clear();
}

PictureSize fitLongest(PictureSize picture, int longest) {
  const int m = std::max(picture.width, picture.height);
  if (m < 1) return {1, 1};
  const int t = std::min(m, longest);
  auto side = [&](int s) {
    return std::max(1, static_cast<int>(std::lround(static_cast<double>(s) * t / m)));
  };
  return {side(picture.width), side(picture.height)};
}

std::optional<PictureSize> pictureSizeOf(const std::uint8_t* bytes, std::size_t n) {
  LoaderRun run;  // decodes at one pixel: only the header's size is wanted
  GdkPixbufLoader* loader = loadInto(bytes, n, run);
  if (loader) g_object_unref(loader);
  if (!loader || !run.sized || run.picture.width < 1 || run.picture.height < 1) return std::nullopt;
  return run.picture;
}

std::optional<DecodedPicture> decodePicture(const std::uint8_t* bytes, std::size_t n, const SizeFit& fit) {
  LoaderRun run;
  run.fit = &fit;
  GdkPixbufLoader* loader = loadInto(bytes, n, run);
  if (!loader) return std::nullopt;
  std::optional<DecodedPicture> out;
  GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader);  // the first frame of an animation
  if (pb && run.sized && gdk_pixbuf_get_colorspace(pb) == GDK_COLORSPACE_RGB &&
      gdk_pixbuf_get_bits_per_sample(pb) == 8) {
    const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    const int channels = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
    const bool alpha = gdk_pixbuf_get_has_alpha(pb);
    if (w > 0 && h > 0 && (channels == 3 || (channels == 4 && alpha))) {
      DecodedPicture d;
      d.width = w;
      d.height = h;
      d.picture = run.picture;
      d.rgba.resize(static_cast<std::size_t>(w) * h * 4);
      const guchar* px = gdk_pixbuf_read_pixels(pb);
      for (int y = 0; y < h; ++y) {
        const guchar* row = px + static_cast<std::ptrdiff_t>(y) * stride;
        std::uint8_t* to = d.rgba.data() + static_cast<std::size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x) {
          to[x * 4 + 0] = row[x * channels + 0];
          to[x * 4 + 1] = row[x * channels + 1];
          to[x * 4 + 2] = row[x * channels + 2];
          to[x * 4 + 3] = channels == 4 ? row[x * channels + 3] : 0xFF;
        }
      }
      out = std::move(d);
    }
  }
  if (pb) {
    // The decoded frame is picture content too: cleared before it is freed.
    guint len = 0;
    guchar* own = gdk_pixbuf_get_pixels_with_length(pb, &len);
    if (own && len) std::memset(own, 0, len);
  }
  g_object_unref(loader);  // also drops the decoded frames
  return out;
}

}  // namespace velmo::media

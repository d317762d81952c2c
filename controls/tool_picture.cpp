#include "controls/tool_picture.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "runtime/files.h"
#include "ui/pixbuf_surface.h"

namespace velmo::controls {

namespace {

constexpr int kPictureMaxSide = 4096;
constexpr std::int64_t kPictureMaxPixels = 40'000'000;

// Sets the decoded size before the loader builds its pixels.
struct PictureTarget {
  int width = 1;
  bool tooLarge = false;
};
void pictureSizePrepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* t = static_cast<PictureTarget*>(data);
  if (width <= 0 || height <= 0) return;
  if (std::int64_t(width) * height > kPictureMaxPixels) {
    t->tooLarge = true;
    gdk_pixbuf_loader_set_size(loader, 1, 1);
    return;
  }
  const int w = std::clamp(t->width, 1, kPictureMaxSide);
  const double h = std::ceil(double(height) * w / double(width));
  gdk_pixbuf_loader_set_size(loader, w, int(std::clamp(h, 1.0, double(kPictureMaxSide))));
}


}  // namespace

ToolPicture::~ToolPicture() {
  if (surface_) cairo_surface_destroy(surface_);
}
int ToolPicture::width() const { return surface_ ? cairo_image_surface_get_width(surface_) : 0; }
int ToolPicture::height() const { return surface_ ? cairo_image_surface_get_height(surface_) : 0; }

std::shared_ptr<ToolPicture> decodeToolPictureBytes(std::span<const std::uint8_t> bytes, int width) {
  if (bytes.empty()) return nullptr;
  PictureTarget target{width, false};
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  g_signal_connect(loader, "size-prepared", G_CALLBACK(pictureSizePrepared), &target);
  bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr);
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
  std::shared_ptr<ToolPicture> out;
  if (ok && !target.tooLarge) {
    if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader)) {
      if (cairo_surface_t* s = ui::surfaceOfPixbuf(pb)) out = std::make_shared<ToolPicture>(s);
    }
  }
  g_object_unref(loader);
  return out;
}

std::shared_ptr<ToolPicture> decodeToolPicture(const std::string& path, int width) {
  if (path.empty()) return nullptr;
  std::vector<std::uint8_t> bytes;
  try {
    auto f = rt::file(path);
    if (!f || !f->exists()) return nullptr;
    bytes = f->readAsBytes();
  } catch (...) {
    return nullptr;
  }
  return decodeToolPictureBytes(bytes, width);
}

}  // namespace velmo::controls

// The tool screens' thumbnails: any bytes handed to the picture decoder at
// any width. A picture that comes out is never wider than asked (nor than
// 4096) and never empty.
#include <cairo.h>

#include <cstdlib>
#include <span>
#include <string>

#include "controls/tool_picture.h"
#include "fuzz/fuzz_kit.h"

using namespace velmo::controls;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int width = 1 + (data[0] | data[1] << 8) % 4200;
  auto pic = decodeToolPictureBytes(std::span<const std::uint8_t>(data + 2, size - 2), width);
  if (!pic) return 0;
  if (pic->width() <= 0 || pic->height() <= 0 || pic->width() > std::min(width, 4096) || pic->height() > 4096)
    std::abort();
  return 0;
}

namespace {
cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}
std::string pngOf(int w, int h) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgba(cr, 0.9, 0.2, 0.1, 0.8);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::string out;
  cairo_surface_write_to_png_stream(s, appendTo, &out);
  cairo_surface_destroy(s);
  return out;
}
}  // namespace

void velmo::fuzz::writeSeeds(const std::string& dir) {
  const std::string png = pngOf(40, 20);
  writeSeed(dir, "png_114", std::string("\x72\x00", 2) + png);
  writeSeed(dir, "png_tall", std::string("\x2e\x00", 2) + pngOf(3, 90));
  writeSeed(dir, "png_cut", std::string("\x9c\x00", 2) + png.substr(0, png.size() / 2));
  writeSeed(dir, "not_a_picture", std::string("\x10\x00", 2) + "not a picture at all");
  writeSeed(dir, "gif_header", std::string("\x30\x00", 2) + "GIF89a\x01\x00\x01\x00\x80\x00\x00");
}

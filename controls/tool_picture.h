#pragma once
// The pictures of the tool screens' thumbnails: a file (or its bytes) decoded
// by the platform's image loader at a given width, the height kept in
// proportion, into premultiplied ARGB. Pictures with more than 40 million
// pixels are not decoded, and no side comes out larger than 4096. Blocking:
// call these on a worker.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace velmo::controls {

// A decoded picture, released with its last holder.
class ToolPicture {
 public:
  explicit ToolPicture(cairo_surface_t* s) : surface_(s) {}
  ~ToolPicture();
  ToolPicture(const ToolPicture&) = delete;
  ToolPicture& operator=(const ToolPicture&) = delete;
  cairo_surface_t* surface() const { return surface_; }
  int width() const;
  int height() const;

 private:
  cairo_surface_t* surface_;
};

// None when the bytes are not a picture the loader knows, or too large.
std::shared_ptr<ToolPicture> decodeToolPictureBytes(std::span<const std::uint8_t> bytes, int width);
// The file read through the file layer; none when it is missing or unreadable.
std::shared_ptr<ToolPicture> decodeToolPicture(const std::string& path, int width);

}  // namespace velmo::controls

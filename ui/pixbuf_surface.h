#pragma once
// A decoded picture of the platform's image loader as a cairo image surface.
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

namespace velmo::ui {

// The pixels of an 8-bit RGB or RGBA pixbuf as a new premultiplied ARGB32
// surface (the caller owns it); nullptr for any other layout or when the
// surface cannot be made.
cairo_surface_t* surfaceOfPixbuf(GdkPixbuf* pb);

}  // namespace velmo::ui

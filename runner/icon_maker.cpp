// Draws the program's icon (a speech bubble with a keyhole) into a PNG file.
#include <cairo.h>

#include <cmath>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velmo_icon_maker out.png\n");
    return 2;
  }
  const int s = 256;
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, s, s);
  cairo_t* cr = cairo_create(surf);
  // Rounded square with a violet gradient.
  const double r = 56;
  cairo_new_sub_path(cr);
  cairo_arc(cr, s - r, r, r, -M_PI / 2, 0);
  cairo_arc(cr, s - r, s - r, r, 0, M_PI / 2);
  cairo_arc(cr, r, s - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, s, s);
  cairo_pattern_add_color_stop_rgb(g, 0, 0.45, 0.33, 0.95);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.20, 0.12, 0.55);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  // Bubble.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_arc(cr, 128, 118, 72, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_move_to(cr, 80, 170);
  cairo_line_to(cr, 66, 210);
  cairo_line_to(cr, 118, 186);
  cairo_close_path(cr);
  cairo_fill(cr);
  // Keyhole.
  cairo_set_source_rgb(cr, 0.30, 0.20, 0.70);
  cairo_arc(cr, 128, 104, 20, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_move_to(cr, 118, 112);
  cairo_line_to(cr, 138, 112);
  cairo_line_to(cr, 146, 150);
  cairo_line_to(cr, 110, 150);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_destroy(cr);
  const cairo_status_t st = cairo_surface_write_to_png(surf, argv[1]);
  cairo_surface_destroy(surf);
  return st == CAIRO_STATUS_SUCCESS ? 0 : 1;
}

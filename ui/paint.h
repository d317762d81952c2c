#pragma once
// Drawing: paths (with SVG path text and path measuring), paints, gradients,
// box shadows and blurred glows, colour filters, and the canvas that painters
// draw on (a thin layer over cairo in logical pixels).
#include <cairo.h>

#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ui/geometry.h"

namespace velmo::ui {

// ---- Paths ------------------------------------------------------------------------------

enum class FillType { nonZero, evenOdd };

class Path {
 public:
  enum class Verb { move, line, cubic, close };
  struct Op {
    Verb verb;
    Offset p[3];
  };

  void moveTo(double x, double y);
  void lineTo(double x, double y);
  void cubicTo(double x1, double y1, double x2, double y2, double x3, double y3);
  void quadraticBezierTo(double x1, double y1, double x2, double y2);
  // An SVG elliptical arc from the current point to (x, y).
  void arcToPoint(double x, double y, double rx, double ry, double rotationDeg, bool largeArc, bool clockwise);
  void relativeMoveTo(double dx, double dy) { moveTo(current_.dx + dx, current_.dy + dy); }
  void relativeLineTo(double dx, double dy) { lineTo(current_.dx + dx, current_.dy + dy); }
  void close();

  void addRect(const Rect& r);
  void addRRect(const RRect& r);
  void addOval(const Rect& r);
  void addCircle(Offset c, double radius) { addOval(Rect::fromCenter(c, 2 * radius, 2 * radius)); }
  // An arc of the oval in `r` from `startRad` sweeping `sweepRad` (clockwise on screen).
  void addArc(const Rect& r, double startRad, double sweepRad, bool startNew = true);
  void addPolygon(const std::vector<Offset>& pts, bool closed);
  void addPath(const Path& other, Offset offset = {});
  // A superellipse with "continuous" corners of the given radius.
  void addRoundedSuperellipse(const Rect& r, double radius);

  FillType fillType = FillType::nonZero;
  bool empty() const { return ops_.empty(); }
  const std::vector<Op>& ops() const { return ops_; }
  Offset currentPoint() const { return current_; }
  // Bounds of all points (control points included: never too small).
  Rect bounds() const;
  Path transformed(const Matrix& m) const;
  Path shifted(Offset o) const { return transformed(Matrix::translation(o.dx, o.dy)); }
  void appendTo(cairo_t* cr) const;
  bool contains(Offset p) const;

 private:
  std::vector<Op> ops_;
  Offset current_, start_;
  bool open_ = false;
};

class PathFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The one reader of path texts: SVG path data with the commands M L H V C S A Z
// in both cases (lower case relative to the current point), numbers of an
// optional sign, digits and at most one point (no exponent), arc flags of one
// character "0" or "1", and only the space, the comma and the line feed as
// separators. Numbers after a complete command repeat it (after M or m as L or
// l); S reflects the control point of a C or S just before it. Anything else
// throws PathFormatError naming the whole text: "command expected in ",
// "unsupported command <letter> in ", "number expected at <position> in " or
// "flag expected in " (Q and T are unsupported; so is a number after Z).
Path parseSvgPath(std::string_view d);

// The length of each contour of a path and parts of it by length.
class PathMetrics {
 public:
  explicit PathMetrics(const Path& p);
  struct Contour {
    double length = 0;
    bool closed = false;
  };
  const std::vector<Contour>& contours() const { return contours_; }
  double totalLength() const;
  // The part of contour `i` between two lengths from its start.
  Path extract(std::size_t contour, double start, double end) const;
  // The first `length` units of the path, contour by contour in order.
  Path extractLeading(double length) const;
  // The point at a distance along a contour.
  Offset positionAt(std::size_t contour, double distance) const;

 private:
  struct Segment {
    bool cubic;
    Offset p0, p1, p2, p3;
    double length;
    std::vector<double> table;  // cumulative lengths at t = k / N
  };
  struct Data {
    std::vector<Segment> segments;
    bool closed = false;
    double length = 0;
  };
  std::vector<Contour> contours_;
  std::vector<Data> data_;
};

// ---- Paint ------------------------------------------------------------------------------

enum class PaintStyle { fill, stroke };
enum class StrokeCap { butt, round, square };
enum class StrokeJoin { miter, round, bevel };
enum class BlendMode { srcOver, src, srcIn, srcATop, dstIn, dstOut, clear, multiply, screen, plus, overlay, darken,
                       lighten };
cairo_operator_t cairoOperator(BlendMode m);

struct Gradient {
  enum class Kind { linear, radial };
  Kind kind = Kind::linear;
  // Linear: from begin to end. Radial: around center, radius as a fraction of
  // the box's shortest side.
  Alignment begin = Alignment::centerLeft, end = Alignment::centerRight;
  Alignment center = Alignment::center;
  double radius = 0.5;
  std::vector<Color> colors;
  std::vector<double> stops;  // evenly spaced when empty

  static Gradient linear(Alignment begin, Alignment end, std::vector<Color> colors, std::vector<double> stops = {}) {
    return Gradient{Kind::linear, begin, end, Alignment::center, 0.5, std::move(colors), std::move(stops)};
  }
  static Gradient radial(Alignment center, double radius, std::vector<Color> colors, std::vector<double> stops = {}) {
    return Gradient{Kind::radial, Alignment::centerLeft, Alignment::centerRight, center, radius, std::move(colors),
                    std::move(stops)};
  }
  bool operator==(const Gradient&) const = default;
  // A new cairo pattern for the box (caller destroys it).
  cairo_pattern_t* createPattern(const Rect& box, TextDirection dir = TextDirection::ltr) const;
};
Gradient lerp(const Gradient& a, const Gradient& b, double t);

struct Paint {
  Color color = Color(0xFF000000);
  PaintStyle style = PaintStyle::fill;
  double strokeWidth = 1;
  StrokeCap cap = StrokeCap::butt;
  StrokeJoin join = StrokeJoin::miter;
  double miterLimit = 4;
  std::optional<Gradient> shader;
  // A normal (Gaussian) blur of the drawn shape with this sigma.
  double blurSigma = 0;
  BlendMode blend = BlendMode::srcOver;
  bool antiAlias = true;

  static Paint fill(Color c) { return Paint{c}; }
  static Paint stroke(Color c, double width, StrokeCap cap = StrokeCap::butt, StrokeJoin join = StrokeJoin::miter) {
    Paint p{c, PaintStyle::stroke, width};
    p.cap = cap;
    p.join = join;
    return p;
  }
};

struct BoxShadow {
  Color color = Color(0xFF000000);
  Offset offset;
  double blurRadius = 0;
  double spreadRadius = 0;
  bool operator==(const BoxShadow&) const = default;
  // The Gaussian sigma of this blur radius.
  double sigma() const { return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0; }
  // How far the shadow reaches beyond its box (for paint bounds).
  double extent() const { return spreadRadius + 3 * sigma() + std::max(std::abs(offset.dx), std::abs(offset.dy)); }
};
BoxShadow lerp(const BoxShadow& a, const BoxShadow& b, double t);

// A colour filter on a whole subtree: a blend with one colour (source-in paints
// everything in that colour) or a 4×5 matrix on un-premultiplied RGBA in 0..255
// (the fifth column is an offset).
struct ColorFilter {
  enum class Kind { mode, matrix };
  Kind kind = Kind::mode;
  Color color;
  BlendMode mode = BlendMode::srcIn;
  std::array<double, 20> matrix{};
  static ColorFilter blend(Color c, BlendMode m) { return ColorFilter{Kind::mode, c, m, {}}; }
  static ColorFilter ofMatrix(const std::array<double, 20>& m) { return ColorFilter{Kind::matrix, {}, {}, m}; }
  // The usual luminance greyscale matrix.
  static ColorFilter greyscale();
  bool operator==(const ColorFilter&) const = default;
  Color apply(Color c) const;  // (matrix filters) one colour
};
// Applies a matrix filter to premultiplied ARGB32 pixels in place.
void applyColorMatrix(cairo_surface_t* image, const std::array<double, 20>& m);

// ---- Blur ------------------------------------------------------------------------------

// Blurs an A8 or ARGB32 image surface in place (three box blurs ≈ Gaussian).
void blurSurface(cairo_surface_t* image, double sigmaPx);
// The device scale of a cairo context's current target.
double deviceScaleOf(cairo_t* cr);

// Blurred-mask cache statistics (tests, benchmarks).
struct BlurCacheStats {
  std::size_t entries = 0;
  std::size_t bytes = 0;
  std::size_t hits = 0;
  std::size_t misses = 0;
};
BlurCacheStats blurCacheStats();
void clearBlurCache();

// ---- Canvas ------------------------------------------------------------------------------

class Paragraph;

class Canvas {
 public:
  explicit Canvas(cairo_t* cr) : cr_(cr) {}
  cairo_t* cr() const { return cr_; }

  void save() { cairo_save(cr_); }
  void restore() { cairo_restore(cr_); }
  void translate(double dx, double dy) { cairo_translate(cr_, dx, dy); }
  void scale(double sx, double sy) { cairo_scale(cr_, sx, sy); }
  void scale(double s) { scale(s, s); }
  void rotate(double radians) { cairo_rotate(cr_, radians); }
  void transform(const Matrix& m);
  void clipRect(const Rect& r);
  void clipRRect(const RRect& r);
  void clipPath(const Path& p);

  void drawRect(const Rect& r, const Paint& p);
  void drawRRect(const RRect& r, const Paint& p);
  void drawCircle(Offset c, double radius, const Paint& p);
  void drawOval(const Rect& r, const Paint& p);
  void drawLine(Offset a, Offset b, const Paint& p);
  void drawPath(const Path& path, const Paint& p);
  void drawArc(const Rect& r, double startRad, double sweepRad, bool useCenter, const Paint& p);
  // Fills the whole clip.
  void drawColor(Color c, BlendMode m = BlendMode::srcOver);
  void drawParagraph(Paragraph& para, Offset at);
  void drawShadow(const RRect& box, const BoxShadow& s);
  // Draws an image surface into a rectangle (scaled).
  void drawImage(cairo_surface_t* image, const Rect& dst, double opacity = 1.0);

 private:
  cairo_t* cr_;
};

// Shared helpers.
void appendRRect(cairo_t* cr, const RRect& r);
void setSourceColor(cairo_t* cr, Color c);
void applyPaint(cairo_t* cr, const Paint& p, const Rect& shaderBox);
// Draws the path with the paint (blurred when the paint asks for it).
void drawPathWithPaint(cairo_t* cr, const Path& path, const Paint& p);
// Draws a box shadow of a rounded rectangle (blur cached per size and radius).
void drawBoxShadow(cairo_t* cr, const RRect& box, const BoxShadow& s);

}  // namespace velmo::ui

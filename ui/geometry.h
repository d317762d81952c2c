#pragma once
// Plain geometry of the toolkit: offsets, sizes, rectangles, corner radii, edge
// insets, alignments, affine matrices and colours. All values are in logical
// pixels; the device scale is applied only when drawing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace velmo::ui {

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

enum class TextDirection { ltr, rtl };
enum class Axis { horizontal, vertical };

inline double lerpDouble(double a, double b, double t) { return a + (b - a) * t; }
inline double lerp(double a, double b, double t) { return lerpDouble(a, b, t); }
inline double clampDouble(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

struct Offset {
  double dx = 0, dy = 0;
  constexpr Offset() = default;
  constexpr Offset(double x, double y) : dx(x), dy(y) {}
  Offset operator+(Offset o) const { return {dx + o.dx, dy + o.dy}; }
  Offset operator-(Offset o) const { return {dx - o.dx, dy - o.dy}; }
  Offset operator-() const { return {-dx, -dy}; }
  Offset operator*(double s) const { return {dx * s, dy * s}; }
  Offset operator/(double s) const { return {dx / s, dy / s}; }
  Offset& operator+=(Offset o) {
    dx += o.dx;
    dy += o.dy;
    return *this;
  }
  bool operator==(const Offset&) const = default;
  double distance() const { return std::hypot(dx, dy); }
  bool isFinite() const { return std::isfinite(dx) && std::isfinite(dy); }
};
inline Offset lerp(Offset a, Offset b, double t) { return {lerpDouble(a.dx, b.dx, t), lerpDouble(a.dy, b.dy, t)}; }

struct Size {
  double width = 0, height = 0;
  constexpr Size() = default;
  constexpr Size(double w, double h) : width(w), height(h) {}
  static constexpr Size square(double s) { return {s, s}; }
  bool operator==(const Size&) const = default;
  Size operator*(double s) const { return {width * s, height * s}; }
  bool isEmpty() const { return width <= 0 || height <= 0; }
  bool isFinite() const { return std::isfinite(width) && std::isfinite(height); }
  bool contains(Offset p) const { return p.dx >= 0 && p.dx < width && p.dy >= 0 && p.dy < height; }
  double shortestSide() const { return std::min(std::abs(width), std::abs(height)); }
  double longestSide() const { return std::max(std::abs(width), std::abs(height)); }
  Offset center(Offset origin = {}) const { return {origin.dx + width / 2, origin.dy + height / 2}; }
};
inline Size lerp(Size a, Size b, double t) {
  return {lerpDouble(a.width, b.width, t), lerpDouble(a.height, b.height, t)};
}

struct Rect {
  double left = 0, top = 0, right = 0, bottom = 0;
  static constexpr Rect fromLTRB(double l, double t, double r, double b) { return Rect{l, t, r, b}; }
  static constexpr Rect fromLTWH(double l, double t, double w, double h) { return Rect{l, t, l + w, t + h}; }
  static Rect fromOriginSize(Offset o, Size s) { return fromLTWH(o.dx, o.dy, s.width, s.height); }
  static Rect fromCenter(Offset c, double w, double h) { return fromLTWH(c.dx - w / 2, c.dy - h / 2, w, h); }
  static Rect fromPoints(Offset a, Offset b) {
    return {std::min(a.dx, b.dx), std::min(a.dy, b.dy), std::max(a.dx, b.dx), std::max(a.dy, b.dy)};
  }
  bool operator==(const Rect&) const = default;
  double width() const { return right - left; }
  double height() const { return bottom - top; }
  Size size() const { return {width(), height()}; }
  Offset topLeft() const { return {left, top}; }
  Offset topRight() const { return {right, top}; }
  Offset bottomLeft() const { return {left, bottom}; }
  Offset bottomRight() const { return {right, bottom}; }
  Offset center() const { return {(left + right) / 2, (top + bottom) / 2}; }
  bool isEmpty() const { return !(right > left && bottom > top); }
  bool isFinite() const {
    return std::isfinite(left) && std::isfinite(top) && std::isfinite(right) && std::isfinite(bottom);
  }
  Rect shift(Offset o) const { return {left + o.dx, top + o.dy, right + o.dx, bottom + o.dy}; }
  Rect inflate(double d) const { return {left - d, top - d, right + d, bottom + d}; }
  Rect deflate(double d) const { return inflate(-d); }
  Rect intersect(const Rect& o) const {
    return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
  }
  // The smallest rectangle holding both; an empty side is ignored.
  Rect expandToInclude(const Rect& o) const {
    if (o.isEmpty()) return *this;
    if (isEmpty()) return o;
    return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
  }
  bool overlaps(const Rect& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
  bool contains(Offset p) const { return p.dx >= left && p.dx < right && p.dy >= top && p.dy < bottom; }
  bool containsRect(const Rect& o) const {
    return o.left >= left && o.top >= top && o.right <= right && o.bottom <= bottom;
  }
  // Rounded outwards to whole numbers (damage areas).
  Rect roundOut() const { return {std::floor(left), std::floor(top), std::ceil(right), std::ceil(bottom)}; }
};
inline Rect lerp(const Rect& a, const Rect& b, double t) {
  return {lerpDouble(a.left, b.left, t), lerpDouble(a.top, b.top, t), lerpDouble(a.right, b.right, t),
          lerpDouble(a.bottom, b.bottom, t)};
}

struct Radius {
  double x = 0, y = 0;
  static constexpr Radius circular(double r) { return {r, r}; }
  static constexpr Radius elliptical(double x, double y) { return {x, y}; }
  bool operator==(const Radius&) const = default;
  bool isZero() const { return x <= 0 || y <= 0; }
};
inline Radius lerp(Radius a, Radius b, double t) { return {lerpDouble(a.x, b.x, t), lerpDouble(a.y, b.y, t)}; }

// Per-corner radii. The start/end forms resolve against the text direction.
struct BorderRadius {
  Radius topLeft, topRight, bottomRight, bottomLeft;
  static constexpr BorderRadius all(Radius r) { return {r, r, r, r}; }
  static constexpr BorderRadius circular(double r) { return all(Radius::circular(r)); }
  static constexpr BorderRadius only(Radius tl, Radius tr, Radius br, Radius bl) { return {tl, tr, br, bl}; }
  static constexpr BorderRadius vertical(Radius top, Radius bottom) { return {top, top, bottom, bottom}; }
  static constexpr BorderRadius horizontal(Radius left, Radius right) { return {left, right, right, left}; }
  bool operator==(const BorderRadius&) const = default;
  bool isZero() const { return topLeft.isZero() && topRight.isZero() && bottomRight.isZero() && bottomLeft.isZero(); }
  // Mirrored left to right (for right-to-left text).
  BorderRadius mirrored() const { return {topRight, topLeft, bottomLeft, bottomRight}; }
};
inline BorderRadius lerp(const BorderRadius& a, const BorderRadius& b, double t) {
  return {lerp(a.topLeft, b.topLeft, t), lerp(a.topRight, b.topRight, t), lerp(a.bottomRight, b.bottomRight, t),
          lerp(a.bottomLeft, b.bottomLeft, t)};
}

// A rectangle with per-corner radii; radii are scaled down when they do not fit.
struct RRect {
  Rect rect;
  BorderRadius radii;
  static RRect fromRect(const Rect& r, const BorderRadius& br = {}) { return RRect{r, br}.clamped(); }
  RRect clamped() const;
  RRect inflate(double d) const;
  RRect shift(Offset o) const { return {rect.shift(o), radii}; }
  bool operator==(const RRect&) const = default;
};

// Edge insets. start/end are added to left/right by resolve() according to the
// text direction, so one value can hold physical and directional sides.
struct EdgeInsets {
  double left = 0, top = 0, right = 0, bottom = 0, start = 0, end = 0;
  static constexpr EdgeInsets all(double v) { return {v, v, v, v}; }
  static constexpr EdgeInsets symmetric(double horizontal, double vertical) {
    return {horizontal, vertical, horizontal, vertical};
  }
  static constexpr EdgeInsets fromLTRB(double l, double t, double r, double b) { return {l, t, r, b}; }
  static constexpr EdgeInsets directional(double s, double t, double e, double b) { return {0, t, 0, b, s, e}; }
  bool operator==(const EdgeInsets&) const = default;
  EdgeInsets resolve(TextDirection d) const {
    const bool rtl = d == TextDirection::rtl;
    return {left + (rtl ? end : start), top, right + (rtl ? start : end), bottom};
  }
  double horizontal() const { return left + right + start + end; }
  double vertical() const { return top + bottom; }
  EdgeInsets operator+(const EdgeInsets& o) const {
    return {left + o.left, top + o.top, right + o.right, bottom + o.bottom, start + o.start, end + o.end};
  }
  // Physical forms only (call resolve first).
  Rect deflateRect(const Rect& r) const { return {r.left + left, r.top + top, r.right - right, r.bottom - bottom}; }
  Rect inflateRect(const Rect& r) const { return {r.left - left, r.top - top, r.right + right, r.bottom + bottom}; }
  Size deflateSize(Size s) const {
    return {std::max(0.0, s.width - left - right), std::max(0.0, s.height - top - bottom)};
  }
};
inline EdgeInsets lerp(const EdgeInsets& a, const EdgeInsets& b, double t) {
  return {lerpDouble(a.left, b.left, t),   lerpDouble(a.top, b.top, t),     lerpDouble(a.right, b.right, t),
          lerpDouble(a.bottom, b.bottom, t), lerpDouble(a.start, b.start, t), lerpDouble(a.end, b.end, t)};
}

// A point in a box, from (-1, -1) (top left) to (1, 1) (bottom right). A
// directional alignment counts x from the reading start.
struct Alignment {
  double x = 0, y = 0;
  bool directional = false;
  bool operator==(const Alignment&) const = default;

  static const Alignment topLeft, topCenter, topRight, centerLeft, center, centerRight, bottomLeft, bottomCenter,
      bottomRight, topStart, topEnd, centerStart, centerEnd, bottomStart, bottomEnd;

  Alignment resolve(TextDirection d) const {
    if (!directional) return *this;
    return {d == TextDirection::rtl ? -x : x, y, false};
  }
  // The point of a box of size s (physical alignments only).
  Offset alongSize(Size s) const { return {(x + 1) / 2 * s.width, (y + 1) / 2 * s.height}; }
  // Where a child of size `child` sits inside `parent` (physical alignments only).
  Offset inscribe(Size child, Size parent) const {
    return {(x + 1) / 2 * (parent.width - child.width), (y + 1) / 2 * (parent.height - child.height)};
  }
};
inline constexpr Alignment Alignment::topLeft{-1, -1};
inline constexpr Alignment Alignment::topCenter{0, -1};
inline constexpr Alignment Alignment::topRight{1, -1};
inline constexpr Alignment Alignment::centerLeft{-1, 0};
inline constexpr Alignment Alignment::center{0, 0};
inline constexpr Alignment Alignment::centerRight{1, 0};
inline constexpr Alignment Alignment::bottomLeft{-1, 1};
inline constexpr Alignment Alignment::bottomCenter{0, 1};
inline constexpr Alignment Alignment::bottomRight{1, 1};
inline constexpr Alignment Alignment::topStart{-1, -1, true};
inline constexpr Alignment Alignment::topEnd{1, -1, true};
inline constexpr Alignment Alignment::centerStart{-1, 0, true};
inline constexpr Alignment Alignment::centerEnd{1, 0, true};
inline constexpr Alignment Alignment::bottomStart{-1, 1, true};
inline constexpr Alignment Alignment::bottomEnd{1, 1, true};
inline Alignment lerp(const Alignment& a, const Alignment& b, double t) {
  return {lerpDouble(a.x, b.x, t), lerpDouble(a.y, b.y, t), a.directional && b.directional};
}

// A 2-D affine transform: x' = xx·x + xy·y + x0, y' = yx·x + yy·y + y0.
struct Matrix {
  double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
  static constexpr Matrix identity() { return {}; }
  static constexpr Matrix translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static constexpr Matrix scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static Matrix rotation(double radians) {
    const double c = std::cos(radians), s = std::sin(radians);
    return {c, s, -s, c, 0, 0};
  }
  // Scale (and optional rotation) about a point.
  static Matrix about(Offset anchor, const Matrix& m) {
    return translation(anchor.dx, anchor.dy) * m * translation(-anchor.dx, -anchor.dy);
  }
  bool operator==(const Matrix&) const = default;
  // (a * b) applies b first, then a.
  Matrix operator*(const Matrix& b) const {
    return {xx * b.xx + xy * b.yx,         yx * b.xx + yy * b.yx,         xx * b.xy + xy * b.yy,
            yx * b.xy + yy * b.yy,         xx * b.x0 + xy * b.y0 + x0,    yx * b.x0 + yy * b.y0 + y0};
  }
  Matrix translated(double x, double y) const { return *this * translation(x, y); }
  Matrix translated(Offset o) const { return translated(o.dx, o.dy); }
  double determinant() const { return xx * yy - xy * yx; }
  bool isInvertible() const { return std::abs(determinant()) > 1e-12; }
  std::optional<Matrix> inverted() const {
    const double d = determinant();
    if (std::abs(d) <= 1e-12) return std::nullopt;
    Matrix r{yy / d, -yx / d, -xy / d, xx / d, 0, 0};
    r.x0 = -(r.xx * x0 + r.xy * y0);
    r.y0 = -(r.yx * x0 + r.yy * y0);
    return r;
  }
  bool isIdentity() const { return *this == Matrix{}; }
  bool isTranslationOnly() const { return xx == 1 && yy == 1 && xy == 0 && yx == 0; }
  Offset apply(Offset p) const { return {xx * p.dx + xy * p.dy + x0, yx * p.dx + yy * p.dy + y0}; }
  // The bounds of a transformed rectangle.
  Rect apply(const Rect& r) const {
    if (r.isEmpty()) return {};
    const Offset a = apply(r.topLeft()), b = apply(r.topRight()), c = apply(r.bottomLeft()), d = apply(r.bottomRight());
    return {std::min({a.dx, b.dx, c.dx, d.dx}), std::min({a.dy, b.dy, c.dy, d.dy}), std::max({a.dx, b.dx, c.dx, d.dx}),
            std::max({a.dy, b.dy, c.dy, d.dy})};
  }
};

// A 32-bit ARGB colour (not premultiplied).
struct Color {
  std::uint32_t argb = 0;
  constexpr Color() = default;
  constexpr Color(std::uint32_t v) : argb(v) {}  // NOLINT: colours are written as 0xAARRGGBB
  static constexpr Color fromARGB(int a, int r, int g, int b) {
    return Color((std::uint32_t(a & 0xff) << 24) | (std::uint32_t(r & 0xff) << 16) | (std::uint32_t(g & 0xff) << 8) |
                 std::uint32_t(b & 0xff));
  }
  static Color fromRGBO(int r, int g, int b, double opacity) {
    return fromARGB(int(std::lround(clampDouble(opacity, 0, 1) * 255)), r, g, b);
  }
  static constexpr Color transparent() { return Color(0); }
  constexpr int alpha() const { return int((argb >> 24) & 0xff); }
  constexpr int red() const { return int((argb >> 16) & 0xff); }
  constexpr int green() const { return int((argb >> 8) & 0xff); }
  constexpr int blue() const { return int(argb & 0xff); }
  double opacity() const { return alpha() / 255.0; }
  double r() const { return red() / 255.0; }
  double g() const { return green() / 255.0; }
  double b() const { return blue() / 255.0; }
  constexpr Color withAlpha(int a) const { return fromARGB(a, red(), green(), blue()); }
  Color withOpacity(double o) const { return withAlpha(int(std::lround(clampDouble(o, 0, 1) * 255))); }
  bool isTransparent() const { return alpha() == 0; }
  bool operator==(const Color&) const = default;
  std::string hex() const;  // "#AARRGGBB"
};
// Channel by channel, including alpha.
Color lerp(Color a, Color b, double t);
inline Color lerpColor(Color a, Color b, double t) { return lerp(a, b, t); }
// `over` drawn over `under` (source over).
Color alphaBlend(Color over, Color under);

// A small seeded generator for painters whose random positions must stay the
// same from frame to frame (xorshift64*).
class SeededRandom {
 public:
  explicit SeededRandom(std::uint64_t seed) : s_(seed ? seed : 0x9E3779B97F4A7C15ull) {}
  std::uint64_t nextBits() {
    s_ ^= s_ >> 12;
    s_ ^= s_ << 25;
    s_ ^= s_ >> 27;
    return s_ * 0x2545F4914F6CDD1Dull;
  }
  double nextDouble() { return double(nextBits() >> 11) / double(1ull << 53); }  // [0, 1)
  int nextInt(int maxExclusive) { return maxExclusive <= 0 ? 0 : int(nextBits() % std::uint64_t(maxExclusive)); }

 private:
  std::uint64_t s_;
};

}  // namespace velmo::ui

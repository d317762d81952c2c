#include "ui/paint.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <list>
#include <string>
#include <unordered_map>

namespace velmo::ui {

namespace {
constexpr double kKappa = 0.5522847498307936;  // cubic approximation of a quarter circle
constexpr double kPi = 3.14159265358979323846;
}  // namespace

// ---- Path ------------------------------------------------------------------------------

void Path::moveTo(double x, double y) {
  ops_.push_back({Verb::move, {{x, y}, {}, {}}});
  current_ = start_ = {x, y};
  open_ = true;
}

void Path::lineTo(double x, double y) {
  if (!open_) moveTo(current_.dx, current_.dy);
  ops_.push_back({Verb::line, {{x, y}, {}, {}}});
  current_ = {x, y};
}

void Path::cubicTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  if (!open_) moveTo(current_.dx, current_.dy);
  ops_.push_back({Verb::cubic, {{x1, y1}, {x2, y2}, {x3, y3}}});
  current_ = {x3, y3};
}

void Path::quadraticBezierTo(double x1, double y1, double x2, double y2) {
  const Offset p0 = current_;
  cubicTo(p0.dx + 2.0 / 3.0 * (x1 - p0.dx), p0.dy + 2.0 / 3.0 * (y1 - p0.dy), x2 + 2.0 / 3.0 * (x1 - x2),
          y2 + 2.0 / 3.0 * (y1 - y2), x2, y2);
}

void Path::close() {
  if (!open_) return;
  ops_.push_back({Verb::close, {}});
  current_ = start_;
  open_ = false;
}

namespace {
// Cubic segments of an elliptical arc (centre c, radii, rotation phi) from angle a1 sweeping d.
void arcSegments(Path& path, Offset c, double rx, double ry, double phi, double a1, double d) {
  const int n = std::max(1, int(std::ceil(std::abs(d) / (kPi / 2) - 1e-9)));
  const double step = d / n;
  const double cp = std::cos(phi), sp = std::sin(phi);
  auto map = [&](double ux, double uy) {
    const double x = ux * rx, y = uy * ry;
    return Offset{c.dx + cp * x - sp * y, c.dy + sp * x + cp * y};
  };
  for (int i = 0; i < n; ++i) {
    const double s = a1 + step * i, e = s + step;
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    const Offset p1 = map(std::cos(s) - k * std::sin(s), std::sin(s) + k * std::cos(s));
    const Offset p2 = map(std::cos(e) + k * std::sin(e), std::sin(e) - k * std::cos(e));
    const Offset p3 = map(std::cos(e), std::sin(e));
    path.cubicTo(p1.dx, p1.dy, p2.dx, p2.dy, p3.dx, p3.dy);
  }
}
double angleBetween(double ux, double uy, double vx, double vy) {
  return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
}
}  // namespace

void Path::arcToPoint(double x, double y, double rx, double ry, double rotationDeg, bool largeArc, bool clockwise) {
  const Offset p1 = current_;
  if (p1.dx == x && p1.dy == y) return;
  rx = std::abs(rx);
  ry = std::abs(ry);
  if (rx == 0 || ry == 0) {
    lineTo(x, y);
    return;
  }
  const double phi = rotationDeg * kPi / 180.0;
  const double cp = std::cos(phi), sp = std::sin(phi);
  const double dx2 = (p1.dx - x) / 2, dy2 = (p1.dy - y) / 2;
  const double x1p = cp * dx2 + sp * dy2, y1p = -sp * dx2 + cp * dy2;
  const double lambda = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
  const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
  double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
  if (largeArc == clockwise) coef = -coef;
  const double cxp = coef * rx * y1p / ry, cyp = -coef * ry * x1p / rx;
  const Offset c{cp * cxp - sp * cyp + (p1.dx + x) / 2, sp * cxp + cp * cyp + (p1.dy + y) / 2};
  const double ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry;
  const double vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
  const double a1 = angleBetween(1, 0, ux, uy);
  double d = angleBetween(ux, uy, vx, vy);
  if (!clockwise && d > 0) d -= 2 * kPi;
  if (clockwise && d < 0) d += 2 * kPi;
  arcSegments(*this, c, rx, ry, phi, a1, d);
  current_ = {x, y};  // exact end point
  if (!ops_.empty() && ops_.back().verb == Verb::cubic) ops_.back().p[2] = current_;
}

void Path::addRect(const Rect& r) {
  moveTo(r.left, r.top);
  lineTo(r.right, r.top);
  lineTo(r.right, r.bottom);
  lineTo(r.left, r.bottom);
  close();
}

void Path::addRRect(const RRect& in) {
  const RRect rr = in.clamped();
  const Rect& r = rr.rect;
  const auto& br = rr.radii;
  moveTo(r.left + br.topLeft.x, r.top);
  lineTo(r.right - br.topRight.x, r.top);
  if (!br.topRight.isZero()) {
    cubicTo(r.right - br.topRight.x * (1 - kKappa), r.top, r.right, r.top + br.topRight.y * (1 - kKappa), r.right,
            r.top + br.topRight.y);
  }
  lineTo(r.right, r.bottom - br.bottomRight.y);
  if (!br.bottomRight.isZero()) {
    cubicTo(r.right, r.bottom - br.bottomRight.y * (1 - kKappa), r.right - br.bottomRight.x * (1 - kKappa), r.bottom,
            r.right - br.bottomRight.x, r.bottom);
  }
  lineTo(r.left + br.bottomLeft.x, r.bottom);
  if (!br.bottomLeft.isZero()) {
    cubicTo(r.left + br.bottomLeft.x * (1 - kKappa), r.bottom, r.left, r.bottom - br.bottomLeft.y * (1 - kKappa), r.left,
            r.bottom - br.bottomLeft.y);
  }
  lineTo(r.left, r.top + br.topLeft.y);
  if (!br.topLeft.isZero()) {
    cubicTo(r.left, r.top + br.topLeft.y * (1 - kKappa), r.left + br.topLeft.x * (1 - kKappa), r.top,
            r.left + br.topLeft.x, r.top);
  }
  close();
}

void Path::addOval(const Rect& r) {
  const double cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  const double rx = r.width() / 2, ry = r.height() / 2;
  moveTo(r.right, cy);
  cubicTo(r.right, cy + ry * kKappa, cx + rx * kKappa, r.bottom, cx, r.bottom);
  cubicTo(cx - rx * kKappa, r.bottom, r.left, cy + ry * kKappa, r.left, cy);
  cubicTo(r.left, cy - ry * kKappa, cx - rx * kKappa, r.top, cx, r.top);
  cubicTo(cx + rx * kKappa, r.top, r.right, cy - ry * kKappa, r.right, cy);
  close();
}

void Path::addArc(const Rect& r, double startRad, double sweepRad, bool startNew) {
  const Offset c = r.center();
  const double rx = r.width() / 2, ry = r.height() / 2;
  const Offset p0{c.dx + rx * std::cos(startRad), c.dy + ry * std::sin(startRad)};
  if (startNew || !open_) {
    moveTo(p0.dx, p0.dy);
  } else {
    lineTo(p0.dx, p0.dy);
  }
  if (sweepRad == 0) return;
  arcSegments(*this, c, rx, ry, 0, startRad, sweepRad);
}

void Path::addPolygon(const std::vector<Offset>& pts, bool closed) {
  if (pts.empty()) return;
  moveTo(pts[0].dx, pts[0].dy);
  for (std::size_t i = 1; i < pts.size(); ++i) lineTo(pts[i].dx, pts[i].dy);
  if (closed) close();
}

void Path::addPath(const Path& other, Offset o) {
  for (const auto& op : other.ops_) {
    switch (op.verb) {
      case Verb::move:
        moveTo(op.p[0].dx + o.dx, op.p[0].dy + o.dy);
        break;
      case Verb::line:
        lineTo(op.p[0].dx + o.dx, op.p[0].dy + o.dy);
        break;
      case Verb::cubic:
        cubicTo(op.p[0].dx + o.dx, op.p[0].dy + o.dy, op.p[1].dx + o.dx, op.p[1].dy + o.dy, op.p[2].dx + o.dx,
                op.p[2].dy + o.dy);
        break;
      case Verb::close:
        close();
        break;
    }
  }
}

void Path::addRoundedSuperellipse(const Rect& r, double radius) {
  // Each corner follows a superellipse quadrant (exponent 5) over 1.6 radii of
  // each side, which joins the straight sides without a visible kink.
  const double e = std::max(0.0, std::min({radius * 1.6, r.width() / 2, r.height() / 2}));
  if (e <= 0) {
    addRect(r);
    return;
  }
  constexpr int kSteps = 16;
  constexpr double kExp = 2.0 / 5.0;
  auto corner = [&](double cx, double cy, double sx, double sy, bool fromHorizontal) {
    // Corner centre (cx, cy) is e inside the corner; sx/sy point towards the corner.
    for (int i = 0; i <= kSteps; ++i) {
      const double th = (fromHorizontal ? i : kSteps - i) * (kPi / 2) / kSteps;
      const double px = std::pow(std::cos(th), kExp), py = std::pow(std::sin(th), kExp);
      // From the vertical side (th = 0) to the horizontal side (th = 90°).
      lineTo(cx + sx * e * px, cy + sy * e * py);
    }
  };
  moveTo(r.left + e, r.top);
  lineTo(r.right - e, r.top);
  corner(r.right - e, r.top + e, 1, -1, false);
  lineTo(r.right, r.bottom - e);
  corner(r.right - e, r.bottom - e, 1, 1, true);
  lineTo(r.left + e, r.bottom);
  corner(r.left + e, r.bottom - e, -1, 1, false);
  lineTo(r.left, r.top + e);
  corner(r.left + e, r.top + e, -1, -1, true);
  close();
}

Rect Path::bounds() const {
  bool any = false;
  double l = 0, t = 0, rr = 0, b = 0;
  auto add = [&](Offset p) {
    if (!any) {
      l = rr = p.dx;
      t = b = p.dy;
      any = true;
    } else {
      l = std::min(l, p.dx);
      rr = std::max(rr, p.dx);
      t = std::min(t, p.dy);
      b = std::max(b, p.dy);
    }
  };
  for (const auto& op : ops_) {
    if (op.verb == Verb::close) continue;
    add(op.p[0]);
    if (op.verb == Verb::cubic) {
      add(op.p[1]);
      add(op.p[2]);
    }
  }
  return any ? Rect{l, t, rr, b} : Rect{};
}

Path Path::transformed(const Matrix& m) const {
  Path out;
  out.fillType = fillType;
  for (auto op : ops_) {
    if (op.verb != Verb::close) {
      op.p[0] = m.apply(op.p[0]);
      if (op.verb == Verb::cubic) {
        op.p[1] = m.apply(op.p[1]);
        op.p[2] = m.apply(op.p[2]);
      }
    }
    out.ops_.push_back(op);
  }
  out.current_ = m.apply(current_);
  out.start_ = m.apply(start_);
  out.open_ = open_;
  return out;
}

void Path::appendTo(cairo_t* cr) const {
  for (const auto& op : ops_) {
    switch (op.verb) {
      case Verb::move:
        cairo_move_to(cr, op.p[0].dx, op.p[0].dy);
        break;
      case Verb::line:
        cairo_line_to(cr, op.p[0].dx, op.p[0].dy);
        break;
      case Verb::cubic:
        cairo_curve_to(cr, op.p[0].dx, op.p[0].dy, op.p[1].dx, op.p[1].dy, op.p[2].dx, op.p[2].dy);
        break;
      case Verb::close:
        cairo_close_path(cr);
        break;
    }
  }
}

bool Path::contains(Offset p) const {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(s);
  cairo_set_fill_rule(cr, fillType == FillType::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  appendTo(cr);
  const bool in = cairo_in_fill(cr, p.dx, p.dy);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return in;
}

// ---- SVG path text ------------------------------------------------------------------------

namespace {

// The reader of path texts: a cursor into the whole text, which every refusal names.
class SvgReader {
 public:
  explicit SvgReader(std::string_view s) : s_(s) {}

  // Only the space, the comma and the line feed separate.
  void skipSeparators() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == ',' || s_[i_] == '\n')) ++i_;
  }
  // After separators: whether the text is used up.
  bool atEnd() {
    skipSeparators();
    return i_ >= s_.size();
  }
  // An ASCII letter at the cursor (taken), or none.
  char takeLetter() {
    skipSeparators();
    if (i_ < s_.size()) {
      const char c = s_[i_];
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
        ++i_;
        return c;
      }
    }
    return 0;
  }
  // An optional sign, then the longest run of digits with at most one point.
  double number() {
    skipSeparators();
    const std::size_t start = i_;
    if (i_ < s_.size() && (s_[i_] == '-' || s_[i_] == '+')) ++i_;
    bool point = false;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c >= '0' && c <= '9') {
        ++i_;
      } else if (c == '.' && !point) {
        point = true;
        ++i_;
      } else {
        break;
      }
    }
    if (i_ == start) fail("number expected at " + std::to_string(i_) + " in ");
    // A bare sign or point is no number: the conversion refuses it.
    std::string_view digits = s_.substr(start, i_ - start);
    const bool negative = digits.front() == '-';
    if (digits.front() == '-' || digits.front() == '+') digits.remove_prefix(1);
    double v = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, std::chars_format::fixed);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
      fail("invalid number \"" + std::string(s_.substr(start, i_ - start)) + "\" at " + std::to_string(start) +
           " in ");
    }
    return negative ? -v : v;
  }
  // Exactly one character, "0" or "1", after separators.
  bool flag() {
    skipSeparators();
    if (i_ < s_.size() && (s_[i_] == '0' || s_[i_] == '1')) return s_[i_++] == '1';
    fail("flag expected in ");
  }
  // The refusal: the message and then the whole text.
  [[noreturn]] void fail(const std::string& what) const { throw PathFormatError(what + std::string(s_)); }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

Path parseSvgPath(std::string_view d) {
  Path p;
  SvgReader r(d);
  char cmd = 0;          // the current command, none at the start
  Offset cur, start;     // the current point and the start of the subpath
  std::optional<Offset> control;  // the second control point of the last C or S
  while (!r.atEnd()) {
    if (const char letter = r.takeLetter()) {
      cmd = letter;
    } else if (!cmd) {
      r.fail("command expected in ");
    } else if (cmd == 'Z' || cmd == 'z') {
      // A close reads nothing: a number after it would repeat it for ever.
      r.fail("command expected in ");
    }
    const bool rel = cmd >= 'a' && cmd <= 'z';
    const Offset base = rel ? cur : Offset{};
    std::optional<Offset> nextControl;
    switch (rel ? char(cmd - 'a' + 'A') : cmd) {
      case 'M': {
        const double x = r.number(), y = r.number();
        cur = start = {base.dx + x, base.dy + y};
        p.moveTo(cur.dx, cur.dy);
        cmd = rel ? 'l' : 'L';  // further pairs are lines
        break;
      }
      case 'L': {
        const double x = r.number(), y = r.number();
        cur = {base.dx + x, base.dy + y};
        p.lineTo(cur.dx, cur.dy);
        break;
      }
      case 'H': {
        cur.dx = base.dx + r.number();
        p.lineTo(cur.dx, cur.dy);
        break;
      }
      case 'V': {
        cur.dy = base.dy + r.number();
        p.lineTo(cur.dx, cur.dy);
        break;
      }
      case 'C': {
        const double x1 = r.number(), y1 = r.number(), x2 = r.number(), y2 = r.number(), x = r.number(), y = r.number();
        p.cubicTo(base.dx + x1, base.dy + y1, base.dx + x2, base.dy + y2, base.dx + x, base.dy + y);
        nextControl = Offset{base.dx + x2, base.dy + y2};
        cur = {base.dx + x, base.dy + y};
        break;
      }
      case 'S': {
        const double x2 = r.number(), y2 = r.number(), x = r.number(), y = r.number();
        const Offset c1 = control ? cur * 2 - *control : cur;
        p.cubicTo(c1.dx, c1.dy, base.dx + x2, base.dy + y2, base.dx + x, base.dy + y);
        nextControl = Offset{base.dx + x2, base.dy + y2};
        cur = {base.dx + x, base.dy + y};
        break;
      }
      case 'A': {
        const double rx = r.number(), ry = r.number(), rot = r.number();
        const bool large = r.flag(), sweep = r.flag();
        const double x = r.number(), y = r.number();
        p.arcToPoint(base.dx + x, base.dy + y, rx, ry, rot, large, sweep);
        cur = {base.dx + x, base.dy + y};
        break;
      }
      case 'Z':
        p.close();
        cur = start;
        break;
      default:
        r.fail(std::string("unsupported command ") + cmd + " in ");
    }
    control = nextControl;
  }
  return p;
}

// ---- Path metrics --------------------------------------------------------------------------

namespace {
constexpr int kTable = 32;
Offset cubicAt(Offset p0, Offset p1, Offset p2, Offset p3, double t) {
  const double u = 1 - t;
  return p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t);
}
// The part t0..t1 of a cubic.
void cubicPart(Offset p0, Offset p1, Offset p2, Offset p3, double t0, double t1, Offset out[4]) {
  auto split = [](Offset a, Offset b, Offset c, Offset d, double t, Offset left[4], Offset right[4]) {
    const Offset ab = lerp(a, b, t), bc = lerp(b, c, t), cd = lerp(c, d, t);
    const Offset abc = lerp(ab, bc, t), bcd = lerp(bc, cd, t), m = lerp(abc, bcd, t);
    left[0] = a, left[1] = ab, left[2] = abc, left[3] = m;
    right[0] = m, right[1] = bcd, right[2] = cd, right[3] = d;
  };
  Offset l[4], r[4];
  split(p0, p1, p2, p3, t1, l, r);
  if (t1 <= 0) {
    for (int i = 0; i < 4; ++i) out[i] = p0;
    return;
  }
  Offset l2[4], r2[4];
  split(l[0], l[1], l[2], l[3], t0 / t1, l2, r2);
  for (int i = 0; i < 4; ++i) out[i] = r2[i];
}
}  // namespace

PathMetrics::PathMetrics(const Path& p) {
  Offset cur, start;
  bool inContour = false;
  auto finish = [&](bool closed) {
    if (!inContour) return;
    data_.back().closed = closed;
    contours_.push_back({data_.back().length, closed});
    inContour = false;
  };
  for (const auto& op : p.ops()) {
    switch (op.verb) {
      case Path::Verb::move:
        finish(false);
        data_.push_back({});
        inContour = true;
        cur = start = op.p[0];
        break;
      case Path::Verb::line: {
        Segment s{false, cur, {}, {}, op.p[0], (op.p[0] - cur).distance(), {}};
        data_.back().length += s.length;
        data_.back().segments.push_back(std::move(s));
        cur = op.p[0];
        break;
      }
      case Path::Verb::cubic: {
        Segment s{true, cur, op.p[0], op.p[1], op.p[2], 0, {}};
        s.table.resize(kTable + 1);
        Offset prev = cur;
        s.table[0] = 0;
        // Sub-sample each table step for an accurate length.
        for (int k = 1; k <= kTable; ++k) {
          double acc = s.table[k - 1];
          for (int j = 1; j <= 4; ++j) {
            const Offset q = cubicAt(cur, op.p[0], op.p[1], op.p[2], (k - 1 + j / 4.0) / kTable);
            acc += (q - prev).distance();
            prev = q;
          }
          s.table[k] = acc;
        }
        s.length = s.table[kTable];
        data_.back().length += s.length;
        data_.back().segments.push_back(std::move(s));
        cur = op.p[2];
        break;
      }
      case Path::Verb::close:
        if (inContour && (cur - start).distance() > 0) {
          Segment s{false, cur, {}, {}, start, (start - cur).distance(), {}};
          data_.back().length += s.length;
          data_.back().segments.push_back(std::move(s));
        }
        cur = start;
        finish(true);
        break;
    }
  }
  finish(false);
}

double PathMetrics::totalLength() const {
  double t = 0;
  for (const auto& c : contours_) t += c.length;
  return t;
}

namespace {
double tAtLength(const std::vector<double>& table, double len) {
  if (len <= 0) return 0;
  if (len >= table.back()) return 1;
  auto it = std::lower_bound(table.begin(), table.end(), len);
  const std::size_t k = std::size_t(it - table.begin());
  if (k == 0) return 0;
  const double a = table[k - 1], b = table[k];
  const double f = b > a ? (len - a) / (b - a) : 0;
  return (double(k - 1) + f) / double(table.size() - 1);
}
}  // namespace

Path PathMetrics::extract(std::size_t contour, double start, double end) const {
  Path out;
  if (contour >= data_.size()) return out;
  const auto& d = data_[contour];
  start = std::max(0.0, start);
  end = std::min(end, d.length);
  if (end <= start) return out;
  double pos = 0;
  bool begun = false;
  for (const auto& s : d.segments) {
    const double segStart = pos, segEnd = pos + s.length;
    pos = segEnd;
    if (segEnd <= start || s.length <= 0) continue;
    if (segStart >= end) break;
    const double a = std::max(0.0, start - segStart), b = std::min(s.length, end - segStart);
    if (!s.cubic) {
      const Offset pa = lerp(s.p0, s.p3, a / s.length), pb = lerp(s.p0, s.p3, b / s.length);
      if (!begun) {
        out.moveTo(pa.dx, pa.dy);
        begun = true;
      }
      out.lineTo(pb.dx, pb.dy);
    } else {
      const double t0 = tAtLength(s.table, a), t1 = tAtLength(s.table, b);
      Offset q[4];
      cubicPart(s.p0, s.p1, s.p2, s.p3, t0, t1, q);
      if (!begun) {
        out.moveTo(q[0].dx, q[0].dy);
        begun = true;
      }
      out.cubicTo(q[1].dx, q[1].dy, q[2].dx, q[2].dy, q[3].dx, q[3].dy);
    }
  }
  if (d.closed && start <= 0 && end >= d.length) out.close();
  return out;
}

Path PathMetrics::extractLeading(double length) const {
  Path out;
  double budget = length;
  for (std::size_t i = 0; i < data_.size() && budget > 0; ++i) {
    const double take = std::min(budget, data_[i].length);
    out.addPath(extract(i, 0, take));
    budget -= take;
  }
  return out;
}

Offset PathMetrics::positionAt(std::size_t contour, double distance) const {
  if (contour >= data_.size()) return {};
  const auto& d = data_[contour];
  double pos = 0;
  for (const auto& s : d.segments) {
    if (distance <= pos + s.length || &s == &d.segments.back()) {
      const double a = clampDouble(distance - pos, 0, s.length);
      if (!s.cubic) return s.length > 0 ? lerp(s.p0, s.p3, a / s.length) : s.p0;
      return cubicAt(s.p0, s.p1, s.p2, s.p3, tAtLength(s.table, a));
    }
    pos += s.length;
  }
  return {};
}

// ---- Paint, gradients, filters -------------------------------------------------------------

cairo_operator_t cairoOperator(BlendMode m) {
  switch (m) {
    case BlendMode::srcOver:
      return CAIRO_OPERATOR_OVER;
    case BlendMode::src:
      return CAIRO_OPERATOR_SOURCE;
    case BlendMode::srcIn:
      return CAIRO_OPERATOR_IN;
    case BlendMode::srcATop:
      return CAIRO_OPERATOR_ATOP;
    case BlendMode::dstIn:
      return CAIRO_OPERATOR_DEST_IN;
    case BlendMode::dstOut:
      return CAIRO_OPERATOR_DEST_OUT;
    case BlendMode::clear:
      return CAIRO_OPERATOR_CLEAR;
    case BlendMode::multiply:
      return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::screen:
      return CAIRO_OPERATOR_SCREEN;
    case BlendMode::plus:
      return CAIRO_OPERATOR_ADD;
    case BlendMode::overlay:
      return CAIRO_OPERATOR_OVERLAY;
    case BlendMode::darken:
      return CAIRO_OPERATOR_DARKEN;
    case BlendMode::lighten:
      return CAIRO_OPERATOR_LIGHTEN;
  }
  return CAIRO_OPERATOR_OVER;
}

void setSourceColor(cairo_t* cr, Color c) { cairo_set_source_rgba(cr, c.r(), c.g(), c.b(), c.opacity()); }

cairo_pattern_t* Gradient::createPattern(const Rect& box, TextDirection dir) const {
  cairo_pattern_t* pat = nullptr;
  if (kind == Kind::linear) {
    const Offset a = box.topLeft() + begin.resolve(dir).alongSize(box.size());
    const Offset b = box.topLeft() + end.resolve(dir).alongSize(box.size());
    pat = cairo_pattern_create_linear(a.dx, a.dy, b.dx, b.dy);
  } else {
    const Offset c = box.topLeft() + center.resolve(dir).alongSize(box.size());
    const double r = std::max(1e-6, radius * box.size().shortestSide());
    pat = cairo_pattern_create_radial(c.dx, c.dy, 0, c.dx, c.dy, r);
  }
  const std::size_t n = colors.size();
  for (std::size_t i = 0; i < n; ++i) {
    const double at = i < stops.size() ? stops[i] : (n > 1 ? double(i) / double(n - 1) : 0);
    const Color& c = colors[i];
    cairo_pattern_add_color_stop_rgba(pat, clampDouble(at, 0, 1), c.r(), c.g(), c.b(), c.opacity());
  }
  cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
  return pat;
}

Gradient lerp(const Gradient& a, const Gradient& b, double t) {
  if (a.kind != b.kind || a.colors.size() != b.colors.size()) return t < 0.5 ? a : b;
  Gradient g = a;
  for (std::size_t i = 0; i < g.colors.size(); ++i) g.colors[i] = lerp(a.colors[i], b.colors[i], t);
  if (a.stops.size() == b.stops.size()) {
    for (std::size_t i = 0; i < g.stops.size(); ++i) g.stops[i] = lerpDouble(a.stops[i], b.stops[i], t);
  }
  g.begin = lerp(a.begin, b.begin, t);
  g.end = lerp(a.end, b.end, t);
  g.center = lerp(a.center, b.center, t);
  g.radius = lerpDouble(a.radius, b.radius, t);
  return g;
}

BoxShadow lerp(const BoxShadow& a, const BoxShadow& b, double t) {
  return {lerp(a.color, b.color, t), lerp(a.offset, b.offset, t), lerpDouble(a.blurRadius, b.blurRadius, t),
          lerpDouble(a.spreadRadius, b.spreadRadius, t)};
}

ColorFilter ColorFilter::greyscale() {
  return ofMatrix({0.2126, 0.7152, 0.0722, 0, 0,  //
                   0.2126, 0.7152, 0.0722, 0, 0,  //
                   0.2126, 0.7152, 0.0722, 0, 0,  //
                   0, 0, 0, 1, 0});
}

Color ColorFilter::apply(Color c) const {
  if (kind != Kind::matrix) return c;
  const double in[4] = {double(c.red()), double(c.green()), double(c.blue()), double(c.alpha())};
  int out[4];
  for (int row = 0; row < 4; ++row) {
    const double* m = &matrix[std::size_t(row) * 5];
    const double v = m[0] * in[0] + m[1] * in[1] + m[2] * in[2] + m[3] * in[3] + m[4];
    out[row] = int(std::lround(clampDouble(v, 0, 255)));
  }
  return Color::fromARGB(out[3], out[0], out[1], out[2]);
}

void applyColorMatrix(cairo_surface_t* image, const std::array<double, 20>& m) {
  cairo_surface_flush(image);
  const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  const int stride = cairo_image_surface_get_stride(image);
  unsigned char* data = cairo_image_surface_get_data(image);
  if (!data || cairo_image_surface_get_format(image) != CAIRO_FORMAT_ARGB32) return;
  ColorFilter f = ColorFilter::ofMatrix(m);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t px = row[x];
      const int a = int(px >> 24);
      int r = int((px >> 16) & 0xff), g = int((px >> 8) & 0xff), b = int(px & 0xff);
      if (a > 0 && a < 255) {
        r = std::min(255, r * 255 / a);
        g = std::min(255, g * 255 / a);
        b = std::min(255, b * 255 / a);
      }
      const Color o = f.apply(Color::fromARGB(a, r, g, b));
      const int oa = o.alpha();
      auto pm = [oa](int c) { return (c * oa + 127) / 255; };
      row[x] = (std::uint32_t(oa) << 24) | (std::uint32_t(pm(o.red())) << 16) | (std::uint32_t(pm(o.green())) << 8) |
               std::uint32_t(pm(o.blue()));
    }
  }
  cairo_surface_mark_dirty(image);
}

// ---- Blur ---------------------------------------------------------------------------------------

namespace {

void boxSizes(double sigma, int n, int* sizes) {
  const double wIdeal = std::sqrt(12 * sigma * sigma / n + 1);
  int wl = int(std::floor(wIdeal));
  if (wl % 2 == 0) wl--;
  const int wu = wl + 2;
  const double mIdeal = (12 * sigma * sigma - n * wl * wl - 4 * n * wl - 3 * n) / (-4.0 * wl - 4);
  const int m = int(std::lround(mIdeal));
  for (int i = 0; i < n; ++i) sizes[i] = i < m ? wl : wu;
}

// One box blur pass along rows (channels interleaved, `ch` bytes a pixel).
void boxPass(unsigned char* src, unsigned char* dst, int w, int h, int stride, int ch, int r, bool horizontal) {
  const int len = horizontal ? w : h, lines = horizontal ? h : w;
  const double inv = 1.0 / (2 * r + 1);
  for (int line = 0; line < lines; ++line) {
    for (int c = 0; c < ch; ++c) {
      auto at = [&](int i) -> unsigned char& {
        return horizontal ? src[std::ptrdiff_t(line) * stride + std::ptrdiff_t(i) * ch + c]
                          : src[std::ptrdiff_t(i) * stride + std::ptrdiff_t(line) * ch + c];
      };
      auto out = [&](int i) -> unsigned char& {
        return horizontal ? dst[std::ptrdiff_t(line) * stride + std::ptrdiff_t(i) * ch + c]
                          : dst[std::ptrdiff_t(i) * stride + std::ptrdiff_t(line) * ch + c];
      };
      int sum = 0;
      for (int i = -r; i <= r; ++i) sum += (i >= 0 && i < len) ? at(i) : 0;
      for (int i = 0; i < len; ++i) {
        out(i) = static_cast<unsigned char>(std::min(255.0, sum * inv + 0.5));
        const int add = i + r + 1, sub = i - r;
        if (add < len) sum += at(add);
        if (sub >= 0) sum -= at(sub);
      }
    }
  }
}

}  // namespace

void blurSurface(cairo_surface_t* image, double sigmaPx) {
  if (sigmaPx < 0.3) return;
  cairo_surface_flush(image);
  const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  const int stride = cairo_image_surface_get_stride(image);
  const auto fmt = cairo_image_surface_get_format(image);
  const int ch = fmt == CAIRO_FORMAT_A8 ? 1 : 4;
  unsigned char* data = cairo_image_surface_get_data(image);
  if (!data || w <= 0 || h <= 0) return;
  std::vector<unsigned char> tmp(std::size_t(stride) * std::size_t(h));
  int sizes[3];
  boxSizes(sigmaPx, 3, sizes);
  for (int pass = 0; pass < 3; ++pass) {
    const int r = (sizes[pass] - 1) / 2;
    if (r <= 0) continue;
    boxPass(data, tmp.data(), w, h, stride, ch, r, true);
    boxPass(tmp.data(), data, w, h, stride, ch, r, false);
  }
  cairo_surface_mark_dirty(image);
}

double deviceScaleOf(cairo_t* cr) {
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(cairo_get_group_target(cr), &sx, &sy);
  return sx > 0 ? sx : 1;
}

namespace {

struct BlurCache {
  struct Entry {
    cairo_surface_t* mask;
    std::size_t bytes;
  };
  std::list<std::string> order;  // most recent first
  std::unordered_map<std::string, std::pair<Entry, std::list<std::string>::iterator>> map;
  std::size_t bytes = 0, hits = 0, misses = 0;
  static constexpr std::size_t kBudget = 32u << 20;

  cairo_surface_t* get(const std::string& key) {
    auto it = map.find(key);
    if (it == map.end()) {
      misses++;
      return nullptr;
    }
    hits++;
    order.splice(order.begin(), order, it->second.second);
    return it->second.first.mask;
  }
  void put(const std::string& key, cairo_surface_t* mask) {
    const std::size_t b = std::size_t(cairo_image_surface_get_stride(mask)) * cairo_image_surface_get_height(mask);
    if (b > kBudget / 2) return;
    while (bytes + b > kBudget && !order.empty()) {
      auto& victim = map[order.back()];
      cairo_surface_destroy(victim.first.mask);
      bytes -= victim.first.bytes;
      map.erase(order.back());
      order.pop_back();
    }
    order.push_front(key);
    map[key] = {{cairo_surface_reference(mask), b}, order.begin()};
    bytes += b;
  }
  void clear() {
    for (auto& [k, v] : map) cairo_surface_destroy(v.first.mask);
    map.clear();
    order.clear();
    bytes = 0;
  }
};
BlurCache& blurCache() {
  static auto* c = new BlurCache();
  return *c;
}

// A key for a path in pixel space relative to its mask origin.
std::string maskKey(const Path& pixelPath, const Paint& p, double sigmaPx) {
  std::string k;
  k.reserve(pixelPath.ops().size() * 24 + 32);
  char buf[64];
  auto num = [&](double v) {
    std::snprintf(buf, sizeof buf, "%.2f,", v);
    k += buf;
  };
  k += p.style == PaintStyle::fill ? 'F' : 'S';
  num(p.strokeWidth);
  k += char('0' + int(p.cap));
  k += char('0' + int(p.join));
  k += pixelPath.fillType == FillType::evenOdd ? 'E' : 'N';
  num(sigmaPx);
  for (const auto& op : pixelPath.ops()) {
    k += char('a' + int(op.verb));
    const int n = op.verb == Path::Verb::cubic ? 3 : (op.verb == Path::Verb::close ? 0 : 1);
    for (int i = 0; i < n; ++i) {
      num(op.p[i].dx);
      num(op.p[i].dy);
    }
  }
  return k;
}

void setStroke(cairo_t* cr, const Paint& p, double widthScale = 1.0) {
  cairo_set_line_width(cr, p.strokeWidth * widthScale);
  cairo_set_line_cap(cr, p.cap == StrokeCap::round    ? CAIRO_LINE_CAP_ROUND
                         : p.cap == StrokeCap::square ? CAIRO_LINE_CAP_SQUARE
                                                      : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, p.join == StrokeJoin::round   ? CAIRO_LINE_JOIN_ROUND
                          : p.join == StrokeJoin::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                        : CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, p.miterLimit);
}

}  // namespace

BlurCacheStats blurCacheStats() {
  auto& c = blurCache();
  return {c.map.size(), c.bytes, c.hits, c.misses};
}

void clearBlurCache() { blurCache().clear(); }

void applyPaint(cairo_t* cr, const Paint& p, const Rect& shaderBox) {
  if (p.shader) {
    cairo_pattern_t* pat = p.shader->createPattern(shaderBox);
    cairo_set_source(cr, pat);
    cairo_pattern_destroy(pat);
  } else {
    setSourceColor(cr, p.color);
  }
  cairo_set_operator(cr, cairoOperator(p.blend));
  cairo_set_antialias(cr, p.antiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  if (p.style == PaintStyle::stroke) setStroke(cr, p);
}

void drawPathWithPaint(cairo_t* cr, const Path& path, const Paint& p) {
  if (path.empty()) return;
  if (p.blurSigma <= 0) {
    cairo_save(cr);
    applyPaint(cr, p, path.bounds());
    if (path.fillType == FillType::evenOdd) cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_new_path(cr);
    path.appendTo(cr);
    if (p.style == PaintStyle::fill) {
      cairo_fill(cr);
    } else {
      cairo_stroke(cr);
    }
    cairo_restore(cr);
    return;
  }
  // Blurred: draw the shape into an alpha mask in device pixels, blur, then paint through it.
  cairo_matrix_t cm;
  cairo_get_matrix(cr, &cm);
  const Matrix ctm{cm.xx, cm.yx, cm.xy, cm.yy, cm.x0, cm.y0};
  const double s = deviceScaleOf(cr);
  const Matrix toPx = Matrix::scaling(s, s) * ctm;
  const double linear = std::sqrt(std::abs(toPx.determinant()));
  const double sigmaPx = p.blurSigma * linear;
  Rect userBounds = path.bounds();
  if (p.style == PaintStyle::stroke) userBounds = userBounds.inflate(p.strokeWidth);
  Rect px = toPx.apply(userBounds).inflate(3 * sigmaPx + 2);
  px = Rect{std::floor(px.left), std::floor(px.top), std::ceil(px.right), std::ceil(px.bottom)};
  const int w = int(px.width()), h = int(px.height());
  if (w <= 0 || h <= 0 || w > 8192 || h > 8192) return;
  const Matrix local = Matrix::translation(-px.left, -px.top) * toPx;
  Path pixelPath = path.transformed(local);
  Paint keyPaint = p;
  keyPaint.strokeWidth = p.strokeWidth * linear;
  const std::string key = maskKey(pixelPath, keyPaint, sigmaPx);
  auto& cache = blurCache();
  cairo_surface_t* mask = cache.get(key);
  bool own = false;
  if (!mask) {
    mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* mcr = cairo_create(mask);
    cairo_set_source_rgba(mcr, 0, 0, 0, 1);
    if (pixelPath.fillType == FillType::evenOdd) cairo_set_fill_rule(mcr, CAIRO_FILL_RULE_EVEN_ODD);
    pixelPath.appendTo(mcr);
    if (p.style == PaintStyle::fill) {
      cairo_fill(mcr);
    } else {
      setStroke(mcr, p, linear);
      cairo_stroke(mcr);
    }
    cairo_destroy(mcr);
    blurSurface(mask, sigmaPx);
    cairo_surface_set_device_scale(mask, s, s);
    cache.put(key, mask);
    own = true;
  }
  cairo_save(cr);
  applyPaint(cr, p, path.bounds());
  cairo_identity_matrix(cr);
  cairo_mask_surface(cr, mask, px.left / s, px.top / s);
  cairo_restore(cr);
  if (own) cairo_surface_destroy(mask);
}

void appendRRect(cairo_t* cr, const RRect& r) {
  Path p;
  p.addRRect(r);
  p.appendTo(cr);
}

void drawBoxShadow(cairo_t* cr, const RRect& box, const BoxShadow& s) {
  if (s.color.isTransparent()) return;
  RRect shape = box.shift(s.offset);
  if (s.spreadRadius != 0) shape = shape.inflate(s.spreadRadius);
  Path path;
  path.addRRect(shape);
  Paint p = Paint::fill(s.color);
  p.blurSigma = s.sigma();
  drawPathWithPaint(cr, path, p);
}

// ---- Canvas ----------------------------------------------------------------------------------

void Canvas::transform(const Matrix& m) {
  cairo_matrix_t cm{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
  cairo_transform(cr_, &cm);
}

void Canvas::clipRect(const Rect& r) {
  cairo_new_path(cr_);
  cairo_rectangle(cr_, r.left, r.top, r.width(), r.height());
  cairo_clip(cr_);
}

void Canvas::clipRRect(const RRect& r) {
  cairo_new_path(cr_);
  appendRRect(cr_, r);
  cairo_clip(cr_);
}

void Canvas::clipPath(const Path& p) {
  cairo_new_path(cr_);
  cairo_set_fill_rule(cr_, p.fillType == FillType::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  p.appendTo(cr_);
  cairo_clip(cr_);
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
}

void Canvas::drawRect(const Rect& r, const Paint& p) {
  Path path;
  path.addRect(r);
  drawPathWithPaint(cr_, path, p);
}

void Canvas::drawRRect(const RRect& r, const Paint& p) {
  Path path;
  path.addRRect(r);
  drawPathWithPaint(cr_, path, p);
}

void Canvas::drawCircle(Offset c, double radius, const Paint& p) {
  Path path;
  path.addCircle(c, radius);
  drawPathWithPaint(cr_, path, p);
}

void Canvas::drawOval(const Rect& r, const Paint& p) {
  Path path;
  path.addOval(r);
  drawPathWithPaint(cr_, path, p);
}

void Canvas::drawLine(Offset a, Offset b, const Paint& p) {
  Path path;
  path.moveTo(a.dx, a.dy);
  path.lineTo(b.dx, b.dy);
  Paint sp = p;
  sp.style = PaintStyle::stroke;
  drawPathWithPaint(cr_, path, sp);
}

void Canvas::drawPath(const Path& path, const Paint& p) { drawPathWithPaint(cr_, path, p); }

void Canvas::drawArc(const Rect& r, double startRad, double sweepRad, bool useCenter, const Paint& p) {
  Path path;
  if (useCenter) {
    path.moveTo(r.center().dx, r.center().dy);
    path.addArc(r, startRad, sweepRad, false);
    path.close();
  } else {
    path.addArc(r, startRad, sweepRad);
  }
  drawPathWithPaint(cr_, path, p);
}

void Canvas::drawColor(Color c, BlendMode m) {
  cairo_save(cr_);
  setSourceColor(cr_, c);
  cairo_set_operator(cr_, cairoOperator(m));
  cairo_paint(cr_);
  cairo_restore(cr_);
}

void Canvas::drawShadow(const RRect& box, const BoxShadow& s) { drawBoxShadow(cr_, box, s); }

void Canvas::drawImage(cairo_surface_t* image, const Rect& dst, double opacity) {
  if (!image || dst.isEmpty()) return;
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(image, &sx, &sy);
  const double iw = cairo_image_surface_get_width(image) / sx, ih = cairo_image_surface_get_height(image) / sy;
  if (iw <= 0 || ih <= 0) return;
  cairo_save(cr_);
  cairo_rectangle(cr_, dst.left, dst.top, dst.width(), dst.height());
  cairo_clip(cr_);
  cairo_translate(cr_, dst.left, dst.top);
  cairo_scale(cr_, dst.width() / iw, dst.height() / ih);
  cairo_set_source_surface(cr_, image, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
  cairo_paint_with_alpha(cr_, opacity);
  cairo_restore(cr_);
}

}  // namespace velmo::ui

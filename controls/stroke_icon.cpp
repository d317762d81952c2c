#include "controls/stroke_icon.h"

#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <unordered_map>

#include "controls/theme.h"

namespace velmo::controls {

namespace stroke_icon_impl {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using PathCache = std::unordered_map<std::string, ui::Path, TextHash, std::equal_to<>>;

// Filled on first use of each text and never trimmed: the icons' texts are
// constants of the program.
PathCache& cache() {
  static PathCache c;
  return c;
}

// A number in its shortest form that reads back as the same value, whole
// values with ".0" (5 is "5.0", -2.5 is "-2.5"); never in exponent form, which
// the path reader does not take.
void appendNumber(std::string& out, double v) {
  std::array<char, 400> buf;
  const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
  if (ec != std::errc()) {
    out += "nan";  // not a number: the reader refuses the text
    return;
  }
  const std::string_view s(buf.data(), std::size_t(end - buf.data()));
  out += s;
  if (std::isfinite(v) && s.find('.') == std::string_view::npos) out += ".0";
}

}  // namespace stroke_icon_impl

StrokePaths strokePaths(std::initializer_list<std::string_view> texts) {
  auto list = std::make_shared<std::vector<std::string>>();
  list->reserve(texts.size());
  for (std::string_view t : texts) list->emplace_back(t);
  return list;
}

StrokePaths strokePaths(std::vector<std::string> texts) {
  return std::make_shared<const std::vector<std::string>>(std::move(texts));
}

const ui::Path& StrokePainter::pathOf(std::string_view text) {
  auto& c = stroke_icon_impl::cache();
  if (auto it = c.find(text); it != c.end()) return it->second;
  ui::Path p = ui::parseSvgPath(text);  // a refusal leaves the cache as it was
  return c.emplace(std::string(text), std::move(p)).first->second;
}

bool StrokePainter::isCached(std::string_view text) {
  return stroke_icon_impl::cache().contains(text);
}

void StrokePainter::paint(ui::Canvas& canvas, ui::Size size) {
  if (!paths || paths->empty()) return;
  canvas.save();
  const double s = size.width / WremMetrics::iconGrid;
  canvas.scale(s, s);
  const ui::Paint pen = ui::Paint::stroke(color, width, ui::StrokeCap::round, ui::StrokeJoin::round);
  try {
    for (const std::string& text : *paths) canvas.drawPath(pathOf(text), pen);
  } catch (...) {
    canvas.restore();
    throw;
  }
  canvas.restore();
}

bool StrokePainter::shouldRepaint(const ui::CustomPainter& old) const {
  const auto& o = static_cast<const StrokePainter&>(old);
  return color != o.color || !(width == o.width) || paths != o.paths;
}

ui::El StrokeIcon::build(ui::BuildContext& ctx) const {
  ui::El icon = ui::sizedBox(
      props.size, props.size,
      ui::make<ui::CustomPaint>({std::make_shared<StrokePainter>(props.paths, props.colour, props.stroke), nullptr,
                                 {props.size, props.size}, nullptr}));
  if (props.mirror && ui::directionOf(ctx) == ui::TextDirection::rtl) {
    return ui::Transform::flipHorizontally(std::move(icon));
  }
  return icon;
}

std::string svgRect(double x, double y, double w, double h, double r) {
  using stroke_icon_impl::appendNumber;
  std::string d;
  auto n = [&d](double v) { appendNumber(d, v); };
  if (r > 0) {
    // One corner: "a" r " " r " 0 0 1 " dx " " dy.
    auto corner = [&](double dx, double dy) {
      d += 'a';
      n(r);
      d += ' ';
      n(r);
      d += " 0 0 1 ";
      n(dx);
      d += ' ';
      n(dy);
    };
    d += 'M';
    n(x + r);
    d += ' ';
    n(y);
    d += 'h';
    n(w - 2 * r);
    corner(r, r);
    d += 'v';
    n(h - 2 * r);
    corner(-r, r);
    d += 'h';
    n(-(w - 2 * r));
    corner(-r, -r);
    d += 'v';
    n(-(h - 2 * r));
    corner(r, -r);
    d += 'z';
  } else {
    d += 'M';
    n(x);
    d += ' ';
    n(y);
    d += 'h';
    n(w);
    d += 'v';
    n(h);
    d += 'h';
    n(-w);
    d += 'z';
  }
  return d;
}

std::string svgCircle(double x, double y, double r) {
  using stroke_icon_impl::appendNumber;
  std::string d;
  auto n = [&d](double v) { appendNumber(d, v); };
  d += 'M';
  n(x - r);
  d += ' ';
  n(y);
  d += 'a';
  n(r);
  d += ' ';
  n(r);
  d += " 0 1 0 ";
  n(2 * r);
  d += " 0a";
  n(r);
  d += ' ';
  n(r);
  d += " 0 1 0 ";
  n(-2 * r);
  d += " 0z";
  return d;
}

}  // namespace velmo::controls

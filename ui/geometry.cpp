#include "ui/geometry.h"

#include <cstdio>

namespace velmo::ui {

RRect RRect::clamped() const {
  // Scale all radii by one factor so that no two neighbouring radii overlap.
  const double w = std::max(0.0, rect.width()), h = std::max(0.0, rect.height());
  auto pos = [](Radius r) { return Radius{std::max(0.0, r.x), std::max(0.0, r.y)}; };
  BorderRadius br{pos(radii.topLeft), pos(radii.topRight), pos(radii.bottomRight), pos(radii.bottomLeft)};
  double scale = 1.0;
  auto fit = [&](double sum, double limit) {
    if (sum > limit && sum > 0) scale = std::min(scale, limit / sum);
  };
  fit(br.topLeft.x + br.topRight.x, w);
  fit(br.bottomLeft.x + br.bottomRight.x, w);
  fit(br.topLeft.y + br.bottomLeft.y, h);
  fit(br.topRight.y + br.bottomRight.y, h);
  if (scale < 1.0) {
    auto s = [scale](Radius r) { return Radius{r.x * scale, r.y * scale}; };
    br = {s(br.topLeft), s(br.topRight), s(br.bottomRight), s(br.bottomLeft)};
  }
  return {rect, br};
}

RRect RRect::inflate(double d) const {
  auto grow = [d](Radius r) {
    if (r.isZero() && d > 0) return r;
    return Radius{std::max(0.0, r.x + d), std::max(0.0, r.y + d)};
  };
  return RRect{rect.inflate(d), {grow(radii.topLeft), grow(radii.topRight), grow(radii.bottomRight), grow(radii.bottomLeft)}}
      .clamped();
}

std::string Color::hex() const {
  char buf[12];
  std::snprintf(buf, sizeof buf, "#%08X", unsigned(argb));
  return buf;
}

Color lerp(Color a, Color b, double t) {
  auto ch = [t](int x, int y) { return int(std::lround(clampDouble(lerpDouble(x, y, t), 0, 255))); };
  return Color::fromARGB(ch(a.alpha(), b.alpha()), ch(a.red(), b.red()), ch(a.green(), b.green()),
                         ch(a.blue(), b.blue()));
}

Color alphaBlend(Color over, Color under) {
  const double ao = over.opacity(), au = under.opacity();
  const double a = ao + au * (1 - ao);
  if (a <= 0) return Color(0);
  auto ch = [&](double co, double cu) { return int(std::lround((co * ao + cu * au * (1 - ao)) / a * 255)); };
  return Color::fromARGB(int(std::lround(a * 255)), ch(over.r(), under.r()), ch(over.g(), under.g()),
                         ch(over.b(), under.b()));
}

}  // namespace velmo::ui

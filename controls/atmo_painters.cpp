#include "controls/atmo_painters.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace velmo::controls {

namespace {

using ui::Offset;
using ui::Size;

constexpr double kPi = 3.14159265358979323846;

std::array<std::uint64_t, 4>& paintCounts() {
  static std::array<std::uint64_t, 4> counts{};
  return counts;
}

void strokeSegments(ui::Canvas& canvas, const std::vector<std::pair<Offset, Offset>>& segs, const ui::Paint& paint) {
  if (segs.empty()) return;
  ui::Path path;
  for (const auto& [a, b] : segs) {
    path.moveTo(a.dx, a.dy);
    path.lineTo(b.dx, b.dy);
  }
  canvas.drawPath(path, paint);
}

}  // namespace

// ---- Patterns --------------------------------------------------------------------------------------------

PatternShapes PatternPainter::shapes(Size size) const {
  PatternShapes out;
  const double s = scale, w = size.width, h = size.height;
  if (!(s > 0)) return out;
  switch (atmo) {
    case Atmo::grid: {
      const double pitch = AtmoDraw::gridPitch * s;
      for (double x = 0; x < w; x += pitch) out.lines.push_back({{x, 0}, {x, h}});
      for (double y = 0; y < h; y += pitch) out.lines.push_back({{0, y}, {w, y}});
      break;
    }
    case Atmo::dots: {
      const double pitch = AtmoDraw::dotPitch * s, start = AtmoDraw::dotStart * s;
      out.dotRadius = AtmoDraw::dotRadius * s;
      for (int j = 0; start + pitch * j < h; ++j) {
        for (int i = 0; start + pitch * i < w; ++i) out.dots.push_back({start + pitch * i, start + pitch * j});
      }
      break;
    }
    case Atmo::waves: {
      const double pitch = AtmoDraw::wavePitch * s, amp = AtmoDraw::waveAmplitude * s,
                   len = AtmoDraw::waveLength * s;
      for (int row = 0;; ++row) {
        const double c = AtmoDraw::waveStart * s + pitch * row;
        if (!(c < h + AtmoDraw::waveOverhang * s)) break;
        std::vector<Offset> pts;
        for (int k = 0; AtmoDraw::waveSample * k <= w; ++k) {
          const double x = AtmoDraw::waveSample * k;
          pts.push_back({x, c + amp * std::sin(2 * kPi * x / len)});
        }
        out.waves.push_back(std::move(pts));
      }
      break;
    }
    default: break;
  }
  return out;
}

void PatternPainter::paint(ui::Canvas& canvas, Size size) {
  canvas.clipRect(ui::Rect::fromOriginSize({}, size));
  const PatternShapes sh = shapes(size);
  const ui::Paint line = ui::Paint::stroke(color.withOpacity(AtmoDraw::lineAlpha), scale);
  strokeSegments(canvas, sh.lines, line);
  if (!sh.dots.empty()) {
    ui::Path dots;
    for (const Offset& c : sh.dots) dots.addCircle(c, sh.dotRadius);
    canvas.drawPath(dots, ui::Paint::fill(color.withOpacity(AtmoDraw::dotAlpha)));
  }
  if (!sh.waves.empty()) {
    ui::Path waves;
    for (const auto& row : sh.waves) {
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (i == 0) {
          waves.moveTo(row[i].dx, row[i].dy);
        } else {
          waves.lineTo(row[i].dx, row[i].dy);
        }
      }
    }
    canvas.drawPath(waves, line);
  }
}

bool PatternPainter::shouldRepaint(const ui::CustomPainter& old) const {
  const auto& o = static_cast<const PatternPainter&>(old);
  if (o.atmo != atmo) return true;
  if (!(o.scale == scale)) return true;
  return !(o.color == color);
}

// ---- The drift --------------------------------------------------------------------------------------------

DriftShapes driftShapes(const AtmoMood& mood, double p, Size size) {
  DriftShapes out;
  const double w = size.width, h = size.height;
  ui::SeededRandom rnd(AtmoDraw::driftSeed);
  switch (mood.drift) {
    case AtmoDrift::rain:
      out.streaks.reserve(AtmoDraw::streaks);
      for (int i = 0; i < AtmoDraw::streaks; ++i) {
        const double u1 = rnd.nextDouble(), u2 = rnd.nextDouble(), u3 = rnd.nextDouble(), u4 = rnd.nextDouble();
        const double x0 = u1 * w, y0 = u2 * h, len = 14 + 18 * u3, v = 0.6 + 0.6 * u4;
        const double y = std::fmod(y0 + 4 * p * h * v, h + len);
        const double x = x0 - AtmoDraw::streakLean * (y - y0);
        out.streaks.push_back({{x, y - len}, {x - AtmoDraw::streakLean * len, y}});
      }
      break;
    case AtmoDrift::snow:
      out.flakes.reserve(AtmoDraw::flakes);
      for (int i = 0; i < AtmoDraw::flakes; ++i) {
        const double u1 = rnd.nextDouble(), u2 = rnd.nextDouble(), u3 = rnd.nextDouble(), u4 = rnd.nextDouble(),
                     u5 = rnd.nextDouble();
        const double y = std::fmod(u2 * h + 2 * p * h * (0.4 + 0.5 * u4), h + AtmoDraw::flakeOverhang);
        const double x = u1 * w + AtmoDraw::flakeSway * u5 * std::sin((i + 6 * p) * kPi);
        out.flakes.push_back({{x, y}, 1.2 + 1.8 * u3});
      }
      break;
    case AtmoDrift::glow:
      out.glowCentre = Offset{w * (0.2 + 0.6 * (0.5 + 0.5 * std::sin(2 * kPi * p))), AtmoDraw::glowHeight * h};
      out.glowRadius = AtmoDraw::glowRadius * std::min(w, h);
      break;
    case AtmoDrift::none: break;
  }
  return out;
}

DriftPainter::DriftPainter(const AtmoMood* mood, rt::ValueNotifier<double>* phase,
                           std::shared_ptr<rt::ValueNotifier<double>> keep)
    : mood(mood), phase(phase), keep_(std::move(keep)) {
  repaint = phase;
}

void DriftPainter::paint(ui::Canvas& canvas, Size size) {
  if (!mood || mood->drift == AtmoDrift::none) return;
  ++paintCounts()[static_cast<std::size_t>(mood->drift)];
  canvas.clipRect(ui::Rect::fromOriginSize({}, size));
  const DriftShapes sh = driftShapes(*mood, phase ? phase->value() : 0.0, size);
  const Color tone = mood->tone;
  strokeSegments(canvas, sh.streaks, ui::Paint::stroke(tone.withOpacity(AtmoDraw::streakAlpha), AtmoDraw::streakWidth));
  if (!sh.flakes.empty()) {
    ui::Path flakes;
    for (const auto& f : sh.flakes) flakes.addCircle(f.centre, f.radius);
    canvas.drawPath(flakes, ui::Paint::fill(tone.withOpacity(AtmoDraw::flakeAlpha)));
  }
  if (sh.glowCentre && sh.glowRadius > 0) {
    // The gradient's radius is half the disc's box: the whole radius.
    ui::Paint glow = ui::Paint::fill(tone);
    glow.shader = ui::Gradient::radial(ui::Alignment::center, 0.5,
                                       {tone.withOpacity(AtmoDraw::glowAlpha), tone.withOpacity(0)});
    canvas.drawCircle(*sh.glowCentre, sh.glowRadius, glow);
  }
}

bool DriftPainter::shouldRepaint(const ui::CustomPainter& old) const {
  return static_cast<const DriftPainter&>(old).mood != mood;
}

std::uint64_t driftPaints(AtmoDrift d) { return paintCounts()[static_cast<std::size_t>(d)]; }

// ---- Grain -------------------------------------------------------------------------------------------------

std::vector<std::pair<Offset, Offset>> grainStrokes(Size size) {
  std::vector<std::pair<Offset, Offset>> out;
  out.reserve(AtmoDraw::grainStrokes);
  ui::SeededRandom rnd(AtmoDraw::grainSeed);
  for (int i = 0; i < AtmoDraw::grainStrokes; ++i) {
    const double u1 = rnd.nextDouble(), u2 = rnd.nextDouble(), u3 = rnd.nextDouble(), u4 = rnd.nextDouble();
    const Offset a{u1 * size.width, u2 * size.height};
    out.push_back({a, {a.dx + 6 + 14 * u3, a.dy + 2 * u4 - 1}});
  }
  return out;
}

void GrainPainter::paint(ui::Canvas& canvas, Size size) {
  canvas.clipRect(ui::Rect::fromOriginSize({}, size));
  strokeSegments(canvas, grainStrokes(size),
                 ui::Paint::stroke(color.withOpacity(AtmoDraw::grainAlpha), AtmoDraw::grainWidth));
}

bool GrainPainter::shouldRepaint(const ui::CustomPainter& old) const {
  return !(static_cast<const GrainPainter&>(old).color == color);
}

}  // namespace velmo::controls

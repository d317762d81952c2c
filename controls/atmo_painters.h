#pragma once
// The painters of the atmospheres: the line patterns of dots, grid and waves
// (PatternPainter), a mood's drift of rain streaks, snowflakes or a wandering
// glow (DriftPainter, moved by the wash clock's phase) and the fibre grain of
// paper (GrainPainter). Each holds only its inputs and repaints when exactly
// those change; the drift repaints on its phase notifier alone, without a
// rebuild. Particles come from a generator started afresh with a fixed seed on
// every paint, so the same phase draws the same picture on every machine.
//
// Each painter also answers the shapes it draws (tests, the design page).
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "controls/atmosphere.h"
#include "runtime/notifier.h"
#include "ui/basic.h"
#include "ui/paint.h"

namespace velmo::controls {

// The drawing numbers of the painters (units of the box; scaled where a
// pattern's scale applies).
struct AtmoDraw {
  static constexpr double lineAlpha = 0.55;    // pattern lines
  static constexpr double dotAlpha = 0.7;      // pattern dots
  static constexpr double gridPitch = 34;
  static constexpr double dotPitch = 26;
  static constexpr double dotStart = 13;
  static constexpr double dotRadius = 1.2;
  static constexpr double waveStart = 15;
  static constexpr double wavePitch = 30;
  static constexpr double waveOverhang = 5;    // rows run while their centre is above the height plus this
  static constexpr double waveAmplitude = 5;
  static constexpr double waveLength = 48;
  static constexpr double waveSample = 4;      // points every 4 units of x, not scaled
  static constexpr double swatchScale = 0.55;  // the picker swatch
  static constexpr double swatchSide = 46;
  // The drift.
  static constexpr std::uint64_t driftSeed = 7;
  static constexpr int streaks = 36;
  static constexpr double streakAlpha = 0.35;
  static constexpr double streakWidth = 1;
  static constexpr double streakLean = 0.08;
  static constexpr int flakes = 28;
  static constexpr double flakeAlpha = 0.45;
  static constexpr double flakeSway = 12;
  static constexpr double flakeOverhang = 8;
  static constexpr double glowAlpha = 0.22;
  static constexpr double glowRadius = 0.9;    // of the box's shorter side
  static constexpr double glowHeight = 0.15;   // of the box's height
  // The grain.
  static constexpr std::uint64_t grainSeed = 11;
  static constexpr int grainStrokes = 120;
  static constexpr double grainAlpha = 0.35;
  static constexpr double grainWidth = 0.6;
};

// ---- Patterns --------------------------------------------------------------------------------------------

struct PatternShapes {
  std::vector<std::pair<ui::Offset, ui::Offset>> lines;  // grid lines, from and to
  std::vector<ui::Offset> dots;                          // dot centres
  double dotRadius = 0;
  std::vector<std::vector<ui::Offset>> waves;            // one polyline per row
};

class PatternPainter final : public ui::CustomPainter {
 public:
  PatternPainter(Atmo atmo, double scale, Color color) : atmo(atmo), scale(scale), color(color) {}
  const Atmo atmo;
  const double scale;
  const Color color;

  PatternShapes shapes(ui::Size size) const;
  void paint(ui::Canvas& canvas, ui::Size size) override;
  // Another atmosphere, another scale (NaN counts as another) or another colour.
  bool shouldRepaint(const ui::CustomPainter& old) const override;
};

// ---- The drift --------------------------------------------------------------------------------------------

struct DriftShapes {
  struct Flake {
    ui::Offset centre;
    double radius = 0;
  };
  std::vector<std::pair<ui::Offset, ui::Offset>> streaks;  // rain: top end, bottom end
  std::vector<Flake> flakes;                               // snow
  std::optional<ui::Offset> glowCentre;                    // glow
  double glowRadius = 0;
};

// The drift of a mood at a phase (0 up to 1) in a box.
DriftShapes driftShapes(const AtmoMood& mood, double phase, ui::Size size);

class DriftPainter final : public ui::CustomPainter {
 public:
  // `mood` is a record of the mood tables; `phase` (kept alive by its owner,
  // or by `keep`) moves the drift and repaints it.
  DriftPainter(const AtmoMood* mood, rt::ValueNotifier<double>* phase,
               std::shared_ptr<rt::ValueNotifier<double>> keep = nullptr);
  const AtmoMood* const mood;
  rt::ValueNotifier<double>* const phase;

  void paint(ui::Canvas& canvas, ui::Size size) override;
  // Another mood record (by identity).
  bool shouldRepaint(const ui::CustomPainter& old) const override;

 private:
  std::shared_ptr<rt::ValueNotifier<double>> keep_;
};

// How many drift frames of each kind were painted in this process (window
// tests and benchmarks count frames with it).
std::uint64_t driftPaints(AtmoDrift d);

// ---- Grain -------------------------------------------------------------------------------------------------

// The grain's strokes in a box, from and to.
std::vector<std::pair<ui::Offset, ui::Offset>> grainStrokes(ui::Size size);

class GrainPainter final : public ui::CustomPainter {
 public:
  explicit GrainPainter(Color color) : color(color) {}
  const Color color;
  void paint(ui::Canvas& canvas, ui::Size size) override;
  bool shouldRepaint(const ui::CustomPainter& old) const override;
};

}  // namespace velmo::controls

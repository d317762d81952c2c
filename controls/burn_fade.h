#pragma once
// A message that burns (its time ran out) burns away from the bottom up
// behind a glowing edge with rising embers (BurnFade over EmberPainter); the
// flame mark and countdown of a message that will burn (BurnFlame, BurnLine);
// and the fold that closes a leaving row after a delay (LeaveFold). Under
// reduced motion every burn and fold is a short plain fade. The parts never
// remove a row: the screens drop it once its burn and fold are done.
#include <functional>
#include <memory>
#include <string>

#include "ui/animation.h"
#include "ui/basic.h"
#include "ui/element.h"
#include "ui/paint.h"

namespace velmo::controls {

// Burns `child` away once `burning` is set (rebuilt still burning, it goes on).
class BurnFade final : public ui::StatefulElement {
 public:
  struct Props {
    bool burning = false;
    ui::El child;
  };
  explicit BurnFade(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
  // The mask's two inner stops at burn progress t: the child is whole above
  // the first and gone below the second.
  struct MaskStops {
    double whole = 1;
    double gone = 1;
  };
  static MaskStops maskAt(double t);
};

// The glowing edge and the embers over a burning child at progress 0..1, in
// the accent. Its blurred parts come from sprites cached per size.
class EmberPainter final : public ui::CustomPainter {
 public:
  explicit EmberPainter(double progress) : progress(progress) {}
  void paint(ui::Canvas& canvas, ui::Size size) override;
  bool shouldRepaint(const ui::CustomPainter& old) const override;
  const double progress;

  // What is drawn at progress t.
  static bool bandAt(double t);
  static bool edgeAt(double t);
  // Ember i (0..11) at progress t on a w × h canvas: whether it shows, its
  // centre and core radius, and its life left (1 at birth, 0 when it dies).
  struct Ember {
    bool shown = false;
    ui::Offset centre;
    double radius = 0;
    double life = 0;
  };
  static Ember emberAt(int i, double t, ui::Size size);
  static constexpr int kEmbers = 12;
  // The sprites kept (tests, benchmarks) and dropping them.
  static std::size_t spriteCount();
  static void dropSprites();
};

// The flame of a message that will burn: faint (and smaller, unless motion is
// reduced) while its clock has not started.
class BurnFlame final : public ui::StatelessElement {
 public:
  struct Props {
    bool waits = false;
    ui::El icon;
  };
  explicit BurnFlame(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// The outlined flame and the time left, in `color`.
class BurnLine final : public ui::StatelessElement {
 public:
  struct Props {
    std::string label;
    bool waits = false;
    ui::Color color;
  };
  explicit BurnLine(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// The flame icon (outlined) at a size in a colour.
ui::El burnFlameIcon(double size, ui::Color color);

// Folds a leaving row shut: nothing during `delay`, then it fades and folds
// over 240 ms. Under reduced motion it fades over 160 ms and keeps its height.
class LeaveFold final : public ui::StatefulElement {
 public:
  struct Props {
    bool leaving = false;
    ui::Duration delay{0};
    ui::El child;
  };
  explicit LeaveFold(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
  // The fold's run and its progress at clock v (0..1 over the run).
  static ui::Duration runOf(ui::Duration delay, bool still);
  static double foldAt(double v, ui::Duration delay, bool still);
  static double heightAt(double p, bool still);
};

}  // namespace velmo::controls

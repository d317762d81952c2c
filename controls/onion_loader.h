#pragma once
// The onion that draws itself stroke by stroke, in 64 visible steps a turn of
// 3.2 s, behind its own repaint boundary; under reduced motion the finished
// onion. Beside it the boot splash's timing of its hop strip (each hop's
// brightness and the light travelling along each link) and the one-line
// notice that rooms, pairing codes and first contacts wait for Tor.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui/animation.h"
#include "ui/element.h"

namespace velmo::controls {

class OnionLoader final : public ui::StatefulElement {
 public:
  struct Props {
    double size = 132;  // the drawing's width; its height follows the onion's shape
    ui::Color tint;     // the faint full onion
    std::optional<ui::Color> stroke;  // none: the painter's golds
  };
  explicit OnionLoader(Props p) : props(p) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
  // The drawing's progress at a clock value: whole sixty-fourths.
  static double progressAt(double v);
};

class OnionLoaderState final : public ui::State<OnionLoader> {
 public:
  void initState() override;
  void didChangeDependencies() override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  double value() const { return c_->value(); }
  bool running() const { return c_->isAnimating(); }

 private:
  std::shared_ptr<ui::AnimationController> c_;
};

// A hop's brightness at the hop clock's value: it flares over the first 15 %
// of a turn after its offset, fades over the next 20 % and rests at 0.25;
// 0.7 under reduced motion.
double splashHop(double clock, double offset, bool reduced);
// Where the light on a link is (0..1 along it) at the hop clock's value, or
// none; never under reduced motion.
std::optional<double> splashTravel(double clock, double offset, bool reduced);

// The wait notice for a send route and whether Tor is up: nothing on the
// private route or with Tor up, else the notice.
std::string torWaitLineFor(std::string_view route, bool torUp);

}  // namespace velmo::controls

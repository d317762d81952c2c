#pragma once
// Small animated marks on and around message bubbles: the tick of an own sent
// message with the word shown once it is delivered, the entrance of a new
// bubble, and the cross-fade at a bubble's end corner when a part of it
// changes. Each honours reduced motion as it says.
#include <memory>
#include <string>

#include "runtime/clock.h"
#include "ui/animation.h"
#include "ui/element.h"
#include "ui/text.h"

namespace velmo::controls {

// "✓" in `color`, and `label` beside it once `delivered`. The tick nods (jumps
// to 1.35 and settles) when the message becomes delivered, never on the first
// build and never under reduced motion.
class SentTick final : public ui::StatefulElement {
 public:
  struct Props {
    bool delivered = false;
    std::string label;
    ui::Color color;
    ui::TextStyle style;
  };
  explicit SentTick(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
  // The tick's scale at nod clock v (1 at rest).
  static double nodScaleAt(double v);
};

class SentTickState final : public ui::State<SentTick> {
 public:
  void initState() override;
  void didUpdateElement(const SentTick& old) override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  double nod() const;

 private:
  ui::Controller nod_;
  rt::ListenerHandle tick_;
};

// A bubble that enters when `animate` is set at its mounting: own bubbles come
// from the end side and below, growing from their bottom end corner (glowing
// in the accent when `glow`), others from the start side; under reduced motion
// it only fades in.
class BubbleEntrance final : public ui::StatefulElement {
 public:
  struct Props {
    bool mine = false;
    bool animate = false;
    bool glow = false;
    ui::El child;
  };
  explicit BubbleEntrance(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;

  // The look at entrance clock v: the offset is towards the end side (dx > 0)
  // and down (dy > 0) in logical pixels, before the text direction is applied.
  struct Look {
    double opacity = 1;
    double dx = 0;
    double dy = 0;
    double scale = 1;
    double glowAlpha = 0;  // 0: no glow
    double glowBlur = 0;
  };
  static Look lookAt(double v, bool mine, bool glow, bool still);
};

// A cross-fade when `child` changes (tell children apart by key): 220 ms, the
// incoming child growing from 0.85 at the bottom end corner; 150 ms and no
// growth under reduced motion. The children stack at the bottom end corner.
class CornerSwap final : public ui::StatelessElement {
 public:
  struct Props {
    ui::El child;
  };
  explicit CornerSwap(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

}  // namespace velmo::controls

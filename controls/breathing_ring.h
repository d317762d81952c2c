#pragma once
// The soft ring that swells out three times around the mark of an empty
// view, on its first showing only: a disc in the accent behind the child,
// growing from `core` to `ring` while it fades. Under reduced motion there is
// no ring.
#include <memory>

#include "ui/animation.h"
#include "ui/element.h"

namespace velmo::controls {

class BreathingRing final : public ui::StatefulElement {
 public:
  struct Props {
    ui::El child;
    double ring = 98;  // the outer size (the control is this square)
    double core = 66;  // the disc's size at the start of a swell
  };
  explicit BreathingRing(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class BreathingRingState final : public ui::State<BreathingRing> {
 public:
  void initState() override;
  void didChangeDependencies() override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  // The swell's progress; 1 when still (no ring).
  double value() const { return pulse_ ? pulse_->value() : 1; }
  bool played() const { return played_; }

 private:
  std::shared_ptr<ui::AnimationController> pulse_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool played_ = false;
};

}  // namespace velmo::controls

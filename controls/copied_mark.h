#pragma once
// The copy mark beside a copyable value: the outlined copy icon that turns
// into a check for a moment after each copy (the caller raises `tick`), and
// turns back 1.3 s after the last one. Hidden from screen readers.
#include <memory>
#include <optional>

#include "controls/theme_colors.h"
#include "runtime/clock.h"
#include "ui/animation.h"
#include "ui/element.h"

namespace velmo::controls {

class CopiedMark final : public ui::StatefulElement {
 public:
  struct Props {
    int tick = 0;                // raised by the caller at each copy
    double size = 16;            // the copy icon's size (the check is 2 larger)
    std::optional<Color> idle;   // the copy icon's colour; text3 when none
    std::optional<Color> done;   // the check's colour; green when none
  };
  explicit CopiedMark(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class CopiedMarkState final : public ui::State<CopiedMark> {
 public:
  void initState() override;
  void didUpdateElement(const CopiedMark& old) override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  // 0: the copy icon alone; 1: the check alone.
  double value() const { return c_ ? c_->value() : 0; }
  bool goingForward() const { return forward_; }

 private:
  void copied();
  std::shared_ptr<ui::AnimationController> c_;
  rt::Timer back_;
  bool forward_ = true;
};

}  // namespace velmo::controls

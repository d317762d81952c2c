#pragma once
// Texts that roll when their value changes: RollText (a vote count, a share)
// and CountRoll (a reaction's count). The new text slides in by 0.9 of its
// height while the old one slides out and both cross-fade, clipped to their
// box: up from below when the value grew, down from above when it shrank.
// Under reduced motion the change is a plain short cross-fade.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "ui/element.h"
#include "ui/text.h"

namespace velmo::controls {

// One line with an ellipsis; `value` tells the direction of a change (a NaN
// compares as not below anything). It asks the platform's own setting for
// reduced motion.
class RollText final : public ui::StatefulElement {
 public:
  struct Props {
    std::string text;
    double value = std::numeric_limits<double>::quiet_NaN();
    ui::TextStyle style;
  };
  explicit RollText(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
  // Whether a change from `before` to `after` rolls upwards.
  static bool rollsUp(double before, double after) { return before < after; }
};

// The count in plain decimal digits.
class CountRoll final : public ui::StatefulElement {
 public:
  struct Props {
    std::int64_t count = 0;
    ui::TextStyle style;
  };
  explicit CountRoll(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

}  // namespace velmo::controls

#pragma once
// The system's slim progress bar. With a value it fills from the start edge
// (in the writing direction) to that fraction, easing from the fraction shown
// to each new one; without a value a soft band sweeps across the track, held
// in the middle while the platform has animations off. With a label the bar
// is one live region for screen readers whose value moves in steps of ten
// percent.
#include <memory>
#include <optional>
#include <string>

#include "controls/motion_theme.h"
#include "controls/theme_colors.h"
#include "ui/element.h"

namespace velmo::controls {

// The fraction clamped to 0..1 and rounded down to a tenth (0.37 gives 0.3, 1 gives 1).
double barStep(double fraction);

class WremBar final : public ui::StatelessElement {
 public:
  struct Props {
    std::optional<double> value;  // none: unknown progress
    double height = 4;            // also the corner radius
    std::optional<Color> colour;  // the accent when none
    std::optional<Color> track;   // surface3 when none
    bool growIn = false;          // on first appearance the fill grows from 0
    ui::Duration duration = motion::barFill;
    std::optional<std::string> label;
  };
  explicit WremBar(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// Where the unknown-progress band starts on a track of width w at controller
// value v (0.5 held when animations are off): −band + (w + band) × s, with s
// the value through ease-in-out sine and the band 0.32 × w wide.
double sweepBandStart(double w, double v, bool animationsOff);

}  // namespace velmo::controls

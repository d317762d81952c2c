#pragma once
// The introduced-by chip: a small pill with the introducer's face, a line
// ("Introduced by Ana") and, when the introducer is verified, a green check.
// After its delay it pops in once, scaling out of its start edge (the left in
// left-to-right text, the right in right-to-left text) with a slight
// overshoot while it fades in over the first 60 % of the pop. A chip removed
// before its delay ends never starts.
#include <cstdint>
#include <optional>
#include <string>

#include "ui/element.h"

namespace velmo::controls {

struct IntroChipMetrics {
  static constexpr int popMs = 280;
  static constexpr double fadeShare = 0.6;
  static constexpr double radius = 20, border = 0.8, padX = 10, padY = 5;
  static constexpr double face = 18, faceGap = 6, check = 13, checkGap = 3.6, textSize = 12;
};

class IntroducedBy final : public ui::StatefulElement {
 public:
  struct Props {
    std::string line;
    std::string seed;  // the introducer's id
    std::optional<std::int64_t> avatar;
    bool verified = false;
    int delayMs = 0;
    double textSize = IntroChipMetrics::textSize;
  };
  explicit IntroducedBy(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

}  // namespace velmo::controls

#pragma once
// The joining side of a pair-code exchange: the field where the other
// person's eight digits are typed, "Add them", the run's status line (with a
// breathing dot while it looks, and a shake of the field on a warning), and
// the matched card once the code met. The view owns its run: every attempt
// makes a fresh one, and leaving the view cancels the exchange.
#include <functional>
#include <memory>
#include <string>

#include "controls/pair_code_panel.h"
#include "ui/element.h"

namespace velmo::controls {

class PairJoin final : public ui::StatefulElement {
 public:
  struct Props {
    std::shared_ptr<PairViews> views;
    // After an add, with its message.
    std::function<void(const std::string& message)> onAdded;
  };
  explicit PairJoin(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

// The field's sideways shake at v in [0, 1]: sin(6 pi v) 10 (1 - v) pixels.
double pairShakeOffset(double v);

}  // namespace velmo::controls

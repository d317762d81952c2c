#pragma once
// A screen piece that keeps the window secret while a secret input field of
// the tools is shown: its state holds a PinShield for as long as it is mounted
// and shows its child unchanged.
#include <memory>

#include "ui/element.h"

namespace velmo::vault {

class PinShieldBox final : public ui::StatefulElement {
 public:
  struct Props {
    ui::El child;  // the column with the secret field
  };
  explicit PinShieldBox(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

ui::El pinShieldBox(ui::El child);

}  // namespace velmo::vault

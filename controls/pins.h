#pragma once
// The pin button of a chat's header: how many messages are pinned (a filled
// accent pin and a count badge; an outlined pin without pins) and, on a tap,
// the pinned-messages sheet. Its tooltip and screen-reader label say
// "Pinned messages" with the count. The pin entry and its card are in
// controls/pin_card.h.
#include <cstdint>
#include <functional>
#include <string>

#include "ui/element.h"

namespace velmo::controls {

class PinHeaderButton final : public ui::StatelessElement {
 public:
  struct Props {
    std::int64_t count = 0;
    std::function<void()> onTap;  // opens the sheet
  };
  explicit PinHeaderButton(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
  // "Pinned messages · 3", or "Pinned messages" without pins.
  static std::string tooltipFor(std::int64_t count);
};

}  // namespace velmo::controls

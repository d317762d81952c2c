#pragma once
// The markers a conversation list shows between and over its rows: the day
// chip between the rows of two days, the unread divider above the first
// unread message, and the round jump-down button with the number of messages
// that arrived while the reader was away from the newest end. The screens
// decide when each shows and what it says; these parts draw it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ui/element.h"

namespace velmo::controls {

// The day label between the rows of two days.
class DayChip final : public ui::StatelessElement {
 public:
  struct Props {
    std::string label;
  };
  explicit DayChip(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// The "New messages" line above the first unread message.
class UnreadDivider final : public ui::StatelessElement {
 public:
  struct Props {
    std::string label;
  };
  explicit UnreadDivider(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// The round button back to the newest message, with its count badge (99+
// above 99, none at 0). Hidden it fades and shrinks away and takes no taps.
class JumpDownButton final : public ui::StatelessElement {
 public:
  struct Props {
    bool shown = false;
    std::int64_t count = 0;
    std::string label;  // for screen readers
    std::function<void()> onTap;
  };
  explicit JumpDownButton(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

}  // namespace velmo::controls

#pragma once
// The markers a conversation list shows between and over its rows: the day
// chip between the rows of two days, the unread divider above the first
// unread message, and the round jump-down button with the number of messages
// that arrived while the reader was away from the newest end; and the
// placeholder of an empty conversation or pane. The screens decide when each
// shows and what it says; these parts draw it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

// The placeholder of an empty conversation: `icon` in a circle tinted with the
// accent (or `tint`), the title and the subtitle centred below it, scrolling
// when it does not fit. It fades in rising from 12 below over 650 ms; under
// reduced motion it only fades.
class EmptyChat final : public ui::StatefulElement {
 public:
  struct Props {
    ui::El icon;
    std::string title;
    std::optional<std::string> subtitle;
    std::optional<ui::Color> tint;
  };
  explicit EmptyChat(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

}  // namespace velmo::controls

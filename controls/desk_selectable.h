#pragma once
// The words of a message bubble made selectable with the mouse on the
// desktop, while a plain click still taps the bubble and a right click still
// opens its menu. The selection area is attached only while the pointer is
// over the bubble or the bubble holds a selection, so a long conversation
// carries one area, not one per message; the child always sits under one
// global key, so attaching and removing the area keeps its state. Elsewhere
// (phones, bubbles that are not selectable) it is the child alone.
#include <functional>
#include <memory>
#include <optional>

#include "ui/element.h"
#include "ui/events.h"
#include "ui/focus.h"
#include "ui/selectable_text.h"

namespace velmo::controls {

// A press and release closer than this (logical pixels) is a click.
inline constexpr double kDeskClickSlop = 18;

class DeskSelectable final : public ui::StatefulElement {
 public:
  struct Props {
    ui::El child;
    std::function<void()> onMenu;  // the message's menu, at the pointer
    std::function<void()> onTap;   // the bubble's tap
    bool selectable = true;
  };
  explicit DeskSelectable(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class DeskSelectableState final : public ui::State<DeskSelectable> {
 public:
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;

  bool hovered() const { return hovered_; }
  bool hasSelection() const { return hasSelection_; }
  bool active() const { return active_; }
  int builds() const { return builds_; }
  ui::FocusNode& focusNode() { return focus_; }

  void _hover(bool h);
  void _selected(const std::optional<ui::SelectedContent>& content);
  void _down(const ui::PointerEvent& e);
  void _up(const ui::PointerEvent& e);

 private:
  ui::FocusNode focus_{"bubble words"};
  ui::GlobalKey childKey_{"bubble child"};
  bool hovered_ = false;
  bool hasSelection_ = false;
  bool menuHadSelection_ = false;
  std::optional<ui::Offset> pressAt_;
  bool active_ = false;
  int builds_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmo::controls

#include "controls/desk_selectable.h"

#include <utility>

#include "ui/basic.h"
#include "ui/screen.h"
#include "ui/view.h"

namespace velmo::controls {

std::unique_ptr<ui::StateBase> DeskSelectable::createState() const { return std::make_unique<DeskSelectableState>(); }

void DeskSelectableState::dispose() { alive_.reset(); }

ui::El DeskSelectableState::build(ui::BuildContext&) {
  ++builds_;
  const auto& p = element().props;
  if (!ui::Platform::isDesktop() || !p.selectable) {
    active_ = false;
    return p.child;
  }
  active_ = hovered_ || hasSelection_;
  ui::El inner = ui::keyed(ui::Key(childKey_), p.child);
  if (active_) {
    inner = ui::make<ui::SelectionArea>(
        {.focusNode = &focus_,
         .contextMenuBuilder = [this](ui::BuildContext&, ui::SelectionAreaState& area) -> ui::El {
           if (!menuHadSelection_) return nullptr;
           return ui::selectionToolbar(area);
         },
         .onSelectionChanged = [this](const std::optional<ui::SelectedContent>& c) { _selected(c); },
         .child = std::move(inner)});
  }
  // The listener stands ahead of the area, so a right press is judged before
  // the area builds its menu.
  ui::El listened = ui::make<ui::Listener>({.onPointerDown = [this](const ui::PointerEvent& e) { _down(e); },
                                            .onPointerUp = [this](const ui::PointerEvent& e) { _up(e); },
                                            .child = std::move(inner),
                                            .aheadOfChild = true});
  return ui::make<ui::MouseRegion>({.onEnter = [this](const ui::PointerEvent&) { _hover(true); },
                                    .onExit = [this](const ui::PointerEvent&) { _hover(false); },
                                    .opaque = false,
                                    .child = std::move(listened)});
}

void DeskSelectableState::_hover(bool h) {
  if (h == hovered_) return;
  const bool was = hovered_ || hasSelection_;
  hovered_ = h;
  if ((h || hasSelection_) != was) setState();
}

void DeskSelectableState::_selected(const std::optional<ui::SelectedContent>& content) {
  const bool has = content && !content->plainText.empty();
  if (has == hasSelection_) return;
  const bool was = hovered_ || hasSelection_;
  hasSelection_ = has;
  if (mounted() && (hovered_ || has) != was) setState();
}

void DeskSelectableState::_down(const ui::PointerEvent& e) {
  if (e.device != ui::PointerDevice::mouse) return;
  if (e.buttons & ui::kSecondaryButton) {
    menuHadSelection_ = hasSelection_;
    // With a selection the area's own menu (copy, select all) opens instead.
    if (!hasSelection_ && active_ && element().props.onMenu) element().props.onMenu();
    return;
  }
  if ((e.buttons & ui::kPrimaryButton) && active_) pressAt_ = e.position;
}

void DeskSelectableState::_up(const ui::PointerEvent& e) {
  const std::optional<ui::Offset> at = std::exchange(pressAt_, std::nullopt);
  if (e.device != ui::PointerDevice::mouse) return;
  const bool click = at && (e.position - *at).distance() < kDeskClickSlop;
  ui::View* v = context().view();
  if (!v) return;
  std::weak_ptr<bool> alive = alive_;
  v->addPostFrameCallback([this, alive, click] {
    if (alive.expired() || !mounted() || hasSelection_) return;
    if (click && element().props.onTap) element().props.onTap();
    if (focus_.hasFocus()) focus_.unfocus();
  });
}

}  // namespace velmo::controls

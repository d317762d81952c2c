#pragma once
// The desktop wrapper of every text field (with the field's controller): it
// watches pointer presses and selection changes so that a click with Shift
// held puts a plain caret where the click landed instead of stretching the
// selection. On a primary press with Shift held, the selection's base (as it
// stands before the field reacts to the press) is guarded; the selection
// change that press causes, still with Shift held, collapses to its extent,
// which is guarded in turn, so further Shift-clicks land alike. Presses
// without Shift guard nothing, and the guard empties right after the release
// unless another press came: plain clicks, drags and keyboard selections
// stay exactly as the field makes them. A secret field's controller is
// watched the same way.
#include <memory>
#include <optional>
#include <set>

#include "runtime/clock.h"
#include "ui/element.h"
#include "ui/events.h"
#include "ui/text_input.h"

namespace velmo::controls {

class ShiftTapGuard final : public ui::StatefulElement {
 public:
  struct Props {
    ui::TextEditingController* controller = nullptr;
    ui::SecretEditingController* secret = nullptr;  // in place of controller
    ui::El child;
  };
  explicit ShiftTapGuard(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class ShiftTapGuardState final : public ui::State<ShiftTapGuard> {
 public:
  void initState() override;
  void didUpdateElement(const ShiftTapGuard& old) override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;

  // For tests: what the guard holds now.
  const std::set<int>& guarded() const { return guarded_; }
  int downs() const { return downs_; }
  std::optional<ui::Offset> lastUp() const { return lastUp_; }

  // The pointer side (the guard's listener sees each press before the field does).
  void pointerDown(const ui::PointerEvent& e);
  void pointerUp(const ui::PointerEvent& e);
  void pointerCancel();

 private:
  void listen(ui::TextEditingController* c, ui::SecretEditingController* secret);
  void check();
  bool shiftHeld() const;
  std::optional<ui::TextSelection> selection() const;
  void collapseTo(int at);
  ui::TextEditingController* listening_ = nullptr;
  ui::SecretEditingController* listeningSecret_ = nullptr;
  rt::ListenerId id_ = 0;
  int downs_ = 0;
  std::set<int> guarded_;
  std::optional<ui::Offset> lastUp_;
  rt::Timer upTimer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmo::controls

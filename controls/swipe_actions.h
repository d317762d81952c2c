#pragma once
// Swipe actions on chat-list rows: swiping a row reveals one action on each
// side (the start action, when given, behind a swipe towards the end; the end
// action behind a swipe towards the start) and runs it once released past 0.4
// of the row's width; the row itself springs back and never goes away. Mouse
// drags never swipe (the row is shielded by noMouseSwipe); a touchpad's two-
// finger swipe does, arriving as horizontal scrolls.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "controls/desk_menu.h"
#include "runtime/clock.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "ui/animation.h"
#include "ui/element.h"

namespace velmo::controls {

struct SwipeAction {
  MenuGlyph icon;
  std::string label;
  ui::Color color;    // the action's colour
  ui::Color onColor;  // the icon's colour on the filled circle
  std::function<rt::Task<void>()> run;
};

// The swipe now: the share of the row's width swiped and whether it is past the threshold.
struct SwipeDrag {
  double progress = 0;
  bool reached = false;
  bool operator==(const SwipeDrag&) const = default;
};

class SwipeActions final : public ui::StatefulElement {
 public:
  struct Props {
    std::optional<SwipeAction> startAction;
    SwipeAction endAction;
    ui::El child;
  };
  // Made with the row's identity as its key: make<SwipeActions>(Key(id), {...}).
  explicit SwipeActions(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class SwipeActionsState final : public ui::State<SwipeActions> {
 public:
  void initState() override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  // The row's offset across (positive towards the end side) and the shared drag.
  double offset() const { return offset_; }
  rt::ValueNotifier<SwipeDrag>& drag() { return drag_; }
  // One movement across as the pointer moved (positive to the right), and the release.
  void update(double dx);
  void release();

 private:
  void springBack();
  double width() const;
  double direction_ = 1;
  double offset_ = 0;
  double backFrom_ = 0;
  bool running_ = false;
  bool scrolling_ = false;
  rt::ValueNotifier<SwipeDrag> drag_;
  ui::Controller back_;
  rt::ListenerHandle tick_;
  rt::Timer scrollRest_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmo::controls

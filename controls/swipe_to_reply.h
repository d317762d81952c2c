#pragma once
// Swipe to reply: dragging a message row towards the end side pulls out a
// reply arrow; releasing past the threshold starts a reply to that message.
// On the desktop the drag comes from touch, stylus and touchpad (whose two-
// finger swipe arrives as horizontal scroll events, driving the drag until
// they stop), never from the mouse.
//
// noMouseSwipe shields a row from horizontal mouse drags, so that a mouse drag
// never reaches a swipe below it.
#include <functional>
#include <memory>

#include "runtime/clock.h"
#include "ui/animation.h"
#include "ui/element.h"

namespace velmo::controls {

class SwipeToReply final : public ui::StatefulElement {
 public:
  struct Props {
    ui::El child;
    std::function<void()> onReply;
  };
  explicit SwipeToReply(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class SwipeToReplyState final : public ui::State<SwipeToReply> {
 public:
  void initState() override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  double drag() const { return drag_; }
  bool armed() const { return armed_; }

  // One movement across (logical pixels, positive towards the end side in a
  // left-to-right layout, as the pointer moved) and the end of the drag.
  void update(double dx);
  void end();

 private:
  void settle();
  double direction_ = 1;
  double drag_ = 0;
  bool armed_ = false;
  bool scrolling_ = false;
  bool settling_ = false;
  std::shared_ptr<ui::AnimationController> spring_;
  rt::ListenerHandle tick_;
  double settleFrom_ = 0;
  rt::Timer scrollRest_;
};

// The row wrapped in a catcher of horizontal mouse drags that does nothing
// with them and says nothing to screen readers.
ui::El noMouseSwipe(ui::El row);

// A row's drag detector wrapped so that a touchpad's two-finger swipe drives
// the same drag: a mostly horizontal scroll starts it, each scroll moves it by
// its delta (`move`), and `end` runs once the scrolls pause. `scrolling` and
// `rest` live in the caller's state, which outlives the element.
ui::El touchpadSwipes(ui::El detector, std::function<void(double)> move, std::function<void()> end,
                      bool& scrolling, rt::Timer& rest);

}  // namespace velmo::controls

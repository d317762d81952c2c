#pragma once
// What the full-screen viewers share: the see-through route they open on,
// the opening with window secrecy for exactly the route's life (it comes
// down on every way the route ends: a pop, a removal, the navigator's
// renewal or end, a failed push), the drag that dismisses a viewer (beyond
// 110 px or released faster than 900 px/s; one light haptic each time the
// drag passes out over the distance; otherwise a spring back), the backdrop
// and shrink that follow the drag, and the zoom steps of a picture page
// (the double tap to 2.5 times about the tapped point, animated zooms).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime/task.h"
#include "ui/animation.h"
#include "ui/element.h"
#include "ui/images.h"
#include "ui/navigator.h"
#include "ui/zoom_view.h"

namespace velmo::controls {

// How far a drag has gone towards dismissing: |offset| / 420 within 0..1.
double dragProgress(double offset);
// The backdrop's opacity at a route value and a drag offset.
double viewerBackdrop(double route, double offset);
// The picture's scale at a drag offset.
double viewerShrink(double offset);

// The dismissing drag of a viewer, as a plain state.
class DismissDrag {
 public:
  double offset = 0;
  bool pastThreshold = false;
  // A drag update; answers whether it just passed out over the distance (a haptic).
  bool update(double dy);
  // The drag ended: whether the viewer closes (else it settles back).
  bool closes(double velocity) const;
  // Settling back: the threshold flag clears.
  void settling() { pastThreshold = false; }
};

// The settle of a dismissing drag: an unbounded controller copying its value
// into the drag offset on every tick, sprung back to 0 with the house spring.
class DragSettle {
 public:
  DragSettle(const ui::Vsync& vsync, std::function<void(double)> onValue);
  ~DragSettle();
  DragSettle(const DragSettle&) = delete;
  DragSettle& operator=(const DragSettle&) = delete;
  void stop();
  // From `from` back to 0 with the release velocity; `done` runs when it ends.
  void settle(double from, double velocity, std::function<void()> done);
  bool running() const;

 private:
  std::shared_ptr<ui::AnimationController> ctl_;
  rt::ListenerHandle ticks_;
  std::function<void(double)> onValue_;
  std::shared_ptr<int> generation_ = std::make_shared<int>(0);
};

// The end of a dismissing drag: true when the viewer closes; otherwise the
// drag springs back (at once when motion is still) and `back` runs once the
// offset is 0 again, while `alive` holds.
bool endDismiss(DismissDrag& drag, DragSettle& settle, double velocity, bool still, std::shared_ptr<bool> alive,
                std::function<void()> back);

// A see-through route holding page (given the route's animation) on a text
// ground: in and out over the given times; `fade` cross-fades the page with
// the route (else the page draws its own entrance); `holds` keeps the times
// under reduced motion (else they are none).
ui::RoutePtr viewerRoute(std::function<ui::El(ui::BuildContext&, const ui::Anim&)> page, int inMs, int outMs,
                         bool fade, bool holds);

// Pops the route that holds ctx (or takes it out when another lies above it).
void leaveViewer(ui::BuildContext& ctx);

// Starts decoding a picture into the image cache and completes once it is
// there, once it has failed (the failure is not passed on) or after `ms`,
// whichever comes first. Nothing to wait for without a source.
rt::Task<void> decodeAhead(ui::SourcePtr source, int ms);

// Takes the keyboard focus away from whatever holds it in ctx's view.
void dropFocus(ui::BuildContext& ctx);

// Pushes the route on ctx's nearest navigator and waits until it has gone.
// With `secure`, window secrecy is on from before the push until the route
// ends, however it ends (a push that throws too; the error goes on). Focus is
// taken away after it ends (not after a throw).
rt::Task<void> pushViewer(ui::BuildContext& ctx, ui::RoutePtr route, bool secure);

// The zoom steps of a picture page: a double tap at a point, an animated (or
// at once) move to a matrix over the 260 ms ease, and the zoomed flag with
// its report. Owned by the page's state (whose ticker drives the ease).
class ZoomSteps {
 public:
  ZoomSteps(const ui::Vsync& vsync, ui::TransformationController* matrix, std::function<void(bool)> onZoom);
  ~ZoomSteps();
  ZoomSteps(const ZoomSteps&) = delete;
  ZoomSteps& operator=(const ZoomSteps&) = delete;

  bool zoomed() const { return zoomed_; }
  // Where the last double-tap-down went (global coordinates).
  std::optional<ui::Offset> tapAt;
  // While zoomed, back to 1; else 2.5 times about tapAt inside the view box
  // (its global rectangle); nothing without a box or a remembered point.
  void doubleTap(std::optional<ui::Rect> box, bool still);
  void zoomTo(const ui::Matrix& m, bool still);
  // A pinch or a wheel began (the ease stops) or ended (zoomed is read again).
  void gestureStarted();
  void gestureEnded();
  void set(bool z);
  // The target of a double tap at a point of a view of `size`, under the matrix `now`.
  static ui::Matrix doubleTapTarget(ui::Offset local, ui::Size size, const ui::Matrix& now);

 private:
  ui::TransformationController* matrix_;
  std::function<void(bool)> onZoom_;
  std::shared_ptr<ui::AnimationController> ease_;
  rt::ListenerHandle ticks_;
  std::optional<std::pair<ui::Matrix, ui::Matrix>> tween_;
  bool zoomed_ = false;
};

// Whether a matrix counts as zoomed (its largest axis scale above 1.01).
bool zoomedAt(const ui::Matrix& m);

}  // namespace velmo::controls

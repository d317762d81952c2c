// What the full-screen viewers share.
#include "controls/viewer_parts.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "controls/motion.h"
#include "controls/press_scale.h"
#include "controls/video_channel.h"
#include "controls/viewer_controls.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "ui/animated.h"
#include "ui/focus.h"
#include "ui/view.h"

namespace velmo::controls {

using M = ViewerMetrics;

double dragProgress(double offset) { return std::clamp(std::fabs(offset) / M::dragSpan, 0.0, 1.0); }

double viewerBackdrop(double route, double offset) { return route * (1 - M::dragDim * dragProgress(offset)); }

double viewerShrink(double offset) { return 1 - M::dragShrink * dragProgress(offset); }

// ---- the dismissing drag -------------------------------------------------------------------------------------

bool DismissDrag::update(double dy) {
  offset += dy;
  const bool past = std::fabs(offset) > M::dismissDistance;
  if (past == pastThreshold) return false;
  pastThreshold = past;
  return past;
}

bool DismissDrag::closes(double velocity) const {
  return std::fabs(offset) > M::dismissDistance || std::fabs(velocity) > M::dismissSpeed;
}

DragSettle::DragSettle(const ui::Vsync& vsync, std::function<void(double)> onValue)
    : ctl_(ui::AnimationController::unbounded(vsync)), onValue_(std::move(onValue)) {
  ticks_ = rt::listen(ctl_->changes(), [this] {
    if (onValue_) onValue_(ctl_->value());
  });
}

DragSettle::~DragSettle() {
  ++*generation_;
  ticks_.reset();
  ctl_->dispose();
}

void DragSettle::stop() {
  ++*generation_;
  ctl_->stop();
}

bool DragSettle::running() const { return ctl_->isAnimating(); }

bool endDismiss(DismissDrag& drag, DragSettle& settle, double velocity, bool still, std::shared_ptr<bool> alive,
                std::function<void()> back) {
  if (drag.closes(velocity)) return true;
  drag.settling();
  if (still) {
    back();
    return false;
  }
  settle.settle(drag.offset, velocity, [alive = std::move(alive), back = std::move(back)] {
    if (*alive) back();
  });
  return false;
}

void DragSettle::settle(double from, double velocity, std::function<void()> done) {
  stop();
  const int mine = ++*generation_;
  ctl_->setValue(from);
  auto springing = ctl_->animateWith(houseSpring(from, 0, velocity));
  std::weak_ptr<int> generation = generation_;
  springing.onDone([generation, mine, done = std::move(done)] {
    // A settle that a new drag stopped does not end the drag; one that ran out does.
    auto g = generation.lock();
    if (!g || *g != mine) return;
    if (done) done();
  });
}

// ---- the route -------------------------------------------------------------------------------------------------

ui::RoutePtr viewerRoute(std::function<ui::El(ui::BuildContext&, const ui::Anim&)> page, int inMs, int outMs,
                         bool fade, bool holds) {
  ui::ModalRoute::Props p;
  auto built = std::make_shared<std::function<ui::El(ui::BuildContext&, const ui::Anim&)>>(std::move(page));
  p.builder = [built](ui::BuildContext& ctx) {
    ui::Route* route = ui::routeOf(ctx);
    ui::Anim a = route ? route->animation() : nullptr;
    if (!a) a = ui::stoppedAt(1.0);
    return textGround((*built)(ctx, a));
  };
  p.transitionDuration = ui::Duration(inMs);
  p.reverseTransitionDuration = ui::Duration(outMs);
  p.opaque = false;
  p.preserveTimingWhenStill = holds;
  p.transitionsBuilder = [fade](ui::BuildContext&, const ui::Anim& a, const ui::Anim&, ui::El child) -> ui::El {
    if (!fade) return child;
    return ui::make<ui::FadeTransition>({.opacity = a, .child = std::move(child)});
  };
  return std::make_shared<ui::ModalRoute>(std::move(p));
}

void leaveViewer(ui::BuildContext& ctx) {
  ui::Route* route = ui::routeOf(ctx);
  ui::NavigatorState* nav = ui::Navigator::maybeOf(ctx);
  if (!route || !nav || !route->isActive()) return;
  if (route->isCurrent()) {
    nav->pop();
  } else {
    nav->removeRoute(route->shared_from_this());
  }
}

rt::Task<void> decodeAhead(ui::SourcePtr source, int ms) {
  if (!source) co_return;
  rt::Completer<void> done;
  ui::StreamPtr stream = ui::imageCache().resolve(source);
  ui::ImageStream::Token heard = stream->listen({.onFrame = [done](const ui::FramePtr&, bool) { done.complete(); },
                                                 .onError = [done](const std::string&) { done.complete(); }});
  rt::Timer cap = rt::Timer::once(ms, [done] { done.complete(); });
  auto waiting = done.task();
  co_await waiting;
}

void dropFocus(ui::BuildContext& ctx) {
  ui::View* v = ctx.view();
  if (!v) return;
  if (ui::FocusNode* f = v->focusManager().primaryFocus()) f->unfocus();
}

rt::Task<void> pushViewer(ui::BuildContext& ctx, ui::RoutePtr route, bool secure) {
  ui::View* view = ctx.view();
  ui::NavigatorState& nav = ui::Navigator::of(ctx);
  if (secure) viewerHost()->forceSecure(true);
  rt::Task<std::any> pushed;
  bool failed = false;
  std::exception_ptr error;
  try {
    pushed = nav.push(std::move(route));
  } catch (...) {
    failed = true;
    error = std::current_exception();
  }
  if (!failed) {
    try {
      co_await pushed;
    } catch (...) {
      failed = true;
      error = std::current_exception();
    }
  }
  if (secure) viewerHost()->forceSecure(false);
  if (failed) std::rethrow_exception(error);
  // The page below takes the focus back as the route goes: it is taken away
  // once that has happened, while the view is still there.
  rt::post([view] {
    if (!ui::View::live(view)) return;
    if (ui::FocusNode* f = view->focusManager().primaryFocus()) f->unfocus();
  });
}

// ---- zoom steps --------------------------------------------------------------------------------------------------

bool zoomedAt(const ui::Matrix& m) { return ui::maxAxisScale(m) > M::zoomedAbove; }

ZoomSteps::ZoomSteps(const ui::Vsync& vsync, ui::TransformationController* matrix, std::function<void(bool)> onZoom)
    : matrix_(matrix), onZoom_(std::move(onZoom)) {
  ease_ = ui::AnimationController::create(vsync, {.duration = ui::Duration(M::zoomMs)});
  ticks_ = rt::listen(ease_->changes(), [this] {
    if (!tween_) return;
    const double t = ui::curves::easeOutCubic->transform(ease_->value());
    matrix_->setValue(ui::lerp(tween_->first, tween_->second, t));
  });
}

ZoomSteps::~ZoomSteps() {
  ticks_.reset();
  ease_->dispose();
}

void ZoomSteps::set(bool z) {
  if (z == zoomed_) return;
  zoomed_ = z;
  if (onZoom_) onZoom_(z);
}

void ZoomSteps::zoomTo(const ui::Matrix& m, bool still) {
  set(zoomedAt(m));
  if (still) {
    ease_->stop();
    tween_.reset();
    matrix_->setValue(m);
    return;
  }
  tween_ = std::make_pair(matrix_->value(), m);
  rt::detach(ease_->forward(0.0), "zoom ease");
}

ui::Matrix ZoomSteps::doubleTapTarget(ui::Offset local, ui::Size size, const ui::Matrix& now) {
  const ui::Offset p{std::clamp(local.dx, 0.0, std::max(0.0, size.width)),
                     std::clamp(local.dy, 0.0, std::max(0.0, size.height))};
  const ui::Offset s = now.inverted().value_or(ui::Matrix()).apply(p);
  const double k = M::doubleTapZoom;
  // Translated by -(k - 1)·s, then scaled by k: the point under the finger stays under it.
  return ui::Matrix::translation(-(k - 1) * s.dx, -(k - 1) * s.dy) * ui::Matrix::scaling(k, k);
}

void ZoomSteps::doubleTap(std::optional<ui::Rect> box, bool still) {
  if (zoomed_) {
    zoomTo(ui::Matrix(), still);
    return;
  }
  if (!box || !tapAt) return;
  const ui::Offset local = *tapAt - box->topLeft();
  haptic(Haptic::selectionClick);
  zoomTo(doubleTapTarget(local, box->size(), matrix_->value()), still);
}

void ZoomSteps::gestureStarted() { ease_->stop(); }

void ZoomSteps::gestureEnded() { set(zoomedAt(matrix_->value())); }

}  // namespace velmo::controls

#include "ui/overlays.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "ui/animated.h"
#include "ui/layout.h"

namespace velmo::ui {

// ---- Bottom sheets ------------------------------------------------------------------------------------------------

namespace {
ModalRoute::Props sheetProps(const SheetOptions& o) {
  ModalRoute::Props p;
  p.opaque = false;
  p.barrierColor = o.barrierColor;
  p.barrierDismissible = o.dismissible;
  p.barrierLabel = o.barrierLabel;
  p.transitionDuration = o.enter;
  p.reverseTransitionDuration = o.exit;
  p.settings = o.settings;
  return p;
}
}  // namespace

SheetRoute::SheetRoute(SheetOptions o) : ModalRoute(sheetProps(o)), options(std::move(o)) {
  inner_.onAttach = [this](ScrollPosition* p) {
    p->divertDrag = [this](double delta, const ScrollMetrics& m) -> double {
      if (!canPull()) return delta;
      // `delta` runs along the scroll offset: negative is the finger moving down.
      if (delta < 0) {
        // Down: the content first scrolls back to its top, the rest lowers the sheet.
        const double toTop = std::max(0.0, m.pixels - m.minScrollExtent);
        const double a = std::min(-delta, toTop);
        const double rest = -delta - a;
        if (rest <= 0) return delta;
        const double left = take(rest);
        return -(a + left);
      }
      if (delta > 0) {
        // Up: a lowered sheet rises before the content scrolls.
        return -take(-delta);
      }
      return delta;
    };
    p->divertRelease = [this](double v, const ScrollMetrics&) {
      if (!dragging_) return false;
      return release(-v);
    };
  };
  inner_.onDetach = [](ScrollPosition* p) {
    p->divertDrag = nullptr;
    p->divertRelease = nullptr;
  };
}

double SheetRoute::sheetHeight() const {
  Node* n = sheetKey_.currentContext();
  const double h = n ? n->size().height : 0;
  return h > 0 ? h : 1;
}

bool SheetRoute::canPull() const {
  return options.enableDrag && options.dismissible && controller_ && !popping_ &&
         controller_->status() != AnimationStatus::reverse && sheetHeight() > 0;
}

double SheetRoute::take(double dy) {
  if (dy == 0 || !canPull()) return dy;
  const double v = controller_->value();
  if (dy < 0 && (!dragging_ || v >= 1)) return dy;
  // The first lowering starts the pull: the sheet now tracks the finger linearly.
  dragging_ = true;
  const double h = sheetHeight();
  const double next = std::clamp(v - dy / h, 0.0, 1.0);
  controller_->setValue(next);
  const double left = dy - (v - next) * h;
  // What rounding leaves over is no distance the content should scroll.
  return std::abs(left) < 1e-9 ? 0.0 : left;
}

void SheetRoute::dragBy(double dy) {
  if (!canPull()) return;
  dragging_ = true;
  const double next = std::clamp(controller_->value() - dy / sheetHeight(), 0.0, 1.0);
  controller_->setValue(next);
}

bool SheetRoute::release(double velocity) {
  const bool wasDragging = dragging_;
  dragging_ = false;
  if (!wasDragging) return false;
  if (!controller_ || popping_ || sheetHeight() <= 0) return true;
  const double v = controller_->value();
  // At full rise the drag end passes on to the content without closing.
  if (v >= 1) return false;
  const bool close = velocity > kSheetCloseVelocity ? true : !(velocity < 0 || v >= kSheetCloseFraction);
  if (close && isCurrent() && navigator_) {
    navigator_->pop();
  } else {
    rt::detach(controller_->forward(), "sheet snap back");
  }
  return true;
}

El SheetRoute::buildPage(BuildContext& ctx) {
  (void)ctx;
  auto b = options.builder;
  return primaryScroll(&inner_, builder([b](BuildContext& c) { return b ? b(c) : nullptr; }));
}

El SheetRoute::buildTransitions(BuildContext& ctx, const Anim& a, const Anim&, El child) {
  const ScreenInfo si = screenInfoOf(ctx);
  const double maxW = Platform::isDesktop() ? options.maxWidth : kInfinity;
  // The ceiling: never above the keyboard and the window's top inset less 12.
  const double maxH = std::max(0.0, std::min(si.size.height * options.maxHeightFraction,
                                             si.size.height - si.viewInsets.bottom - si.padding.top - kSheetTopRoom));
  auto ctrl = controller_;
  auto slide = drive<Offset>(a, [this, ctrl](double t) {
    double v = t;
    if (!dragging_) {
      v = ctrl && ctrl->status() == AnimationStatus::reverse ? curves::easeInCubic->transform(t)
                                                             : curves::easeOutCubic->transform(t);
    }
    return Offset{0, 1 - v};
  });
  GestureDetector::Props g;
  g.behavior = HitTestBehavior::opaque;
  g.onVerticalDragUpdate = [this](const DragUpdateDetails& d) { dragBy(d.primaryDelta); };
  g.onVerticalDragEnd = [this](const DragEndDetails& d) { release(d.primaryVelocity); };
  g.onVerticalDragCancel = [this] { release(0); };
  g.child = keyed(sheetKey_, std::move(child));
  El body = make<GestureDetector>(std::move(g));
  body = make<ConstrainedBox>({BoxConstraints{0, maxW, 0, maxH}, body});
  return align(Alignment::bottomCenter, make<SlideTransition>({.position = slide, .child = body}));
}

rt::Task<std::any> showModalBottomSheet(BuildContext& ctx, SheetOptions o) {
  const bool root = o.useRootNavigator;
  // With animations off the sheet comes and goes at once.
  if (screenInfoOf(ctx).disableAnimations) {
    o.enter = Duration{0};
    o.exit = Duration{0};
  }
  auto route = std::make_shared<SheetRoute>(std::move(o));
  return Navigator::of(ctx, root).push(route);
}

// ---- Toasts --------------------------------------------------------------------------------------------------------

namespace {

std::map<OverlayState*, std::weak_ptr<OverlayEntry>>& toasts() {
  static std::map<OverlayState*, std::weak_ptr<OverlayEntry>> m;
  return m;
}

class ToastHost final : public StatefulElement {
 public:
  ToastHost(ToastOptions o, std::function<void()> gone) : options(std::move(o)), onGone(std::move(gone)) {}
  ToastOptions options;
  std::function<void()> onGone;
  std::unique_ptr<StateBase> createState() const override;
};

class ToastHostState final : public State<ToastHost> {
 public:
  void initState() override {
    AnimationController::Options o;
    o.duration = element().options.enter;
    o.reverseDuration = element().options.exit;
    o.behavior = AnimationBehavior::preserve;  // under reduced motion the toast still fades
    controller_ = AnimationController::create(vsync(), o);
    status_ = rt::listen(controller_->statusChanges(), [this] {
      if (controller_->isDismissed() && leaving_ && element().onGone) element().onGone();
    });
    rt::detach(controller_->forward(), "toast in");
    life_ = rt::Timer::once(std::int64_t(element().options.life.count()), [this] { leave(); });
  }
  void dispose() override {
    life_.cancel();
    status_.reset();
    controller_->dispose();
  }
  void leave() {
    if (leaving_) return;
    leaving_ = true;
    rt::detach(controller_->reverse(), "toast out");
  }
  El build(BuildContext& ctx) override {
    const auto& o = element().options;
    const bool still = motionStill(ctx);
    const ScreenInfo si = screenInfoOf(ctx);
    El content = make<Semantics>({.label = o.announcement, .liveRegion = true, .child = o.content});
    Anim a = controller_;
    El shown;
    if (still) {
      shown = make<FadeTransition>({.opacity = a, .child = content});
    } else {
      auto ctrl = controller_;
      Anim fade = curved(a, curves::easeOut, curves::easeIn);
      auto drop = drive<Offset>(a, [ctrl](double t) {
        const bool out = ctrl->status() == AnimationStatus::reverse;
        const double v = out ? curves::easeIn->transform(t) : curves::easeOutBack->transform(t);
        return Offset{0, -0.6 * (1 - v)};
      });
      shown = make<FadeTransition>({.opacity = fade, .child = make<SlideTransition>({.position = drop, .child = content})});
    }
    return padding(EdgeInsets::fromLTRB(o.sides, si.padding.top + o.top, o.sides, 0), align(Alignment::topCenter, shown));
  }

 private:
  std::shared_ptr<AnimationController> controller_;
  rt::ListenerHandle status_;
  rt::Timer life_;
  bool leaving_ = false;
};

std::unique_ptr<StateBase> ToastHost::createState() const { return std::make_unique<ToastHostState>(); }

}  // namespace

void hideToast(OverlayState& overlay) {
  auto& m = toasts();
  auto it = m.find(&overlay);
  if (it == m.end()) return;
  if (auto e = it->second.lock(); e && e->overlay() == &overlay) e->remove();
  m.erase(it);
}

bool toastShowing(OverlayState& overlay) {
  auto& m = toasts();
  auto it = m.find(&overlay);
  if (it == m.end()) return false;
  auto e = it->second.lock();
  return e && e->overlay() == &overlay;
}

void showToast(OverlayState& overlay, ToastOptions o) {
  hideToast(overlay);
  auto entry = std::make_shared<OverlayEntry>(nullptr);
  std::weak_ptr<OverlayEntry> weak = entry;
  OverlayState* ov = &overlay;
  auto gone = [weak, ov] {
    if (auto e = weak.lock()) {
      e->remove();
      auto& m = toasts();
      if (auto it = m.find(ov); it != m.end() && it->second.lock() == e) m.erase(it);
    }
  };
  auto host = create<ToastHost>(std::move(o), gone);
  entry->builder = [host](BuildContext&) -> El { return host; };
  toasts()[&overlay] = entry;
  overlay.insert(entry);
}

// ---- Menus ------------------------------------------------------------------------------------------------------------

Offset menuSpot(Size window, Size panel, std::optional<Offset> at, std::optional<Rect> anchor, double margin,
                TextDirection dir) {
  const bool rtl = dir == TextDirection::rtl;
  double x = 0, y = 0;
  if (at) {
    // Beside the pointer, on the reading side, flipped when it would cross the far edge.
    if (rtl) {
      x = at->dx - panel.width;
      if (x < margin) x = at->dx;
    } else {
      x = at->dx;
      if (x + panel.width > window.width - margin) x = at->dx - panel.width;
    }
    y = at->dy;
    if (y + panel.height > window.height - margin) y = at->dy - panel.height;
  } else {
    // Under the rectangle (an empty one at the window's centre when there is
    // none), start edges lined up; above it when there is no room below.
    const Rect r = anchor ? *anchor : Rect::fromLTWH(window.width / 2, window.height / 2, 0, 0);
    x = rtl ? r.right - panel.width : r.left;
    y = r.bottom + kMenuGap;
    if (y + panel.height > window.height - margin) y = r.top - panel.height - kMenuGap;
  }
  x = std::clamp(x, margin, std::max(margin, window.width - margin - panel.width));
  y = std::clamp(y, margin, std::max(margin, window.height - margin - panel.height));
  return {x, y};
}

namespace {
class MenuPlace final : public SingleChildLayoutDelegate {
 public:
  MenuPlace(std::optional<Offset> at, std::optional<Rect> anchor, double margin, TextDirection dir)
      : at_(at), anchor_(anchor), margin_(margin), dir_(dir) {}
  BoxConstraints getConstraintsForChild(const BoxConstraints& c) const override {
    return BoxConstraints::loose(Size{std::max(0.0, c.maxWidth - 2 * margin_), std::max(0.0, c.maxHeight - 2 * margin_)});
  }
  Offset getPositionForChild(Size size, Size child) const override {
    return menuSpot(size, child, at_, anchor_, margin_, dir_);
  }
  bool shouldRelayout(const SingleChildLayoutDelegate& old) const override {
    auto* o = dynamic_cast<const MenuPlace*>(&old);
    return !o || o->at_ != at_ || o->anchor_ != anchor_ || o->margin_ != margin_ || o->dir_ != dir_;
  }

 private:
  std::optional<Offset> at_;
  std::optional<Rect> anchor_;
  double margin_;
  TextDirection dir_;
};
}  // namespace

rt::Task<std::any> showMenu(BuildContext& ctx, MenuOptions o) {
  auto place = std::make_shared<MenuPlace>(o.position, o.anchor, o.margin, directionOf(ctx));
  auto b = o.builder;
  auto route = popupRoute(
      [place, b](BuildContext& c) {
        return make<CustomSingleChildLayout>({.delegate = place, .child = b ? b(c) : nullptr});
      },
      {o.label}, o.barrier);
  return Navigator::of(ctx, true).push(route);
}

void closePopups(NavigatorState& nav) {
  nav.popUntil([](const Route& r) {
    auto* m = dynamic_cast<const ModalRoute*>(&r);
    return !m || !m->props.popup;
  });
}

// ---- Dialogs ---------------------------------------------------------------------------------------------------------

rt::Task<std::any> showDialog(BuildContext& ctx, DialogOptions o) {
  ModalRoute::Props p;
  auto b = o.builder;
  p.builder = [b](BuildContext& c) { return center(b ? b(c) : nullptr); };
  p.opaque = false;
  p.barrierColor = o.barrierColor;
  p.barrierDismissible = o.dismissible;
  p.barrierLabel = o.barrierLabel;
  p.transitionDuration = Duration(200);
  p.reverseTransitionDuration = Duration(150);
  p.transitionsBuilder = [](BuildContext&, const Anim& a, const Anim&, El child) {
    Anim c = curved(a, curves::easeOutCubic, curves::easeInCubic);
    auto scale = drive<double>(c, [](double t) { return 0.94 + 0.06 * t; });
    return make<FadeTransition>({.opacity = c, .child = make<ScaleTransition>({.scale = scale, .child = std::move(child)})});
  };
  return Navigator::of(ctx, o.useRootNavigator).push(std::make_shared<ModalRoute>(std::move(p)));
}

}  // namespace velmo::ui

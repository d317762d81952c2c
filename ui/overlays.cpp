#include "ui/overlays.h"

#include <algorithm>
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
      if (!options.enableDrag || !controller_) return delta;
      // Content at its top pulled down: the sheet follows the finger.
      if (delta < 0 && m.pixels <= m.minScrollExtent) {
        dragBy(-delta);
        return 0;
      }
      // A lowered sheet goes back up before the content scrolls.
      const double v = controller_->value();
      if (delta > 0 && v < 1) {
        const double room = (1 - v) * sheetHeight();
        const double take = std::min(room, delta);
        dragBy(-take);
        return delta - take;
      }
      return delta;
    };
    p->divertRelease = [this](double v, const ScrollMetrics&) {
      if (!dragging_) return false;
      release(-v);
      return true;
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

void SheetRoute::dragBy(double dy) {
  if (!options.enableDrag || !controller_ || popping_) return;
  dragging_ = true;
  controller_->setValue(controller_->value() - dy / sheetHeight());
}

void SheetRoute::release(double velocity) {
  if (!controller_ || popping_) return;
  const bool wasDragging = dragging_;
  dragging_ = false;
  if (!wasDragging) return;
  const bool close = velocity > kSheetCloseVelocity ||
                     (controller_->value() < kSheetCloseFraction && velocity > -kSheetCloseVelocity);
  if (close && isCurrent() && navigator_) {
    navigator_->pop();
  } else {
    rt::detach(controller_->forward(), "sheet snap back");
  }
}

El SheetRoute::buildPage(BuildContext& ctx) {
  (void)ctx;
  auto b = options.builder;
  return primaryScroll(&inner_, builder([b](BuildContext& c) { return b ? b(c) : nullptr; }));
}

El SheetRoute::buildTransitions(BuildContext& ctx, const Anim& a, const Anim&, El child) {
  const ScreenInfo si = screenInfoOf(ctx);
  const double maxW = Platform::isDesktop() ? options.maxWidth : kInfinity;
  const double maxH = si.size.height * options.maxHeightFraction;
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

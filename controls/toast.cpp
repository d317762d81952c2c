#include "controls/toast.h"

#include <algorithm>
#include <utility>

#include "controls/theme.h"
#include "controls/motion.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::controls {

// ---- Hooks and bookkeeping ----------------------------------------------------------------------------------------

ToastGate& toastGate() {
  static auto* g = new ToastGate();
  return *g;
}

ToastHost& toastHost() {
  static auto* h = new ToastHost();
  return *h;
}

std::map<ui::OverlayEntryPtr, ui::GlobalKey>& _toastKeys() {
  static auto* m = new std::map<ui::OverlayEntryPtr, ui::GlobalKey>();
  return *m;
}

ui::OverlayEntryPtr& _toastNow() {
  static auto* now = new ui::OverlayEntryPtr();
  return *now;
}

// ---- Asking -------------------------------------------------------------------------------------------------------

void showWremToast(ui::BuildContext& ctx, std::string message, std::function<bool()> still) {
  _toastWhenOpen(&ctx, std::move(message), std::move(still));
}

void showWremToastAnywhere(std::string message, std::function<bool()> still) {
  _toastWhenOpen(nullptr, std::move(message), std::move(still));
}

void _toastWhenOpen(ui::BuildContext* ctx, std::string message, std::function<bool()> still) {
  if (message.empty()) return;
  // The page's context serves only a toast shown while the caller is still
  // in its call: one that waited for an unlock looks for the toast host's
  // overlay alone (the page may have gone meanwhile, and a node is never
  // reached after it went).
  auto calling = std::make_shared<bool>(true);
  auto show = [calling, ctx, message = std::move(message), still = std::move(still)] {
    if (still) {
      bool ok = false;
      try {
        ok = still();
      } catch (...) {
        ok = false;
      }
      if (!ok) return;
    }
    _showWremToast(*calling ? ctx : nullptr, message);
  };
  if (const ToastGate& gate = toastGate()) {
    gate(std::move(show));
  } else {
    show();
  }
  *calling = false;
}

void _dropToast(const ui::OverlayEntryPtr& entry) {
  auto& keys = _toastKeys();
  auto it = keys.find(entry);
  if (it == keys.end()) return;
  keys.erase(it);
  if (entry->mounted()) entry->remove();
}

void _showWremToast(ui::BuildContext* ctx, std::string message) {
  ui::OverlayState* overlay = nullptr;
  try {
    if (const ToastHost& host = toastHost()) overlay = host();
    // Without a host the page's root overlay; a page no longer on screen shows nothing.
    if (!overlay && ctx && ctx->mounted()) overlay = ui::Overlay::of(*ctx, true);
  } catch (...) {
    overlay = nullptr;
  }
  if (!overlay) return;

  if (ui::OverlayEntryPtr now = _toastNow()) {
    auto it = _toastKeys().find(now);
    ToastState* state = it == _toastKeys().end() ? nullptr : it->second.currentState<ToastState>();
    if (!state) {
      _dropToast(now);
    } else {
      state->leave();
    }
  }

  ui::GlobalKey key("toast");
  auto entry = std::make_shared<ui::OverlayEntry>(nullptr);
  std::weak_ptr<ui::OverlayEntry> weak = entry;
  auto gone = [weak] {
    ui::OverlayEntryPtr e = weak.lock();
    if (!e) return;
    _dropToast(e);
    if (_toastNow() == e) _toastNow().reset();
  };
  ui::El toast = ui::make<Toast>(ui::Key(key), {.text = std::move(message), .onGone = gone});
  entry->builder = [toast](ui::BuildContext&) -> ui::El { return toast; };
  _toastKeys().emplace(entry, key);
  _toastNow() = entry;
  overlay->insert(entry);
}

void wremClearToasts() {
  _toastNow().reset();
  auto keys = std::move(_toastKeys());
  _toastKeys().clear();
  for (auto& [entry, key] : keys) {
    // The same removal as _dropToast: the entry is out of the map already, so
    // a gone callback that comes later removes nothing.
    if (entry->mounted()) entry->remove();
  }
}

// ---- The control --------------------------------------------------------------------------------------------------

std::unique_ptr<ui::StateBase> Toast::createState() const { return std::make_unique<ToastState>(); }

void ToastState::initState() {
  const Timing& t = WremTimings::toast();
  ui::AnimationController::Options o;
  o.duration = ui::Duration(std::int64_t(t.forwardMs));
  o.reverseDuration = ui::Duration(std::int64_t(t.reverseMs));
  // Under reduced motion the toast still fades over its own times.
  o.behavior = ui::AnimationBehavior::preserve;
  o.debugLabel = "toast";
  motion_ = ui::AnimationController::create(vsync(), o);
  status_ = rt::listen(motion_->statusChanges(), [this] {
    if (leaving_ && motion_->isDismissed()) {
      auto gone = element().props.onGone;
      if (gone) gone();
    }
  });
  rt::detach(motion_->forward(), "toast in");
  life_ = rt::Timer::once(std::int64_t(WremTimings::toastLifeMs), [this] { leave(); });
}

void ToastState::dispose() {
  life_.cancel();
  status_.reset();
  motion_->dispose();
}

double ToastState::shown() const { return motion_->value(); }

void ToastState::leave() {
  if (leaving_ || !mounted()) return;
  leaving_ = true;
  life_.cancel();
  setState();
  rt::detach(motion_->reverse(), "toast out");
}

void ToastState::dragBy(double dy) {
  if (!mounted() || still_) return;
  const double next = std::clamp(dragY_ + dy, -ToastDrag::maxUp, 0.0);
  if (next != dragY_) setState([&] { dragY_ = next; });
}

void ToastState::release(double velocity) {
  if (!mounted()) return;
  if (dragY_ < -ToastDrag::leaveBeyond || velocity < -ToastDrag::leaveFaster) {
    leave();
    return;
  }
  if (dragY_ != 0) setState([&] { dragY_ = 0; });
}

ui::El toastFace(const std::string& text) {
  using namespace ui;
  using TM = WremToastMetrics;
  BoxDecoration box;
  box.color = WremColors::surface2();
  box.borderRadius = BorderRadius::circular(TM::radius);
  box.border = Border::all(WremColors::amber().withOpacity(TM::borderAlpha), TM::border);
  box.boxShadow = {BoxShadow{.color = WremColors::ink().withOpacity(TM::shadowAlpha),
                             .offset = Offset{0, TM::shadowDrop},
                             .blurRadius = TM::shadowBlur}};
  El card = make<Container>({.padding = EdgeInsets::symmetric(TM::padX, TM::padY),
                             .decoration = box,
                             .child = make<Text>({.text = text, .style = WremType::sans({.size = TM::textSize})})});
  return make<Semantics>({.label = text, .liveRegion = true, .container = true, .excludeSemantics = true,
                          .child = card});
}

ui::El toastPose(ui::El face, double v, bool leaving, double dragY, bool still) {
  using namespace ui;
  const Timing& t = WremTimings::toast();
  const double fade = std::clamp(v, 0.0, 1.0);
  if (still) return opacity(fade, std::move(face));
  const double b = leaving ? t.reverseCurve->transform(v) : t.forwardCurve->transform(v);
  const double scale = WremTimings::toastScaleFrom + (1 - WremTimings::toastScaleFrom) * b;
  const double dy = (1 - b) * -WremTimings::toastDrop + dragY;
  return opacity(fade, Transform::translate(Offset{0, dy}, Transform::scale(scale, std::move(face))));
}

ui::El ToastState::build(ui::BuildContext& ctx) {
  using namespace ui;
  still_ = motionStill(ctx);
  const ScreenInfo si = screenInfoOf(ctx);
  // The motion, rebuilt on every tick.
  auto motion = motion_;
  El moving = make<AnimatedBuilder>({.animation = motion_,
                                     .builder = [this, motion](BuildContext&, const El& child) -> El {
                                       return toastPose(child, motion->value(), leaving_, dragY_, still_);
                                     },
                                     // The card is drawn once into a layer; its motion moves the layer.
                                     .child = repaintBoundary(toastFace(element().props.text),
                                                              WremToastMetrics::shadowBlur * 2)});

  GestureDetector::Props g;
  g.behavior = HitTestBehavior::opaque;
  g.onTap = [this] { leave(); };
  g.onVerticalDragUpdate = [this](const DragUpdateDetails& d) { dragBy(d.primaryDelta); };
  g.onVerticalDragEnd = [this](const DragEndDetails& d) { release(d.primaryVelocity); };
  g.onVerticalDragCancel = [this] { release(0); };
  g.child = moving;
  El gestures = make<GestureDetector>(std::move(g));
  return make<Stack>({.children = {make<Positioned>({.left = WremMetrics::toastSide,
                                                     .top = si.padding.top + WremMetrics::toastTop,
                                                     .right = WremMetrics::toastSide,
                                                     .child = gestures})}});
}

}  // namespace velmo::controls

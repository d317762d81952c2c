#include "ui/zoom_view.h"

#include <algorithm>
#include <cmath>

#include "ui/basic.h"
#include "ui/gestures.h"

namespace velmo::ui {

double maxAxisScale(const Matrix& m) {
  return std::max(std::hypot(m.xx, m.yx), std::hypot(m.xy, m.yy));
}

Matrix lerp(const Matrix& a, const Matrix& b, double t) {
  return {lerpDouble(a.xx, b.xx, t), lerpDouble(a.yx, b.yx, t), lerpDouble(a.xy, b.xy, t),
          lerpDouble(a.yy, b.yy, t), lerpDouble(a.x0, b.x0, t), lerpDouble(a.y0, b.y0, t)};
}

Matrix keepInside(const Matrix& m, Size size) {
  Matrix out = m;
  const double kx = m.xx, ky = m.yy;
  // The child spans [x0, x0 + k·w]: it must reach from 0 to w.
  const double minX = std::min(0.0, size.width * (1 - kx)), minY = std::min(0.0, size.height * (1 - ky));
  out.x0 = std::clamp(m.x0, minX, std::max(minX, 0.0));
  out.y0 = std::clamp(m.y0, minY, std::max(minY, 0.0));
  if (kx <= 1) out.x0 = size.width * (1 - kx) / 2;
  if (ky <= 1) out.y0 = size.height * (1 - ky) / 2;
  return out;
}

Matrix zoomAbout(const Matrix& m, Offset point, double factor, Size size, double minScale, double maxScale) {
  const double k = maxAxisScale(m);
  if (!(k > 0) || !(factor > 0)) return m;
  const double next = std::clamp(k * factor, minScale, maxScale);
  const double f = next / k;
  const Matrix scaled = Matrix::about(point, Matrix::scaling(f, f)) * m;
  return keepInside(scaled, size);
}

Matrix panBy(const Matrix& m, Offset delta, Size size) {
  return keepInside(Matrix::translation(delta.dx, delta.dy) * m, size);
}

namespace {

class ZoomViewState final : public State<ZoomView> {
 public:
  void initState() override { listen(); }
  void didUpdateElement(const ZoomView& old) override {
    if (old.props.controller != element().props.controller) listen();
  }
  void dispose() override { changed_.reset(); }

  El build(BuildContext&) override {
    const auto& p = element().props;
    const Matrix m = p.controller ? p.controller->value() : Matrix();
    El inside = clipRect(make<Transform>({.transform = m, .child = p.child}));
    // One detector whether or not panning is on (the child keeps its place in
    // the tree); without panning it has no drags.
    GestureDetector::Props g;
    g.behavior = HitTestBehavior::opaque;
    if (p.panEnabled) {
      g.onPanStart = [this](const DragStartDetails&) {
        if (!touches_.empty() && touches_.size() >= 2) return;
        panning_ = true;
        begin();
      };
      g.onPanUpdate = [this](const DragUpdateDetails& d) {
        if (!panning_ || touches_.size() >= 2) return;
        set(panBy(now(), d.delta, box()));
      };
      g.onPanEnd = [this](const DragEndDetails&) { endPan(); };
      g.onPanCancel = [this] { endPan(); };
    }
    g.child = std::move(inside);
    inside = make<GestureDetector>(std::move(g));
    Listener::Props l;
    l.behavior = HitTestBehavior::opaque;
    l.onPointerScroll = [this](const PointerEvent& e) { wheel(e); };
    l.onPointerPinch = [this](const PointerEvent& e) { pinch(e); };
    l.onPointerDown = [this](const PointerEvent& e) { touch(e, true); };
    l.onPointerMove = [this](const PointerEvent& e) { touch(e, true); };
    l.onPointerUp = [this](const PointerEvent& e) { touch(e, false); };
    l.onPointerCancel = [this](const PointerEvent& e) { touch(e, false); };
    l.child = std::move(inside);
    return make<Listener>(std::move(l));
  }

 private:
  void listen() {
    changed_.reset();
    if (auto* c = element().props.controller) changed_ = rt::listen(*c, [this] {
      if (mounted()) setState();
    });
  }
  Size box() const { return context().size(); }
  Matrix now() const {
    const auto* c = element().props.controller;
    return c ? c->value() : Matrix();
  }
  void set(const Matrix& m) {
    if (auto* c = element().props.controller) c->setValue(m);
  }
  void begin() {
    if (auto& f = element().props.onInteractionStart) f();
  }
  void end() {
    if (auto& f = element().props.onInteractionEnd) f();
  }
  void endPan() {
    if (!panning_) return;
    panning_ = false;
    end();
  }
  void zoom(Offset at, double factor) {
    const auto& p = element().props;
    set(zoomAbout(now(), at, factor, box(), p.minScale, p.maxScale));
  }

  void wheel(const PointerEvent& e) {
    const auto& p = element().props;
    if (e.device == PointerDevice::touchpad) {
      // Two fingers on a touchpad move the picture while it may be panned.
      if (!p.panEnabled) return;
      e.handled = true;
      begin();
      set(panBy(now(), -e.scrollDelta, box()));
      end();
      return;
    }
    if (!p.scaleEnabled || e.scrollDelta.dy == 0) return;
    e.handled = true;
    begin();
    zoom(e.localPosition, std::exp(-e.scrollDelta.dy / p.wheelFactor));
    end();
  }

  void pinch(const PointerEvent& e) {
    if (!element().props.scaleEnabled) return;
    e.handled = true;
    switch (e.pinchPhase) {
      case PinchPhase::begin:
        pinching_ = true;
        lastPinch_ = e.pinchScale > 0 ? e.pinchScale : 1;
        begin();
        break;
      case PinchPhase::update:
        if (!pinching_) {
          pinching_ = true;
          lastPinch_ = 1;
          begin();
        }
        if (e.pinchScale > 0 && lastPinch_ > 0) zoom(e.localPosition, e.pinchScale / lastPinch_);
        lastPinch_ = e.pinchScale;
        break;
      case PinchPhase::end:
        if (!pinching_) return;
        pinching_ = false;
        end();
        break;
    }
  }

  // Two fingers on the screen pinch about the point between them.
  void touch(const PointerEvent& e, bool down) {
    if (e.device != PointerDevice::touch) return;
    if (!down) {
      if (!touches_.erase(e.pointer)) return;
      if (touches_.size() < 2 && twoFinger_) {
        twoFinger_ = false;
        end();
      }
      return;
    }
    touches_[e.pointer] = e.localPosition;
    if (touches_.size() != 2 || !element().props.scaleEnabled) return;
    const Offset a = touches_.begin()->second, b = std::next(touches_.begin())->second;
    const double spread = (a - b).distance();
    const Offset mid = (a + b) / 2;
    if (!twoFinger_) {
      twoFinger_ = true;
      panning_ = false;
      begin();
    } else if (lastSpread_ > 0 && spread > 0) {
      Matrix m = zoomAbout(now(), mid, spread / lastSpread_, box(), element().props.minScale, element().props.maxScale);
      if (element().props.panEnabled) m = panBy(m, mid - lastMid_, box());
      set(m);
    }
    lastSpread_ = spread;
    lastMid_ = mid;
  }

  rt::ListenerHandle changed_;
  bool panning_ = false;
  bool pinching_ = false;
  double lastPinch_ = 1;
  std::map<int, Offset> touches_;
  bool twoFinger_ = false;
  double lastSpread_ = 0;
  Offset lastMid_;
};

}  // namespace

std::unique_ptr<StateBase> ZoomView::createState() const { return std::make_unique<ZoomViewState>(); }

}  // namespace velmo::ui

#include "ui/gestures.h"

#include <algorithm>
#include <cmath>

namespace velmo::ui {

// ---- PointerRouter ------------------------------------------------------------------------

void PointerRouter::addRoute(int pointer, const void* owner, Route r) {
  auto& v = routes_[pointer];
  for (auto& e : v) {
    if (e.first == owner) {
      e.second = std::make_shared<Route>(std::move(r));
      return;
    }
  }
  v.emplace_back(owner, std::make_shared<Route>(std::move(r)));
}

void PointerRouter::removeRoute(int pointer, const void* owner) {
  auto it = routes_.find(pointer);
  if (it == routes_.end()) return;
  auto& v = it->second;
  v.erase(std::remove_if(v.begin(), v.end(), [owner](const auto& e) { return e.first == owner; }), v.end());
  if (v.empty()) routes_.erase(it);
}

std::uint64_t PointerRouter::addGlobalRoute(Route r) {
  const auto id = nextGlobal_++;
  global_.emplace_back(id, std::make_shared<Route>(std::move(r)));
  return id;
}

void PointerRouter::removeGlobalRoute(std::uint64_t id) {
  global_.erase(std::remove_if(global_.begin(), global_.end(), [id](const auto& e) { return e.first == id; }),
                global_.end());
}

void PointerRouter::routeGlobal(const PointerEvent& e) {
  auto snapshot = global_;
  for (auto& [id, fn] : snapshot) {
    const bool still = std::any_of(global_.begin(), global_.end(), [id = id](const auto& g) { return g.first == id; });
    if (still) (*fn)(e);
  }
}

void PointerRouter::route(const PointerEvent& e) {
  auto it = routes_.find(e.pointer);
  if (it == routes_.end()) return;
  auto snapshot = it->second;
  for (auto& [owner, fn] : snapshot) {
    auto cur = routes_.find(e.pointer);
    if (cur == routes_.end()) break;
    const bool still = std::any_of(cur->second.begin(), cur->second.end(),
                                   [&](const auto& r) { return r.first == owner && r.second == fn; });
    if (still) (*fn)(e);
  }
}

std::size_t PointerRouter::routeCount(int pointer) const {
  auto it = routes_.find(pointer);
  return it == routes_.end() ? 0 : it->second.size();
}

// ---- GestureArena -----------------------------------------------------------------------------

void GestureArena::add(int pointer, GestureArenaMember* m) {
  auto& a = arenas_[pointer];
  if (std::find(a.members.begin(), a.members.end(), m) == a.members.end()) a.members.push_back(m);
}

void GestureArena::close(int pointer) {
  auto it = arenas_.find(pointer);
  if (it == arenas_.end()) return;
  it->second.open = false;
  tryResolve(pointer);
}

void GestureArena::sweep(int pointer) {
  auto it = arenas_.find(pointer);
  if (it == arenas_.end()) return;
  if (it->second.held) {
    it->second.pendingSweep = true;
    return;
  }
  Arena a = std::move(it->second);
  arenas_.erase(it);
  if (a.members.empty()) return;
  a.members.front()->acceptGesture(pointer);
  for (std::size_t i = 1; i < a.members.size(); ++i) a.members[i]->rejectGesture(pointer);
}

void GestureArena::hold(int pointer) {
  auto it = arenas_.find(pointer);
  if (it != arenas_.end()) it->second.held = true;
}

void GestureArena::release(int pointer) {
  auto it = arenas_.find(pointer);
  if (it == arenas_.end()) return;
  it->second.held = false;
  if (it->second.pendingSweep) sweep(pointer);
}

void GestureArena::tryResolve(int pointer) {
  auto it = arenas_.find(pointer);
  if (it == arenas_.end()) return;
  Arena& a = it->second;
  if (a.members.size() == 1) {
    GestureArenaMember* only = a.members.front();
    arenas_.erase(it);
    only->acceptGesture(pointer);
  } else if (a.members.empty()) {
    arenas_.erase(it);
  } else if (a.eagerWinner) {
    resolveInFavor(pointer, a.eagerWinner);
  }
}

void GestureArena::resolveInFavor(int pointer, GestureArenaMember* winner) {
  auto it = arenas_.find(pointer);
  if (it == arenas_.end()) return;
  Arena a = std::move(it->second);
  arenas_.erase(it);
  for (auto* m : a.members) {
    if (m != winner) m->rejectGesture(pointer);
  }
  winner->acceptGesture(pointer);
}

void GestureArena::accept(int pointer, GestureArenaMember* m) {
  auto it = arenas_.find(pointer);
  if (it == arenas_.end()) return;
  if (std::find(it->second.members.begin(), it->second.members.end(), m) == it->second.members.end()) return;
  if (it->second.open) {
    if (!it->second.eagerWinner) it->second.eagerWinner = m;
  } else {
    resolveInFavor(pointer, m);
  }
}

void GestureArena::reject(int pointer, GestureArenaMember* m) {
  auto it = arenas_.find(pointer);
  if (it == arenas_.end()) return;
  auto& v = it->second.members;
  auto pos = std::find(v.begin(), v.end(), m);
  if (pos == v.end()) return;
  v.erase(pos);
  if (it->second.eagerWinner == m) it->second.eagerWinner = nullptr;
  const bool open = it->second.open;
  m->rejectGesture(pointer);
  if (!open) tryResolve(pointer);
}

void GestureArena::forget(GestureArenaMember* m) {
  std::vector<int> emptied;
  for (auto& [p, a] : arenas_) {
    a.members.erase(std::remove(a.members.begin(), a.members.end(), m), a.members.end());
    if (a.eagerWinner == m) a.eagerWinner = nullptr;
    if (a.members.empty()) emptied.push_back(p);
  }
  for (int p : emptied) arenas_.erase(p);
}

// ---- MouseTracker ----------------------------------------------------------------------------------

void MouseTracker::update(const PointerEvent& e, bool isHover) {
  PointerEvent ev = e;
  last_ = e;
  std::vector<std::pair<MouseTarget*, Matrix>> now;
  if (hitTest) {
    HitTestResult r = hitTest(e.position);
    for (const auto& entry : r.path) {
      if (auto* t = dynamic_cast<MouseTarget*>(entry.target)) now.emplace_back(t, entry.windowToLocal);
    }
  }
  auto contains = [](const auto& v, MouseTarget* t) {
    return std::any_of(v.begin(), v.end(), [t](const auto& p) { return p.first == t; });
  };
  auto old = current_;
  current_ = now;
  for (auto& [t, m] : old) {
    if (!contains(now, t)) {
      ev.localPosition = m.apply(e.position);
      t->mouseExit(ev);
    }
  }
  for (auto it = now.rbegin(); it != now.rend(); ++it) {
    if (!contains(old, it->first) && contains(current_, it->first)) {
      ev.localPosition = it->second.apply(e.position);
      it->first->mouseEnter(ev);
    }
  }
  if (isHover) {
    for (auto& [t, m] : now) {
      if (!contains(current_, t)) continue;
      ev.localPosition = m.apply(e.position);
      t->mouseHover(ev);
    }
  }
  MouseCursor c = MouseCursor::basic();
  for (auto& [t, m] : current_) {
    MouseCursor mc = t->cursorAt(m.apply(e.position));
    if (!mc.deferred()) {
      c = mc;
      break;
    }
  }
  if (!(c == cursor_)) {
    cursor_ = c;
    if (onCursor) onCursor(cursor_);
  }
}

void MouseTracker::refresh() {
  if (last_) update(*last_, false);
}

void MouseTracker::exitAll(const PointerEvent& e) {
  auto old = std::move(current_);
  current_.clear();
  PointerEvent ev = e;
  for (auto& [t, m] : old) {
    ev.localPosition = m.apply(e.position);
    t->mouseExit(ev);
  }
  last_.reset();
  if (!(cursor_ == MouseCursor::basic())) {
    cursor_ = MouseCursor::basic();
    if (onCursor) onCursor(cursor_);
  }
}

void MouseTracker::forget(MouseTarget* t) {
  current_.erase(std::remove_if(current_.begin(), current_.end(), [t](const auto& p) { return p.first == t; }),
                 current_.end());
}

bool MouseTracker::hovering(const MouseTarget* t) const {
  return std::any_of(current_.begin(), current_.end(), [t](const auto& p) { return p.first == t; });
}

// ---- HardwareKeyboard -----------------------------------------------------------------------------

std::uint64_t HardwareKeyboard::addHandler(Handler h) {
  const auto id = next_++;
  handlers_.emplace_back(id, std::make_shared<Handler>(std::move(h)));
  return id;
}

void HardwareKeyboard::removeHandler(std::uint64_t id) {
  handlers_.erase(std::remove_if(handlers_.begin(), handlers_.end(), [id](const auto& e) { return e.first == id; }),
                  handlers_.end());
}

bool HardwareKeyboard::handle(const KeyEvent& e) {
  if (e.action == KeyAction::up) {
    pressed_.erase(e.logicalKey);
  } else {
    pressed_.insert(e.logicalKey);
  }
  modifiers_ = e.modifiers;
  auto snapshot = handlers_;
  for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
    if ((*it->second)(e)) return true;
  }
  return false;
}

void HardwareKeyboard::clear() {
  pressed_.clear();
  modifiers_ = 0;
}

// ---- Velocity ----------------------------------------------------------------------------------------

Velocity Velocity::clampMagnitude(double min, double max) const {
  const double m = pixelsPerSecond.distance();
  if (m < min) return {};
  if (m > max) return {pixelsPerSecond * (max / m)};
  return *this;
}

void VelocityTracker::addPosition(double timeMs, Offset p) {
  samples_.push_back({timeMs, p});
  if (samples_.size() > 20) samples_.erase(samples_.begin());
}

Velocity VelocityTracker::velocity() const {
  if (samples_.size() < 2) return {};
  const double newest = samples_.back().t;
  std::vector<Sample> use;
  double prev = newest;
  for (auto it = samples_.rbegin(); it != samples_.rend(); ++it) {
    if (newest - it->t > 100 || prev - it->t > 40) break;
    use.push_back(*it);
    prev = it->t;
  }
  if (use.size() < 2) return {};
  double mt = 0, mx = 0, my = 0;
  for (auto& s : use) {
    mt += s.t;
    mx += s.p.dx;
    my += s.p.dy;
  }
  const double n = double(use.size());
  mt /= n;
  mx /= n;
  my /= n;
  double stt = 0, stx = 0, sty = 0;
  for (auto& s : use) {
    stt += (s.t - mt) * (s.t - mt);
    stx += (s.t - mt) * (s.p.dx - mx);
    sty += (s.t - mt) * (s.p.dy - my);
  }
  if (stt <= 0) return {};
  return {Offset{stx / stt * 1000, sty / stt * 1000}};
}

// ---- GestureRecognizer ---------------------------------------------------------------------------------

GestureRecognizer::~GestureRecognizer() { GestureRecognizer::dispose(); }

void GestureRecognizer::addPointer(const PointerEvent& down, const HitTestEntry& entry, GestureBinding& binding) {
  binding_ = &binding;
  if (!supportedDevices.empty() && !supportedDevices.count(down.device)) return;
  if (!isPointerAllowed(down)) return;
  pendingEntry_ = &entry;
  addAllowedPointer(down);
  pendingEntry_ = nullptr;
}

bool GestureRecognizer::isPointerAllowed(const PointerEvent& down) const { return down.buttons & kPrimaryButton; }

void GestureRecognizer::dispose() {
  if (!binding_) return;
  for (auto& [p, m] : tracked_) binding_->router.removeRoute(p, this);
  tracked_.clear();
  binding_->arena.forget(this);
  entered_.clear();
}

void GestureRecognizer::startTrackingPointer(int pointer, const Matrix& windowToLocal) {
  if (!binding_) return;
  const Matrix m = pendingEntry_ ? pendingEntry_->windowToLocal : windowToLocal;
  tracked_[pointer] = m;
  binding_->router.addRoute(pointer, this, [this](const PointerEvent& e) { handleEvent(e); });
  binding_->arena.add(pointer, this);
  entered_.insert(pointer);
}

void GestureRecognizer::stopTrackingPointer(int pointer) {
  if (!binding_ || !tracked_.count(pointer)) return;
  binding_->router.removeRoute(pointer, this);
  tracked_.erase(pointer);
  if (tracked_.empty()) didStopTrackingLastPointer(pointer);
}

void GestureRecognizer::resolve(bool accepted) {
  auto pointers = entered_;
  for (int p : pointers) resolvePointer(p, accepted);
}

void GestureRecognizer::resolvePointer(int pointer, bool accepted) {
  if (!binding_ || !entered_.count(pointer)) return;
  if (accepted) {
    binding_->arena.accept(pointer, this);
  } else {
    entered_.erase(pointer);
    binding_->arena.reject(pointer, this);
  }
}

Offset GestureRecognizer::toLocal(int pointer, Offset window) const {
  auto it = tracked_.find(pointer);
  return it == tracked_.end() ? window : it->second.apply(window);
}

// ---- Tap -----------------------------------------------------------------------------------------------

bool TapGestureRecognizer::isPointerAllowed(const PointerEvent& down) const {
  if (down.buttons & kPrimaryButton) return onTapDown || onTapUp || onTap || onTapCancel;
  if (down.buttons & kSecondaryButton) {
    return onSecondaryTapDown || onSecondaryTapUp || onSecondaryTap || onSecondaryTapCancel;
  }
  return false;
}

void TapGestureRecognizer::addAllowedPointer(const PointerEvent& down) {
  if (state_ != St::ready) return;
  state_ = St::possible;
  pointer_ = down.pointer;
  button_ = (down.buttons & kPrimaryButton) ? kPrimaryButton : kSecondaryButton;
  won_ = false;
  sentDown_ = false;
  up_.reset();
  startTrackingPointer(down.pointer, Matrix());
  down_ = {down.position, toLocal(down.pointer, down.position), down.device, button_};
  deadline_ = rt::Timer::once(kPressTimeoutMs, [this] {
    if (state_ == St::possible) checkDown();
  });
}

void TapGestureRecognizer::handleEvent(const PointerEvent& e) {
  if (e.pointer != pointer_ || state_ != St::possible) return;
  switch (e.kind) {
    case PointerKind::move:
      if ((e.position - down_.globalPosition).distance() > kTouchSlop) {
        // Dragged off: the tap is cancelled.
        resolve(false);
        if (state_ == St::possible) cancel();
      }
      break;
    case PointerKind::up:
      up_ = TapDetails{e.position, toLocal(e.pointer, e.position), e.device, button_};
      stopTrackingPointer(e.pointer);
      if (won_) checkUp();
      break;
    case PointerKind::cancel:
      resolve(false);
      if (state_ == St::possible) cancel();
      break;
    default:
      break;
  }
}

void TapGestureRecognizer::acceptGesture(int pointer) {
  if (pointer != pointer_ || state_ != St::possible) return;
  won_ = true;
  checkDown();
  if (up_) checkUp();
}

void TapGestureRecognizer::rejectGesture(int pointer) {
  if (pointer != pointer_ || state_ != St::possible) return;
  entered_.erase(pointer);
  cancel();
}

void TapGestureRecognizer::checkDown() {
  if (sentDown_) return;
  sentDown_ = true;
  deadline_.cancel();
  if (button_ == kPrimaryButton) {
    if (onTapDown) onTapDown(down_);
  } else if (onSecondaryTapDown) {
    onSecondaryTapDown(down_);
  }
}

void TapGestureRecognizer::checkUp() {
  if (!won_ || !up_) return;
  const TapDetails up = *up_;
  const int button = button_;
  reset();
  if (button == kPrimaryButton) {
    if (onTapUp) onTapUp(up);
    if (onTap) onTap();
  } else {
    if (onSecondaryTapUp) onSecondaryTapUp(up);
    if (onSecondaryTap) onSecondaryTap();
  }
}

void TapGestureRecognizer::cancel() {
  const bool sent = sentDown_;
  const int button = button_;
  reset();
  if (!sent) return;
  if (button == kPrimaryButton) {
    if (onTapCancel) onTapCancel();
  } else if (onSecondaryTapCancel) {
    onSecondaryTapCancel();
  }
}

void TapGestureRecognizer::reset() {
  deadline_.cancel();
  stopTrackingPointer(pointer_);
  entered_.erase(pointer_);
  state_ = St::ready;
  won_ = false;
  sentDown_ = false;
  up_.reset();
}

void TapGestureRecognizer::dispose() {
  deadline_.cancel();
  GestureRecognizer::dispose();
  state_ = St::ready;
}

// ---- Double tap ---------------------------------------------------------------------------------------------

bool DoubleTapGestureRecognizer::isPointerAllowed(const PointerEvent& down) const {
  return (down.buttons & kPrimaryButton) && (onDoubleTap || onDoubleTapDown);
}

void DoubleTapGestureRecognizer::addAllowedPointer(const PointerEvent& down) {
  if (firstDone_) {
    if (trackingPointer_ >= 0 || (down.position - firstAt_).distance() > kDoubleTapSlop) return;
    trackingPointer_ = down.pointer;
    downAt_ = down.position;
    startTrackingPointer(down.pointer, Matrix());
    if (onDoubleTapDown) onDoubleTapDown({down.position, toLocal(down.pointer, down.position), down.device});
  } else if (!firstPointer_) {
    firstPointer_ = down.pointer;
    trackingPointer_ = down.pointer;
    downAt_ = down.position;
    startTrackingPointer(down.pointer, Matrix());
  }
}

void DoubleTapGestureRecognizer::handleEvent(const PointerEvent& e) {
  if (e.pointer != trackingPointer_) return;
  switch (e.kind) {
    case PointerKind::move:
      if ((e.position - downAt_).distance() > kTouchSlop) reset();
      break;
    case PointerKind::up:
      if (!firstDone_) {
        firstTapDone(e.pointer, e.position);
      } else {
        stopTrackingPointer(e.pointer);
        timer_.cancel();
        auto pointers = entered_;
        firstPointer_.reset();
        firstDone_ = false;
        trackingPointer_ = -1;
        for (int p : pointers) {
          resolvePointer(p, true);
          if (binding_) binding_->arena.release(p);
        }
        entered_.clear();
        if (onDoubleTap) onDoubleTap();
      }
      break;
    case PointerKind::cancel:
      reset();
      break;
    default:
      break;
  }
}

void DoubleTapGestureRecognizer::firstTapDone(int pointer, Offset at) {
  firstDone_ = true;
  firstAt_ = at;
  trackingPointer_ = -1;
  stopTrackingPointer(pointer);
  if (binding_) binding_->arena.hold(pointer);
  timer_ = rt::Timer::once(kDoubleTapTimeoutMs, [this] { reset(); });
}

void DoubleTapGestureRecognizer::rejectGesture(int pointer) {
  entered_.erase(pointer);
  if ((firstPointer_ && *firstPointer_ == pointer) || pointer == trackingPointer_) reset();
}

void DoubleTapGestureRecognizer::reset() {
  timer_.cancel();
  const bool wasSecond = firstDone_ && trackingPointer_ >= 0;
  if (wasSecond && onDoubleTapCancel) onDoubleTapCancel();
  auto pointers = entered_;
  const auto first = firstPointer_;
  const bool held = firstDone_;
  firstPointer_.reset();
  firstDone_ = false;
  trackingPointer_ = -1;
  for (auto& [p, m] : std::map<int, Matrix>(tracked_)) stopTrackingPointer(p);
  for (int p : pointers) resolvePointer(p, false);
  if (held && first && binding_) binding_->arena.release(*first);
}

void DoubleTapGestureRecognizer::dispose() {
  timer_.cancel();
  GestureRecognizer::dispose();
  firstPointer_.reset();
  firstDone_ = false;
  trackingPointer_ = -1;
}

// ---- Long press -----------------------------------------------------------------------------------------------

bool LongPressGestureRecognizer::isPointerAllowed(const PointerEvent& down) const {
  return (down.buttons & kPrimaryButton) && (onLongPress || onLongPressStart || onLongPressEnd || onLongPressUp);
}

void LongPressGestureRecognizer::addAllowedPointer(const PointerEvent& down) {
  if (state_ != St::ready) return;
  state_ = St::possible;
  pointer_ = down.pointer;
  startTrackingPointer(down.pointer, Matrix());
  down_ = {down.position, toLocal(down.pointer, down.position), down.device, kPrimaryButton};
  last_ = down.position;
  won_ = false;
  due_ = false;
  deadline_ = rt::Timer::once(durationMs, [this] {
    if (state_ != St::possible) return;
    due_ = true;
    if (won_) {
      fire();
    } else {
      resolvePointer(pointer_, true);
    }
  });
}

void LongPressGestureRecognizer::handleEvent(const PointerEvent& e) {
  if (e.pointer != pointer_) return;
  switch (e.kind) {
    case PointerKind::move:
      last_ = e.position;
      if (state_ == St::possible && (e.position - down_.globalPosition).distance() > kTouchSlop) {
        resolve(false);
        reset();
      }
      break;
    case PointerKind::up: {
      if (state_ == St::accepted) {
        TapDetails end{e.position, toLocal(e.pointer, e.position), e.device};
        reset();
        if (onLongPressEnd) onLongPressEnd(end);
        if (onLongPressUp) onLongPressUp();
      } else {
        resolve(false);
        reset();
      }
      break;
    }
    case PointerKind::cancel:
      if (state_ == St::accepted && onLongPressCancel) onLongPressCancel();
      resolve(false);
      reset();
      break;
    default:
      break;
  }
}

void LongPressGestureRecognizer::acceptGesture(int pointer) {
  if (pointer != pointer_ || state_ != St::possible) return;
  // Winning the arena early (alone in it, or the others gone, as when a tap
  // is dragged off) is not a long press: the press must last its time, and a
  // move past the slop or an early release still ends it.
  if (!due_) {
    won_ = true;
    return;
  }
  fire();
}

void LongPressGestureRecognizer::fire() {
  state_ = St::accepted;
  deadline_.cancel();
  if (onLongPressStart) onLongPressStart(down_);
  if (onLongPress) onLongPress();
}

void LongPressGestureRecognizer::rejectGesture(int pointer) {
  if (pointer != pointer_) return;
  entered_.erase(pointer);
  if (state_ == St::possible) reset();
}

void LongPressGestureRecognizer::reset() {
  deadline_.cancel();
  won_ = false;
  due_ = false;
  stopTrackingPointer(pointer_);
  entered_.erase(pointer_);
  state_ = St::ready;
}

void LongPressGestureRecognizer::dispose() {
  deadline_.cancel();
  GestureRecognizer::dispose();
  state_ = St::ready;
}

// ---- Drag ---------------------------------------------------------------------------------------------------

bool DragGestureRecognizer::isPointerAllowed(const PointerEvent& down) const {
  return (down.buttons & kPrimaryButton) && (onStart || onUpdate || onEnd || onDown);
}

bool DragGestureRecognizer::pastSlop(Offset moved, PointerDevice dev) const {
  const double slop = slopFor(dev);
  switch (axis_) {
    case DragAxis::vertical:
      return std::abs(moved.dy) > slop;
    case DragAxis::horizontal:
      return std::abs(moved.dx) > slop;
    case DragAxis::free:
      return moved.distance() > slop;
  }
  return false;
}

void DragGestureRecognizer::addAllowedPointer(const PointerEvent& down) {
  if (state_ != St::ready) return;
  state_ = St::possible;
  pointer_ = down.pointer;
  device_ = down.device;
  downGlobal_ = lastGlobal_ = down.position;
  pending_ = {};
  tracker_.reset();
  tracker_.addPosition(down.timeMs, down.position);
  startTrackingPointer(down.pointer, Matrix());
  if (onDown) onDown({down.position, toLocal(down.pointer, down.position), down.device});
}

void DragGestureRecognizer::handleEvent(const PointerEvent& e) {
  if (e.pointer != pointer_) return;
  switch (e.kind) {
    case PointerKind::move: {
      tracker_.addPosition(e.timeMs, e.position);
      const Offset prevLocal = toLocal(e.pointer, lastGlobal_);
      const Offset nowLocal = toLocal(e.pointer, e.position);
      lastGlobal_ = e.position;
      const Offset d = nowLocal - prevLocal;
      if (state_ == St::possible) {
        pending_ += d;
        if (pastSlop(pending_, e.device)) resolvePointer(pointer_, true);
      } else if (state_ == St::accepted && onUpdate) {
        onUpdate({along(d), primary(d), e.position, nowLocal});
      }
      break;
    }
    case PointerKind::up: {
      tracker_.addPosition(e.timeMs, e.position);
      if (state_ == St::accepted) {
        Velocity v = tracker_.velocity();
        v.pixelsPerSecond = along(v.pixelsPerSecond);
        v = v.clampMagnitude(kMinFlingVelocity, kMaxFlingVelocity);
        const double pv = primary(v.pixelsPerSecond);
        reset();
        if (onEnd) onEnd({v, pv});
      } else {
        resolve(false);
        reset();
      }
      break;
    }
    case PointerKind::cancel: {
      const bool started = state_ == St::accepted;
      resolve(false);
      reset();
      if (started && onCancel) onCancel();
      break;
    }
    default:
      break;
  }
}

void DragGestureRecognizer::acceptGesture(int pointer) {
  if (pointer != pointer_ || state_ != St::possible) return;
  state_ = St::accepted;
  if (onStart) onStart({downGlobal_, toLocal(pointer, downGlobal_), device_});
  const Offset d = pending_;
  pending_ = {};
  if (onUpdate && (d.dx != 0 || d.dy != 0)) {
    onUpdate({along(d), primary(d), lastGlobal_, toLocal(pointer, lastGlobal_)});
  }
}

void DragGestureRecognizer::rejectGesture(int pointer) {
  if (pointer != pointer_) return;
  entered_.erase(pointer);
  if (state_ == St::possible) reset();
}

void DragGestureRecognizer::didStopTrackingLastPointer(int) {}

void DragGestureRecognizer::reset() {
  stopTrackingPointer(pointer_);
  entered_.erase(pointer_);
  state_ = St::ready;
  pending_ = {};
}

void DragGestureRecognizer::dispose() {
  GestureRecognizer::dispose();
  state_ = St::ready;
}

}  // namespace velmo::ui

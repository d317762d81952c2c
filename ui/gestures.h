#pragma once
// Input: pointer routes (per pointer and global), the gesture arena in which
// recognisers compete for a pointer, the recognisers (tap with secondary tap,
// double tap, long press, vertical/horizontal/free drags with release
// velocity), velocity tracking, mouse tracking (enter/exit/hover, cursors) and
// the hardware keyboard's state and handlers.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "runtime/clock.h"
#include "ui/events.h"
#include "ui/geometry.h"
#include "ui/render.h"

namespace velmo::ui {

// Touch slop: how far a finger may move before a tap becomes a drag.
inline constexpr double kTouchSlop = 18;
// Pointers that move precisely (mouse, stylus, touchpad) start drags sooner.
inline constexpr double kPreciseSlop = 2;
inline constexpr double kDoubleTapSlop = 100;
inline constexpr int kDoubleTapTimeoutMs = 300;
inline constexpr int kLongPressTimeoutMs = 500;
inline constexpr int kPressTimeoutMs = 100;
inline constexpr double kMinFlingVelocity = 50;
inline constexpr double kMaxFlingVelocity = 8000;

inline double slopFor(PointerDevice d) { return d == PointerDevice::touch ? kTouchSlop : kPreciseSlop; }

// ---- Routing ------------------------------------------------------------------------

class PointerRouter {
 public:
  using Route = std::function<void(const PointerEvent&)>;
  void addRoute(int pointer, const void* owner, Route r);
  void removeRoute(int pointer, const void* owner);
  // Sees every pointer event before hit testing does.
  std::uint64_t addGlobalRoute(Route r);
  void removeGlobalRoute(std::uint64_t id);
  void routeGlobal(const PointerEvent& e);
  void route(const PointerEvent& e);
  std::size_t routeCount(int pointer) const;

 private:
  std::map<int, std::vector<std::pair<const void*, std::shared_ptr<Route>>>> routes_;
  std::vector<std::pair<std::uint64_t, std::shared_ptr<Route>>> global_;
  std::uint64_t nextGlobal_ = 1;
};

// ---- Arena ------------------------------------------------------------------------------

class GestureArenaMember {
 public:
  virtual ~GestureArenaMember() = default;
  virtual void acceptGesture(int pointer) = 0;
  virtual void rejectGesture(int pointer) = 0;
};

class GestureArena {
 public:
  void add(int pointer, GestureArenaMember* m);
  // No more members join; a lone member wins at once.
  void close(int pointer);
  // The pointer went up: unless held, the first member wins.
  void sweep(int pointer);
  void hold(int pointer);
  void release(int pointer);
  void accept(int pointer, GestureArenaMember* m);
  void reject(int pointer, GestureArenaMember* m);
  // A member going away leaves every arena.
  void forget(GestureArenaMember* m);
  bool has(int pointer) const { return arenas_.count(pointer) > 0; }

 private:
  struct Arena {
    std::vector<GestureArenaMember*> members;
    bool open = true;
    bool held = false;
    bool pendingSweep = false;
    GestureArenaMember* eagerWinner = nullptr;
  };
  void tryResolve(int pointer);
  void resolveInFavor(int pointer, GestureArenaMember* winner);
  std::map<int, Arena> arenas_;
};

// ---- Mouse tracking --------------------------------------------------------------------------

// A render object that wants hover events and may choose the cursor.
class MouseTarget {
 public:
  virtual ~MouseTarget() = default;
  virtual MouseCursor cursorAt(Offset) const { return {}; }
  virtual void mouseEnter(const PointerEvent&) {}
  virtual void mouseExit(const PointerEvent&) {}
  virtual void mouseHover(const PointerEvent&) {}
};

class MouseTracker {
 public:
  std::function<void(const MouseCursor&)> onCursor;
  std::function<HitTestResult(Offset)> hitTest;
  // A mouse moved (or the layout changed under a still mouse).
  void update(const PointerEvent& e, bool isHover);
  void refresh();  // after a frame: the same pointer, a new layout
  void exitAll(const PointerEvent& e);
  void forget(MouseTarget* t);
  bool hovering(const MouseTarget* t) const;
  std::optional<Offset> lastPosition() const { return last_ ? std::optional<Offset>(last_->position) : std::nullopt; }
  const MouseCursor& cursor() const { return cursor_; }

 private:
  std::vector<std::pair<MouseTarget*, Matrix>> current_;
  std::optional<PointerEvent> last_;
  MouseCursor cursor_ = MouseCursor::basic();
};

// ---- Keyboard ---------------------------------------------------------------------------------

class HardwareKeyboard {
 public:
  using Handler = std::function<bool(const KeyEvent&)>;
  // Handlers run newest first until one answers true (handled).
  std::uint64_t addHandler(Handler h);
  void removeHandler(std::uint64_t id);
  bool handle(const KeyEvent& e);
  bool isPressed(std::uint32_t logicalKey) const { return pressed_.count(logicalKey) > 0; }
  int modifiers() const { return modifiers_; }
  bool shift() const { return modifiers_ & kShift; }
  bool control() const { return modifiers_ & kControl; }
  bool alt() const { return modifiers_ & kAlt; }
  bool meta() const { return modifiers_ & kMeta; }
  void clear();

 private:
  std::set<std::uint32_t> pressed_;
  int modifiers_ = 0;
  std::vector<std::pair<std::uint64_t, std::shared_ptr<Handler>>> handlers_;
  std::uint64_t next_ = 1;
};

struct GestureBinding {
  PointerRouter router;
  GestureArena arena;
  MouseTracker mouse;
  HardwareKeyboard keyboard;
};

// ---- Velocity --------------------------------------------------------------------------------

struct Velocity {
  Offset pixelsPerSecond;
  Velocity clampMagnitude(double min, double max) const;
};

class VelocityTracker {
 public:
  void addPosition(double timeMs, Offset position);
  // A least-squares fit over the last 100 ms of movement.
  Velocity velocity() const;
  void reset() { samples_.clear(); }

 private:
  struct Sample {
    double t;
    Offset p;
  };
  std::vector<Sample> samples_;
};

// ---- Recognisers ---------------------------------------------------------------------------------

struct TapDetails {
  Offset globalPosition;
  Offset localPosition;
  PointerDevice device = PointerDevice::mouse;
  int buttons = kPrimaryButton;
};

struct DragStartDetails {
  Offset globalPosition, localPosition;
  PointerDevice device = PointerDevice::mouse;
};
struct DragUpdateDetails {
  Offset delta;          // local
  double primaryDelta = 0;  // along the drag's axis (0 for free drags)
  Offset globalPosition, localPosition;
};
struct DragEndDetails {
  Velocity velocity;
  double primaryVelocity = 0;
};

class GestureRecognizer : public GestureArenaMember {
 public:
  ~GestureRecognizer() override;
  // A pointer went down on the area; the recogniser decides whether to compete.
  void addPointer(const PointerEvent& down, const HitTestEntry& entry, GestureBinding& binding);
  virtual bool isPointerAllowed(const PointerEvent& down) const;
  // Leaves every arena and stops tracking.
  virtual void dispose();
  // Only these devices (all when empty).
  std::set<PointerDevice> supportedDevices;

 protected:
  virtual void addAllowedPointer(const PointerEvent& down) = 0;
  virtual void handleEvent(const PointerEvent& e) = 0;
  virtual void didStopTrackingLastPointer(int) {}
  void startTrackingPointer(int pointer, const Matrix& windowToLocal);
  void stopTrackingPointer(int pointer);
  void resolve(bool accepted);
  void resolvePointer(int pointer, bool accepted);
  Offset toLocal(int pointer, Offset window) const;
  GestureBinding* binding_ = nullptr;
  std::map<int, Matrix> tracked_;
  std::set<int> entered_;  // arenas joined

 private:
  const HitTestEntry* pendingEntry_ = nullptr;
};

class TapGestureRecognizer final : public GestureRecognizer {
 public:
  std::function<void(const TapDetails&)> onTapDown, onTapUp, onSecondaryTapDown, onSecondaryTapUp;
  std::function<void()> onTap, onTapCancel, onSecondaryTap, onSecondaryTapCancel;
  bool isPointerAllowed(const PointerEvent& down) const override;
  void acceptGesture(int pointer) override;
  void rejectGesture(int pointer) override;
  void dispose() override;

 protected:
  void addAllowedPointer(const PointerEvent& down) override;
  void handleEvent(const PointerEvent& e) override;

 private:
  void reset();
  void checkDown();
  void checkUp();
  void cancel();
  enum class St { ready, possible, defunct } state_ = St::ready;
  int pointer_ = 0;
  int button_ = 0;
  bool won_ = false, sentDown_ = false;
  TapDetails down_;
  std::optional<TapDetails> up_;
  rt::Timer deadline_;
};

class DoubleTapGestureRecognizer final : public GestureRecognizer {
 public:
  std::function<void()> onDoubleTap;
  std::function<void(const TapDetails&)> onDoubleTapDown;
  std::function<void()> onDoubleTapCancel;
  bool isPointerAllowed(const PointerEvent& down) const override;
  void acceptGesture(int) override {}
  void rejectGesture(int pointer) override;
  void dispose() override;

 protected:
  void addAllowedPointer(const PointerEvent& down) override;
  void handleEvent(const PointerEvent& e) override;

 private:
  void reset();
  void firstTapDone(int pointer, Offset at);
  std::optional<int> firstPointer_;
  Offset firstAt_;
  bool firstDone_ = false;
  int trackingPointer_ = -1;
  Offset downAt_;
  rt::Timer timer_;
};

class LongPressGestureRecognizer final : public GestureRecognizer {
 public:
  std::function<void(const TapDetails&)> onLongPressStart, onLongPressEnd;
  std::function<void()> onLongPress, onLongPressUp, onLongPressCancel;
  int durationMs = kLongPressTimeoutMs;
  bool isPointerAllowed(const PointerEvent& down) const override;
  void acceptGesture(int pointer) override;
  void rejectGesture(int pointer) override;
  void dispose() override;

 protected:
  void addAllowedPointer(const PointerEvent& down) override;
  void handleEvent(const PointerEvent& e) override;

 private:
  void reset();
  void fire();
  enum class St { ready, possible, accepted, defunct } state_ = St::ready;
  int pointer_ = 0;
  bool won_ = false;  // the arena is ours; the long press waits for its time
  bool due_ = false;  // the press has lasted its time
  TapDetails down_;
  Offset last_;
  rt::Timer deadline_;
};

enum class DragAxis { vertical, horizontal, free };

class DragGestureRecognizer final : public GestureRecognizer {
 public:
  explicit DragGestureRecognizer(DragAxis axis) : axis_(axis) {}
  std::function<void(const DragStartDetails&)> onDown, onStart;
  std::function<void(const DragUpdateDetails&)> onUpdate;
  std::function<void(const DragEndDetails&)> onEnd;
  std::function<void()> onCancel;
  DragAxis axis() const { return axis_; }
  bool isPointerAllowed(const PointerEvent& down) const override;
  void acceptGesture(int pointer) override;
  void rejectGesture(int pointer) override;
  void dispose() override;

 protected:
  void addAllowedPointer(const PointerEvent& down) override;
  void handleEvent(const PointerEvent& e) override;
  void didStopTrackingLastPointer(int pointer) override;

 private:
  double primary(Offset d) const { return axis_ == DragAxis::vertical ? d.dy : axis_ == DragAxis::horizontal ? d.dx : 0; }
  Offset along(Offset d) const {
    return axis_ == DragAxis::vertical ? Offset{0, d.dy} : axis_ == DragAxis::horizontal ? Offset{d.dx, 0} : d;
  }
  bool pastSlop(Offset moved, PointerDevice dev) const;
  void reset();
  DragAxis axis_;
  enum class St { ready, possible, accepted } state_ = St::ready;
  int pointer_ = 0;
  PointerDevice device_ = PointerDevice::mouse;
  Offset downGlobal_, pending_, lastGlobal_;
  VelocityTracker tracker_;
};

}  // namespace velmo::ui

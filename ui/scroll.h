#pragma once
// Scrolling: positions and their controllers, physics (bouncing and clamping),
// scroll notifications, the scrollable that turns drags, wheels and keys into
// offsets, a single-child scroll view and a lazily built list (only the rows in
// view and a margin are built and laid out; a reversed list puts item 0 at the
// bottom with offset 0 there; keyed rows keep their place on screen when rows
// arrive before them).
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "runtime/clock.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "ui/animation.h"
#include "ui/basic.h"
#include "ui/element.h"
#include "ui/gestures.h"

namespace velmo::ui {

class ScrollPosition;
class ScrollableState;

// ---- Metrics and notifications ------------------------------------------------------------------------

struct ScrollMetrics {
  double pixels = 0;
  double minScrollExtent = 0;
  double maxScrollExtent = 0;
  double viewportDimension = 0;
  Axis axis = Axis::vertical;
  bool reversed = false;
  double extentBefore() const { return std::max(0.0, pixels - minScrollExtent); }
  double extentAfter() const { return std::max(0.0, maxScrollExtent - pixels); }
  bool outOfRange() const { return pixels < minScrollExtent || pixels > maxScrollExtent; }
  bool atEdge() const { return pixels == minScrollExtent || pixels == maxScrollExtent; }
};

enum class ScrollNotificationKind { start, update, overscroll, end, userDirection, metrics };
enum class ScrollDirection { idle, forward, reverse };

struct ScrollNotification {
  ScrollNotificationKind kind = ScrollNotificationKind::update;
  ScrollMetrics metrics;
  // Scrollables between the listener and the one that scrolled (0: the nearest).
  int depth = 0;
  // True while a finger or the mouse drags the content (false for flings, wheels, animations).
  bool dragging = false;
  double scrollDelta = 0;  // update: how far the position moved
  double overscroll = 0;   // overscroll: what the physics refused
  std::optional<double> dragVelocity;  // end of a drag: release velocity along the axis
  ScrollDirection direction = ScrollDirection::idle;
  Node* context = nullptr;  // the scrollable's node
};

// Sees the scroll notifications of the scrollables below; answering true stops them here.
class ScrollNotificationListener final : public StatelessElement {
 public:
  struct Props {
    std::function<bool(const ScrollNotification&)> onNotification;
    El child;
  };
  explicit ScrollNotificationListener(Props p) : props(std::move(p)) {}
  Props props;
  El build(BuildContext&) const override { return props.child; }
};
// Sends n up from ctx through the listeners above (depth grows past each scrollable).
void dispatchScrollNotification(BuildContext& ctx, ScrollNotification n);

// ---- Physics ----------------------------------------------------------------------------------------------

class ScrollPhysics {
 public:
  virtual ~ScrollPhysics() = default;
  // The part of a user drag delta (in pixels) the position takes.
  virtual double applyPhysicsToUserOffset(const ScrollMetrics& m, double offset) const = 0;
  // Where the position goes when it is set to `value`: the refused part (overscroll).
  virtual double applyBoundaryConditions(const ScrollMetrics& m, double value) const = 0;
  // The motion after a release (nullptr: stay).
  virtual SimulationPtr createBallisticSimulation(const ScrollMetrics& m, double velocity) const = 0;
  // Whether the position takes drags even when the content fits (always scrollable).
  bool alwaysScrollable = true;
  // Wheels and touchpads may pull the content this far past the leading edge (0: not at all).
  double wheelOverscroll = 0;
  double minFlingVelocity = kMinFlingVelocity;
  double maxFlingVelocity = kMaxFlingVelocity;
};
using PhysicsPtr = std::shared_ptr<const ScrollPhysics>;

// Overscrolls with growing resistance and springs back; fling slows down by friction.
class BouncingScrollPhysics final : public ScrollPhysics {
 public:
  BouncingScrollPhysics() { wheelOverscroll = 120; }
  double applyPhysicsToUserOffset(const ScrollMetrics& m, double offset) const override;
  double applyBoundaryConditions(const ScrollMetrics&, double) const override { return 0; }
  SimulationPtr createBallisticSimulation(const ScrollMetrics& m, double velocity) const override;
  // Friction applied to the user's drag when overscrolled.
  static double frictionFactor(double overscrollFraction);
};

// Stops at the edges.
class ClampingScrollPhysics final : public ScrollPhysics {
 public:
  double applyPhysicsToUserOffset(const ScrollMetrics&, double offset) const override { return offset; }
  double applyBoundaryConditions(const ScrollMetrics& m, double value) const override;
  SimulationPtr createBallisticSimulation(const ScrollMetrics& m, double velocity) const override;
};

PhysicsPtr bouncingPhysics();
PhysicsPtr clampingPhysics();

// Exponential slow-down (drag coefficient per second), stopping at a velocity.
class FrictionSimulation final : public Simulation {
 public:
  FrictionSimulation(double drag, double position, double velocity, Tolerance t = {});
  double x(double s) const override;
  double dx(double s) const override;
  bool isDone(double s) const override;
  double finalX() const;

 private:
  double drag_, x0_, v0_, logDrag_;
};

// Friction inside [min, max]; past an edge (or starting past it) a spring takes it back to the edge.
class BouncingSimulation final : public Simulation {
 public:
  BouncingSimulation(double position, double velocity, double min, double max, Tolerance t = {});
  double x(double s) const override;
  double dx(double s) const override;
  bool isDone(double s) const override;

 private:
  SimulationPtr current(double s) const;
  double min_, max_;
  SimulationPtr first_;
  mutable SimulationPtr spring_;
  mutable double springStart_ = -1;
};

// ---- Positions and controllers ----------------------------------------------------------------------------

class ScrollPosition {
 public:
  ScrollPosition(PhysicsPtr physics, Vsync vsync, double initialPixels);
  ~ScrollPosition();
  ScrollPosition(const ScrollPosition&) = delete;
  ScrollPosition& operator=(const ScrollPosition&) = delete;

  double pixels() const { return m_.pixels; }
  const ScrollMetrics& metrics() const { return m_; }
  double minScrollExtent() const { return m_.minScrollExtent; }
  double maxScrollExtent() const { return m_.maxScrollExtent; }
  double viewportDimension() const { return m_.viewportDimension; }
  bool haveDimensions() const { return haveDimensions_; }
  const PhysicsPtr& physics() const { return physics_; }
  void setPhysics(PhysicsPtr p) { physics_ = std::move(p); }

  // Fires on every change of pixels.
  rt::Notifier& changes() { return changes_; }
  // True while the user drags (finger or mouse on the content).
  rt::ValueNotifier<bool>& userDragging() { return dragging_; }
  // True while the position moves for any reason (drag, fling, wheel, animation).
  rt::ValueNotifier<bool>& isScrolling() { return scrolling_; }
  // The velocity (pixels per second along the offset) of the fling running now;
  // none while no fling runs (a drag, a wheel, a driven animation or rest).
  std::optional<double> flingVelocity() const;
  // Which way the user moves the content: set by drags and wheels (and kept by
  // the fling a drag lets go into), idle once that motion ends or the
  // position is moved by code (a jump or a driven animation).
  ScrollDirection userScrollDirection() const { return userDirection_; }

  // Moves without animation (stops any motion), then settles back in range if needed.
  void jumpTo(double pixels);
  rt::Task<void> animateTo(double pixels, Duration d, CurvePtr curve = curves::easeOutCubic);
  // One page forward or back (keyboard), with a short animation.
  void page(int pages);
  // A wheel or touchpad scroll of `delta` pixels along the scroll direction.
  void pointerScroll(double delta);

  // --- drags
  void beginDrag();
  void dragUpdate(double delta);  // in pixels along the scroll offset (not screen direction)
  void endDrag(double velocity);  // pixels per second along the scroll offset
  void cancelDrag() { endDrag(0); }
  // A consumer that can take drag deltas before the position does (a sheet
  // pulled down by its own content): it answers the part it did not take.
  std::function<double(double delta, const ScrollMetrics&)> divertDrag;
  // ... and may take the release too (answers true when it did).
  std::function<bool(double velocity, const ScrollMetrics&)> divertRelease;

  void goBallistic(double velocity);
  void stop();

  // --- for viewports
  // The viewport's size along the axis; answers whether it changed.
  bool applyViewportDimension(double d);
  // The content's extents after layout; may start a settle when now out of range.
  bool applyContentDimensions(double min, double max);
  // Shifts pixels without a notification of movement (layout keeping rows in place).
  void correctBy(double delta);
  void setAxis(Axis a, bool reversed) {
    m_.axis = a;
    m_.reversed = reversed;
  }
  // Called with every notification (the scrollable sends them up the tree).
  std::function<void(ScrollNotification)> onNotification;

 private:
  double setPixels(double v);
  void notify(ScrollNotificationKind k, double delta = 0, double over = 0, std::optional<double> vel = {});
  void startActivity();
  void endActivity(std::optional<double> velocity = std::nullopt);
  void armWheelSettle();
  void setUserDirection(double delta);
  PhysicsPtr physics_;
  Vsync vsync_;
  ScrollMetrics m_;
  bool haveDimensions_ = false;
  bool haveContent_ = false;
  bool active_ = false;  // between start and end notifications
  rt::Notifier changes_;
  rt::ValueNotifier<bool> dragging_{false};
  rt::ValueNotifier<bool> scrolling_{false};
  std::shared_ptr<AnimationController> motion_;
  rt::ListenerHandle motionListen_, statusListen_;
  bool ballistic_ = false;
  bool animating_ = false;
  bool diverting_ = false;
  ScrollDirection userDirection_ = ScrollDirection::idle;
  rt::Timer wheelSettle_;
};

class ScrollController {
 public:
  explicit ScrollController(double initialOffset = 0) : initialOffset(initialOffset) {}
  ~ScrollController();
  ScrollController(const ScrollController&) = delete;
  ScrollController& operator=(const ScrollController&) = delete;

  double initialOffset;
  // The offset of the one attached position; 0 unless exactly one position is attached.
  double offset() const { return positions_.size() == 1 ? positions_[0]->pixels() : 0; }
  bool hasClients() const { return !positions_.empty(); }
  std::size_t positionCount() const { return positions_.size(); }
  // The one attached position (throws unless exactly one is attached).
  ScrollPosition& position() const;
  const std::vector<ScrollPosition*>& positions() const { return positions_; }
  void jumpTo(double offset);
  rt::Task<void> animateTo(double offset, Duration d, CurvePtr curve = curves::easeOutCubic);
  bool userDragging() const;
  // Fires whenever an attached position moves.
  rt::Notifier& changes() { return changes_; }

  void attach(ScrollPosition* p);
  void detach(ScrollPosition* p);
  // Told about each position that attaches (a sheet diverts its content's drags).
  std::function<void(ScrollPosition*)> onAttach;
  std::function<void(ScrollPosition*)> onDetach;

 private:
  std::vector<ScrollPosition*> positions_;
  std::vector<rt::ListenerHandle> listens_;
  rt::Notifier changes_;
};

// ---- Viewports -------------------------------------------------------------------------------------------------

// Marks a render box that shows a scrolled window onto its content (the scroll
// view's and the lazy list's viewports).
class ViewportMark {
 public:
  virtual ~ViewportMark() = default;
};
// The nearest viewport that encloses ro (ro itself excluded), or none.
RenderObject* enclosingViewport(const RenderObject& ro);
// The part of box that shows in its nearest enclosing viewport, in the
// viewport's coordinates; none when there is no viewport, when either is not a
// laid-out box or when box is not attached. May be empty. With viewport given,
// the viewport box is written there.
std::optional<Rect> visibleInViewport(const RenderObject& box, const RenderBox** viewport = nullptr);

// ---- Scrollable --------------------------------------------------------------------------------------------

struct ScrollViewportInfo {
  ScrollPosition* position = nullptr;
  Axis axis = Axis::vertical;
  bool reverse = false;
};

class Scrollable final : public StatefulElement {
 public:
  struct Props {
    Axis axis = Axis::vertical;
    bool reverse = false;  // offset 0 at the bottom (or the end)
    ScrollController* controller = nullptr;  // a private one when absent
    PhysicsPtr physics;                      // bouncing when absent
    // Builds the viewport that shows the content at the position.
    std::function<El(BuildContext&, const ScrollViewportInfo&)> viewportBuilder;
    // Devices whose drags scroll (touch and stylus when empty; a mouse drag selects on the desktop).
    std::set<PointerDevice> dragDevices;
    bool primary = false;  // provides its controller to descendants as the primary one
  };
  explicit Scrollable(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;

  // The nearest scrollable's state above ctx.
  static ScrollableState* of(BuildContext& ctx);
  // Scrolls the nearest scrollable so that ctx's box sits at `alignment` (0 leading edge, 0.5 centre, 1 trailing).
  static rt::Task<void> ensureVisible(BuildContext& ctx, double alignment = 0, Duration d = Duration(0),
                                      CurvePtr curve = curves::easeInOut);
  // The offset at which ctx's box sits at `alignment` in the nearest scrollable.
  static std::optional<double> offsetToReveal(BuildContext& ctx, double alignment);
};

class ScrollableState : public State<Scrollable> {
 public:
  ScrollPosition& position() { return *position_; }
  RenderBox* viewportBox() const;
  // Keyboard: PageUp/PageDown/Home/End/arrows (answers whether it took the key).
  bool handleKey(const KeyEvent& e);

  void initState() override;
  void didUpdateElement(const Scrollable& old) override;
  void dispose() override;
  El build(BuildContext& ctx) override;

 private:
  void attachController();
  double toOffsetDelta(double screenDelta) const;
  std::unique_ptr<ScrollPosition> position_;
  ScrollController* attached_ = nullptr;
  std::unique_ptr<ScrollController> own_;
};

// The primary scroll controller for descendants (sheets hand theirs to their content).
struct PrimaryScrollValue {
  ScrollController* controller = nullptr;
  bool operator==(const PrimaryScrollValue&) const = default;
};
ScrollController* primaryScrollController(BuildContext& ctx);
El primaryScroll(ScrollController* c, El child);

// ---- Views --------------------------------------------------------------------------------------------------

// One child, as long as it wants along the axis, scrolled.
class SingleChildScrollView final : public StatelessElement {
 public:
  struct Props {
    Axis axis = Axis::vertical;
    bool reverse = false;
    ScrollController* controller = nullptr;
    PhysicsPtr physics;
    EdgeInsets padding;
    bool primary = false;  // use the primary controller above when no controller is given
    El child;
  };
  explicit SingleChildScrollView(Props p) : props(std::move(p)) {}
  Props props;
  El build(BuildContext& ctx) const override;
};

// A lazily built list of rows.
class ListView final : public StatelessElement {
 public:
  struct Props {
    int itemCount = 0;
    std::function<El(BuildContext&, int index)> itemBuilder;
    // Where a row with this key is now (keeps rows and their place across inserts).
    std::function<std::optional<int>(const Key&)> findChildIndex;
    Axis axis = Axis::vertical;
    bool reverse = false;  // item 0 at the bottom (the end), offset 0 there
    ScrollController* controller = nullptr;
    PhysicsPtr physics;
    EdgeInsets padding;
    double cacheExtent = 250;  // built beyond each edge of the view
    std::optional<double> itemExtent;  // every row this long (skips measuring)
    double estimatedItemExtent = 56;   // the guess for rows never laid out
    bool primary = false;
  };
  explicit ListView(Props p) : props(std::move(p)) {}
  Props props;
  El build(BuildContext& ctx) const override;
};

// The list's viewport element (used by ListView; screens may use it with their own Scrollable).
class LazyListViewport final : public RenderElement {
 public:
  struct Props {
    ScrollPosition* position = nullptr;
    Axis axis = Axis::vertical;
    bool reverse = false;
    int itemCount = 0;
    std::function<El(BuildContext&, int index)> itemBuilder;
    std::function<std::optional<int>(const Key&)> findChildIndex;
    EdgeInsets padding;
    double cacheExtent = 250;
    std::optional<double> itemExtent;
    double estimatedItemExtent = 56;
  };
  explicit LazyListViewport(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<Node> createNode() const override;
  std::unique_ptr<RenderObject> createRenderObject(BuildContext& ctx) const override;
  void updateRenderObject(BuildContext& ctx, RenderObject& ro) const override;
};

// How many rows a lazy list has built now (tests and benchmarks).
struct LazyListStats {
  int built = 0;      // rows mounted now
  int firstIndex = -1, lastIndex = -1;
  int buildsLastLayout = 0;  // rows built or rebuilt during the last layout
};
LazyListStats lazyListStats(RenderObject* viewport);

// ---- Scrollbar ------------------------------------------------------------------------------------------------

// Where a scrollbar's track and thumb go in a box of `box` size for these metrics
// (vertical: along the end edge; horizontal: along the bottom). The thumb is as
// long as the visible share of the content (at least `minThumbLength`) and sits
// where the visible part is; a reversed view has offset 0 at the bottom (end).
struct ScrollbarGeometry {
  bool visible = false;  // false when the content fits
  Rect track, thumb;
  double travel = 0;     // how far the thumb can move along the track
};
ScrollbarGeometry scrollbarGeometry(const ScrollMetrics& m, Size box, double thickness, double margin,
                                    double minThumbLength, bool startSide = false);

// A scrollbar over a scroll view, for the desktop: the thumb follows the offset
// and the extents, dragging it moves the offset in proportion (clamped to the
// extents), and a press on the track beside it pages towards the press.
class Scrollbar final : public StatefulElement {
 public:
  struct Props {
    // The scroll view's controller; the first scrollable below when absent.
    ScrollController* controller = nullptr;
    double thickness = 8;
    double margin = 2;
    double minThumbLength = 24;
    Color thumbColor = Color(0x66808080);
    Color activeThumbColor = Color(0xB0808080);  // while dragged
    Color trackColor = Color(0x00000000);
    El child;
  };
  explicit Scrollbar(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

class ScrollbarState final : public State<Scrollbar> {
 public:
  // The position the bar shows (null when none or several are attached).
  ScrollPosition* position();
  // The track and thumb as laid out now (local coordinates).
  ScrollbarGeometry geometry();
  bool dragging() const { return dragging_; }
  El build(BuildContext& ctx) override;

 private:
  friend class RenderScrollbar;
  void pointer(const PointerEvent& e, Offset local);
  bool dragging_ = false;
  double grabAt_ = 0, grabPixels_ = 0;
};

}  // namespace velmo::ui

#pragma once
// Everyday elements: builders and keyed subtrees, inherited scopes (screen
// information, text direction, ticker mode, default text style), boxes and
// decorations, effects on whole subtrees (opacity, transforms, clips, alpha
// masks, colour filters, repaint boundaries), custom painters, pointer input
// (listeners, gesture detectors, mouse regions, ignore/absorb) and semantics.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/notifier.h"
#include "ui/animation.h"
#include "ui/element.h"
#include "ui/gestures.h"
#include "ui/layout.h"
#include "ui/paint.h"
#include "ui/text.h"

namespace velmo::ui {

// ---- Builders ----------------------------------------------------------------------------------------

class Builder final : public StatelessElement {
 public:
  struct Props {
    std::function<El(BuildContext&)> builder;
  };
  explicit Builder(Props p) : props(std::move(p)) {}
  Props props;
  El build(BuildContext& ctx) const override { return props.builder ? props.builder(ctx) : nullptr; }
};
El builder(std::function<El(BuildContext&)> fn);

// A state-holding builder: setState rebuilds it.
class StatefulBuilder final : public StatefulElement {
 public:
  using SetState = std::function<void(const std::function<void()>&)>;
  struct Props {
    std::function<El(BuildContext&, const SetState&)> builder;
  };
  explicit StatefulBuilder(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

// Gives a subtree a key (identity among siblings, or a global key).
class KeyedSubtree final : public StatelessElement {
 public:
  explicit KeyedSubtree(El child) : child_(std::move(child)) {}
  El build(BuildContext&) const override { return child_; }

 private:
  El child_;
};
El keyed(Key key, El child);

// Rebuilds when any of the listenables change (their owner keeps them alive).
class ListenableBuilder final : public StatefulElement {
 public:
  struct Props {
    std::vector<rt::Notifier*> listenables;
    std::function<El(BuildContext&, const El& child)> builder;
    El child;
  };
  explicit ListenableBuilder(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

// Rebuilds on every change of an animation (kept alive by this element).
class AnimatedBuilder final : public StatefulElement {
 public:
  struct Props {
    Anim animation;
    std::function<El(BuildContext&, const El& child)> builder;
    El child;
  };
  explicit AnimatedBuilder(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

template <class T>
class ValueListenableBuilder final : public StatefulElement {
 public:
  struct Props {
    rt::ValueNotifier<T>* valueListenable = nullptr;
    std::function<El(BuildContext&, const T&, const El& child)> builder;
    El child;
  };
  explicit ValueListenableBuilder(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override {
    class S : public State<ValueListenableBuilder<T>> {
     public:
      void initState() override { listen(); }
      void didUpdateElement(const ValueListenableBuilder<T>& old) override {
        if (old.props.valueListenable != this->element().props.valueListenable) listen();
      }
      void dispose() override { handle_.reset(); }
      El build(BuildContext& ctx) override {
        const auto& p = this->element().props;
        static const T empty{};
        return p.builder(ctx, p.valueListenable ? p.valueListenable->value() : empty, p.child);
      }

     private:
      void listen() {
        handle_.reset();
        if (auto* v = this->element().props.valueListenable) handle_ = rt::listen(*v, [this] { this->setState(); });
      }
      rt::ListenerHandle handle_;
    };
    return std::make_unique<S>();
  }
};

// ---- Scopes ------------------------------------------------------------------------------------------

El screenScope(ScreenInfo info, El child);  // a subtree's own screen information
El directionality(TextDirection d, El child);
// Provides the ticker mode (enabled here and above) to child, with a notifier
// that keeps its identity for the life of the scope and follows the mode, so
// that clocks of a subtree hear the mode change without rebuilding.
El tickerModeScope(bool enabled, El child);
// Tickers below run only when enabled here and above.
class TickerMode final : public StatelessElement {
 public:
  struct Props {
    bool enabled = true;
    El child;
  };
  explicit TickerMode(Props p) : props(std::move(p)) {}
  Props props;
  El build(BuildContext& ctx) const override;
};

struct DefaultTextStyleValue {
  TextStyle style;
  TextAlign align = TextAlign::start;
  bool softWrap = true;
  TextOverflow overflow = TextOverflow::clip;
  int maxLines = 0;
  bool operator==(const DefaultTextStyleValue&) const = default;
};
// Merges with the default text style above.
El defaultTextStyle(TextStyle style, El child, std::optional<TextAlign> align = std::nullopt);
DefaultTextStyleValue defaultTextStyleOf(BuildContext& ctx);

// ---- Boxes and decorations --------------------------------------------------------------------------------

struct BorderSide {
  Color color = Color(0xFF000000);
  double width = 1.0;
  bool operator==(const BorderSide&) const = default;
  bool none() const { return width <= 0 || color.isTransparent(); }
};
inline BorderSide lerp(const BorderSide& a, const BorderSide& b, double t) {
  return {lerp(a.color, b.color, t), lerpDouble(a.width, b.width, t)};
}

struct Border {
  BorderSide top{Color(0), 0}, right{Color(0), 0}, bottom{Color(0), 0}, left{Color(0), 0};
  static Border all(Color c, double width = 1.0) {
    BorderSide s{c, width};
    return {s, s, s, s};
  }
  bool operator==(const Border&) const = default;
  bool isUniform() const { return top == right && right == bottom && bottom == left; }
  EdgeInsets dimensions() const { return {left.width, top.width, right.width, bottom.width}; }
};
inline Border lerp(const Border& a, const Border& b, double t) {
  return {lerp(a.top, b.top, t), lerp(a.right, b.right, t), lerp(a.bottom, b.bottom, t), lerp(a.left, b.left, t)};
}

enum class BoxShape { rectangle, circle };

struct BoxDecoration {
  std::optional<Color> color;
  std::optional<Gradient> gradient;
  std::optional<Border> border;
  BorderRadius borderRadius;
  std::vector<BoxShadow> boxShadow;
  BoxShape shape = BoxShape::rectangle;
  bool operator==(const BoxDecoration&) const = default;
  // How far shadows reach beyond the box.
  double overflow() const;
  EdgeInsets padding() const { return border ? border->dimensions() : EdgeInsets{}; }
  RRect shapeIn(const Rect& r, TextDirection d = TextDirection::ltr) const;
};
BoxDecoration lerp(const BoxDecoration& a, const BoxDecoration& b, double t);
// With `cut`, a plain rectangular fill draws only its part within it.
void paintDecoration(cairo_t* cr, const BoxDecoration& d, const Rect& box, TextDirection dir,
                     std::optional<Rect> cut = std::nullopt);

class RenderDecoratedBox final : public RenderProxyBox {
 public:
  RenderDecoratedBox(BoxDecoration d, bool foreground, TextDirection dir)
      : d_(std::move(d)), foreground_(foreground), dir_(dir) {}
  void set(const BoxDecoration& d, bool foreground, TextDirection dir);
  void paint(PaintContext& ctx, Offset offset) override;
  Rect paintBounds() const override;
  bool hitTestSelf(Offset p) override;
  std::string debugName() const override { return "RenderDecoratedBox"; }

 private:
  BoxDecoration d_;
  bool foreground_;
  TextDirection dir_;
};

class DecoratedBox final : public SingleChildRenderElement {
 public:
  struct Props {
    BoxDecoration decoration;
    bool foreground = false;
    El child;
  };
  explicit DecoratedBox(Props p) : props(std::move(p)) {}
  Props props;
  const El& child() const override { return props.child; }
  std::unique_ptr<RenderObject> createRenderObject(BuildContext& ctx) const override;
  void updateRenderObject(BuildContext& ctx, RenderObject& ro) const override;
};
El coloredBox(Color c, El child = nullptr);

// The usual box: alignment, padding, colour or decoration, size, constraints,
// margin and transform, composed from the simpler elements.
class Container final : public StatelessElement {
 public:
  struct Props {
    std::optional<Alignment> alignment;
    std::optional<EdgeInsets> padding;
    std::optional<Color> color;
    std::optional<BoxDecoration> decoration;
    std::optional<BoxDecoration> foregroundDecoration;
    std::optional<double> width, height;
    std::optional<BoxConstraints> constraints;
    std::optional<EdgeInsets> margin;
    std::optional<Matrix> transform;
    std::optional<Alignment> transformAlignment;
    bool clip = false;  // clips the child to the decoration's shape
    El child;
  };
  explicit Container(Props p) : props(std::move(p)) {}
  Props props;
  El build(BuildContext& ctx) const override;
};

// ---- Effects ----------------------------------------------------------------------------------------------

class RenderOpacity final : public RenderProxyBox {
 public:
  explicit RenderOpacity(double o) : opacity_(o) {}
  void setOpacity(double o);
  double opacity() const { return opacity_; }
  void paint(PaintContext& ctx, Offset offset) override;
  std::string debugName() const override { return "RenderOpacity"; }

 private:
  double opacity_;
};

class Opacity final : public SingleChildRenderElement {
 public:
  struct Props {
    double opacity = 1;
    El child;
  };
  explicit Opacity(Props p) : props(std::move(p)) {}
  Props props;
  const El& child() const override { return props.child; }
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override {
    return std::make_unique<RenderOpacity>(props.opacity);
  }
  void updateRenderObject(BuildContext&, RenderObject& ro) const override {
    static_cast<RenderOpacity&>(ro).setOpacity(props.opacity);
  }
};
El opacity(double o, El child);

// A transform of the child about an anchor (an alignment of its box, plus an origin).
class RenderTransform final : public RenderProxyBox {
 public:
  RenderTransform(Matrix m, std::optional<Alignment> a, Offset origin, bool hits)
      : m_(m), alignment_(a), origin_(origin), hits_(hits) {}
  void set(const Matrix& m, std::optional<Alignment> a, Offset origin, bool hits);
  Matrix effective() const;
  void paint(PaintContext& ctx, Offset offset) override;
  bool hitTest(HitTestResult& r, Offset p) override;
  bool hitTestChildren(HitTestResult& r, Offset p) override;
  void applyPaintTransform(const RenderObject& child, Matrix& m) const override;
  // The box where the transform puts it: a change of the transform damages
  // both the old drawing and the new place.
  Rect paintBounds() const override;

 private:
  Matrix m_;
  std::optional<Alignment> alignment_;
  Offset origin_;
  bool hits_;
};

class Transform final : public SingleChildRenderElement {
 public:
  struct Props {
    Matrix transform;
    std::optional<Alignment> alignment;  // the anchor in the child's box
    Offset origin;
    bool transformHitTests = true;
    El child;
  };
  explicit Transform(Props p) : props(std::move(p)) {}
  Props props;
  const El& child() const override { return props.child; }
  std::unique_ptr<RenderObject> createRenderObject(BuildContext& ctx) const override;
  void updateRenderObject(BuildContext& ctx, RenderObject& ro) const override;
  static El scale(double s, El child, Alignment anchor = Alignment::center);
  static El translate(Offset o, El child);
  static El rotate(double radians, El child, Alignment anchor = Alignment::center);
  // Horizontally mirrored (right-to-left pictograms).
  static El flipHorizontally(El child);
};

// Moves the child by a fraction of its own size (slide transitions).
class RenderFractionalTranslation final : public RenderProxyBox {
 public:
  RenderFractionalTranslation(Offset f, bool hits) : f_(f), hits_(hits) {}
  void set(Offset f, bool hits);
  void paint(PaintContext& ctx, Offset offset) override;
  bool hitTestChildren(HitTestResult& r, Offset p) override;
  void applyPaintTransform(const RenderObject& child, Matrix& m) const override;
  // The box and where the shift puts it.
  Rect paintBounds() const override;

 private:
  Offset shift() const { return {f_.dx * size().width, f_.dy * size().height}; }
  Offset f_;
  bool hits_;
};

class FractionalTranslation final : public SingleChildRenderElement {
 public:
  struct Props {
    Offset translation;
    bool transformHitTests = true;
    El child;
  };
  explicit FractionalTranslation(Props p) : props(std::move(p)) {}
  Props props;
  const El& child() const override { return props.child; }
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override {
    return std::make_unique<RenderFractionalTranslation>(props.translation, props.transformHitTests);
  }
  void updateRenderObject(BuildContext&, RenderObject& ro) const override {
    static_cast<RenderFractionalTranslation&>(ro).set(props.translation, props.transformHitTests);
  }
};

enum class ClipShape { rect, rrect, superellipse, oval, path };

class RenderClip final : public RenderProxyBox {
 public:
  using PathFor = std::function<Path(Size)>;
  RenderClip(ClipShape s, BorderRadius r, PathFor p) : shape_(s), radius_(r), path_(std::move(p)) {}
  void set(ClipShape s, const BorderRadius& r, PathFor p);
  void paint(PaintContext& ctx, Offset offset) override;
  bool hitTest(HitTestResult& r, Offset p) override;

 private:
  Path clipPath(Offset offset) const;
  ClipShape shape_;
  BorderRadius radius_;
  PathFor path_;
};

class Clip final : public SingleChildRenderElement {
 public:
  struct Props {
    ClipShape shape = ClipShape::rect;
    BorderRadius borderRadius;  // rrect; superellipse uses topLeft.x as its radius
    RenderClip::PathFor path;   // path
    El child;
  };
  explicit Clip(Props p) : props(std::move(p)) {}
  Props props;
  const El& child() const override { return props.child; }
  std::unique_ptr<RenderObject> createRenderObject(BuildContext& ctx) const override;
  void updateRenderObject(BuildContext& ctx, RenderObject& ro) const override;
};
El clipRect(El child);
El clipRRect(BorderRadius r, El child);
El clipSuperellipse(double radius, El child);
El clipOval(El child);
El clipPath(RenderClip::PathFor path, El child);

// The child drawn through a gradient (dstIn: the gradient's alpha masks it).
class RenderShaderMask final : public RenderProxyBox {
 public:
  RenderShaderMask(Gradient g, BlendMode m, bool on) : g_(std::move(g)), mode_(m), on_(on) {}
  void set(const Gradient& g, BlendMode m, bool on);
  void paint(PaintContext& ctx, Offset offset) override;

 private:
  Gradient g_;
  BlendMode mode_;
  bool on_;
};

class ShaderMask final : public SingleChildRenderElement {
 public:
  struct Props {
    Gradient gradient;
    BlendMode blendMode = BlendMode::dstIn;
    bool enabled = true;
    El child;
  };
  explicit ShaderMask(Props p) : props(std::move(p)) {}
  Props props;
  const El& child() const override { return props.child; }
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override {
    return std::make_unique<RenderShaderMask>(props.gradient, props.blendMode, props.enabled);
  }
  void updateRenderObject(BuildContext&, RenderObject& ro) const override {
    static_cast<RenderShaderMask&>(ro).set(props.gradient, props.blendMode, props.enabled);
  }
};

class RenderColorFiltered final : public RenderProxyBox {
 public:
  explicit RenderColorFiltered(std::optional<ColorFilter> f) : f_(std::move(f)) {}
  void set(const std::optional<ColorFilter>& f);
  void paint(PaintContext& ctx, Offset offset) override;

 private:
  std::optional<ColorFilter> f_;
};

class ColorFiltered final : public SingleChildRenderElement {
 public:
  struct Props {
    std::optional<ColorFilter> filter;  // none: drawn unchanged
    El child;
  };
  explicit ColorFiltered(Props p) : props(std::move(p)) {}
  Props props;
  const El& child() const override { return props.child; }
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override {
    return std::make_unique<RenderColorFiltered>(props.filter);
  }
  void updateRenderObject(BuildContext&, RenderObject& ro) const override {
    static_cast<RenderColorFiltered&>(ro).set(props.filter);
  }
};

// The child drawn through a Gaussian blur of `sigma` (logical units): it is
// painted into an image of its area grown by three sigmas, blurred there and
// laid back. Sigma 0 paints the child as it is.
class RenderImageBlur final : public RenderProxyBox {
 public:
  explicit RenderImageBlur(double sigma) : sigma_(sigma) {}
  std::string debugName() const override { return "RenderImageBlur"; }
  void set(double sigma);
  Rect paintBounds() const override { return Rect::fromOriginSize({}, size()).inflate(reach()); }
  bool spreadsChildPixels() const override { return sigma_ > 0; }
  void paint(PaintContext& ctx, Offset offset) override;

 private:
  double reach() const;
  double sigma_;
};

class ImageBlur final : public SingleChildRenderElement {
 public:
  struct Props {
    double sigma = 0;
    El child;
  };
  explicit ImageBlur(Props p) : props(std::move(p)) {}
  Props props;
  const El& child() const override { return props.child; }
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override {
    return std::make_unique<RenderImageBlur>(props.sigma);
  }
  void updateRenderObject(BuildContext&, RenderObject& ro) const override {
    static_cast<RenderImageBlur&>(ro).set(props.sigma);
  }
};

// Where two images of the same format differ: how many pixels, the largest
// difference of one channel, and the device pixels that hold them (checks).
struct ImageDifference {
  int pixels = 0;
  int largest = 0;
  Rect where;
};
ImageDifference differenceOf(cairo_surface_t* a, cairo_surface_t* b);

// Keeps the subtree's drawing in a cached layer, redrawn only when something
// inside changes, and then only where it changed: that part of the layer is
// cleared and drawn again, skipping what lies outside it (a new layer, a new
// size or scale, or a subtree that came back from elsewhere is drawn whole).
// Drawing outside the box (plus margin) is cut off.
class RenderRepaintBoundary final : public RenderProxyBox {
 public:
  explicit RenderRepaintBoundary(double margin) : margin_(margin) {}
  ~RenderRepaintBoundary() override;
  void setMargin(double m);
  bool isRepaintBoundary() const override { return true; }
  Offset layerOrigin() const override { return {margin_, margin_}; }
  void paint(PaintContext& ctx, Offset offset) override;
  Rect paintBounds() const override { return Rect::fromOriginSize({}, size()).inflate(margin_); }
  int recordCount() const { return records_; }
  void detach() override;

  // Checking (tests): after each partial recording the layer is recorded
  // whole once more beside it and the two compared pixel for pixel. A
  // difference is counted and described on standard error.
  static void setCheckRecords(bool on);
  static int checkFailures();
  // While on, every layer painted is recorded whole first, dirty or not (a
  // picture drawn from nothing, to check what was drawn in parts against).
  static void setRecordAllWhole(bool on);

 private:
  void recordWhole(PaintStats* stats);
  bool recordPart(PaintContext& ctx);
  void checkPart();
  cairo_surface_t* layer_ = nullptr;
  double margin_;
  double layerScale_ = 0;
  Size layerSize_;
  int records_ = 0;
};

class RepaintBoundary final : public SingleChildRenderElement {
 public:
  struct Props {
    double margin = 0;
    El child;
  };
  explicit RepaintBoundary(Props p) : props(std::move(p)) {}
  Props props;
  const El& child() const override { return props.child; }
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override {
    return std::make_unique<RenderRepaintBoundary>(props.margin);
  }
  void updateRenderObject(BuildContext&, RenderObject& ro) const override {
    static_cast<RenderRepaintBoundary&>(ro).setMargin(props.margin);
  }
};
El repaintBoundary(El child, double margin = 0);

// ---- Custom painting ------------------------------------------------------------------------------------------

class CustomPainter {
 public:
  virtual ~CustomPainter() = default;
  virtual void paint(Canvas& canvas, Size size) = 0;
  // Whether this painter draws differently from `old` (same type).
  virtual bool shouldRepaint(const CustomPainter& old) const = 0;
  // Repaints on every change of this notifier without a rebuild (its owner keeps it alive).
  rt::Notifier* repaint = nullptr;
  // How far the drawing may reach outside the box.
  double overflow = 0;
};
using PainterPtr = std::shared_ptr<CustomPainter>;

class RenderCustomPaint final : public RenderProxyBox {
 public:
  RenderCustomPaint(PainterPtr p, PainterPtr fg, Size preferred);
  void set(PainterPtr p, PainterPtr fg, Size preferred);
  void paint(PaintContext& ctx, Offset offset) override;
  Rect paintBounds() const override;
  bool hitTestSelf(Offset) override { return painter_ != nullptr || fg_ != nullptr; }
  void attach(PipelineOwner* owner) override;
  void detach() override;

 protected:
  void performLayout() override;

 private:
  void listen();
  PainterPtr painter_, fg_;
  Size preferred_;
  rt::ListenerHandle handle_, fgHandle_;
};

class CustomPaint final : public SingleChildRenderElement {
 public:
  struct Props {
    PainterPtr painter;
    PainterPtr foregroundPainter;
    Size size;  // used without a child
    El child;
  };
  explicit CustomPaint(Props p) : props(std::move(p)) {}
  Props props;
  const El& child() const override { return props.child; }
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override {
    return std::make_unique<RenderCustomPaint>(props.painter, props.foregroundPainter, props.size);
  }
  void updateRenderObject(BuildContext&, RenderObject& ro) const override {
    static_cast<RenderCustomPaint&>(ro).set(props.painter, props.foregroundPainter, props.size);
  }
};

// ---- Pointer input -------------------------------------------------------------------------------------------

enum class HitTestBehavior { deferToChild, opaque, translucent };

class RenderPointerListener final : public RenderProxyBox {
 public:
  using Handler = std::function<void(const PointerEvent&)>;
  Handler onDown, onMove, onUp, onCancel, onHover, onScroll, onPinch;
  // For gesture detectors: the down event with its hit-test entry.
  std::function<void(const PointerEvent&, const HitTestEntry&)> onDownEntry;
  HitTestBehavior behavior = HitTestBehavior::deferToChild;
  // Stands in the hit path before its child rather than after it, so that it
  // sees a press before what is inside reacts to it.
  bool aheadOfChild = false;
  bool hitTest(HitTestResult& r, Offset p) override;
  bool hitTestSelf(Offset) override { return behavior == HitTestBehavior::opaque; }
  void handleEvent(const PointerEvent& e, const HitTestEntry& entry) override;
};

class Listener final : public SingleChildRenderElement {
 public:
  struct Props {
    RenderPointerListener::Handler onPointerDown, onPointerMove, onPointerUp, onPointerCancel, onPointerHover,
        onPointerScroll;
    HitTestBehavior behavior = HitTestBehavior::deferToChild;
    El child;
    // Before the child in the hit path (see RenderPointerListener).
    bool aheadOfChild = false;
    // A touchpad pinch (after the others, so the positional lists stay as they were).
    RenderPointerListener::Handler onPointerPinch;
  };
  explicit Listener(Props p) : props(std::move(p)) {}
  Props props;
  const El& child() const override { return props.child; }
  std::unique_ptr<RenderObject> createRenderObject(BuildContext& ctx) const override;
  void updateRenderObject(BuildContext& ctx, RenderObject& ro) const override;
};

class GestureDetector final : public StatefulElement {
 public:
  struct Props {
    std::function<void()> onTap;
    std::function<void(const TapDetails&)> onTapDown, onTapUp;
    std::function<void()> onTapCancel;
    std::function<void()> onSecondaryTap;
    std::function<void(const TapDetails&)> onSecondaryTapDown, onSecondaryTapUp;
    std::function<void()> onSecondaryTapCancel;
    std::function<void()> onDoubleTap;
    std::function<void()> onLongPress;
    std::function<void(const TapDetails&)> onLongPressStart, onLongPressEnd;
    std::function<void()> onLongPressUp;
    std::function<void(const DragStartDetails&)> onVerticalDragStart, onHorizontalDragStart, onPanStart;
    std::function<void(const DragUpdateDetails&)> onVerticalDragUpdate, onHorizontalDragUpdate, onPanUpdate;
    std::function<void(const DragEndDetails&)> onVerticalDragEnd, onHorizontalDragEnd, onPanEnd;
    std::function<void()> onVerticalDragCancel, onHorizontalDragCancel, onPanCancel;
    std::optional<HitTestBehavior> behavior;  // deferToChild with a child, translucent without
    std::set<PointerDevice> supportedDevices;  // all when empty
    El child;
    // Where the second tap of a double tap went down (with onDoubleTap).
    std::function<void(const TapDetails&)> onDoubleTapDown;
  };
  explicit GestureDetector(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

class RenderMouseRegion final : public RenderProxyBox, public MouseTarget {
 public:
  std::function<void(const PointerEvent&)> onEnter, onExit, onHover;
  MouseCursor cursor;
  bool opaque = true;
  bool hitTest(HitTestResult& r, Offset p) override;
  bool hitTestSelf(Offset) override { return opaque; }
  MouseCursor cursorAt(Offset) const override { return cursor; }
  void mouseEnter(const PointerEvent& e) override {
    if (onEnter) onEnter(e);
  }
  void mouseExit(const PointerEvent& e) override {
    if (onExit) onExit(e);
  }
  void mouseHover(const PointerEvent& e) override {
    if (onHover) onHover(e);
  }
  void detach() override;
};

class MouseRegion final : public SingleChildRenderElement {
 public:
  struct Props {
    std::function<void(const PointerEvent&)> onEnter, onExit, onHover;
    MouseCursor cursor;
    bool opaque = true;
    El child;
  };
  explicit MouseRegion(Props p) : props(std::move(p)) {}
  Props props;
  const El& child() const override { return props.child; }
  std::unique_ptr<RenderObject> createRenderObject(BuildContext& ctx) const override;
  void updateRenderObject(BuildContext& ctx, RenderObject& ro) const override;
};

class RenderIgnorePointer final : public RenderProxyBox {
 public:
  explicit RenderIgnorePointer(bool ignoring, bool absorb) : ignoring_(ignoring), absorb_(absorb) {}
  void set(bool ignoring, bool absorb) {
    ignoring_ = ignoring;
    absorb_ = absorb;
  }
  bool hitTest(HitTestResult& r, Offset p) override;

 private:
  bool ignoring_, absorb_;
};

// Ignoring: the subtree is not hit (what lies below is). Absorbing: the
// subtree is not hit and nothing below is either.
class IgnorePointer final : public SingleChildRenderElement {
 public:
  struct Props {
    bool ignoring = true;
    El child;
  };
  explicit IgnorePointer(Props p) : props(std::move(p)) {}
  Props props;
  const El& child() const override { return props.child; }
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override {
    return std::make_unique<RenderIgnorePointer>(props.ignoring, false);
  }
  void updateRenderObject(BuildContext&, RenderObject& ro) const override {
    static_cast<RenderIgnorePointer&>(ro).set(props.ignoring, false);
  }
};

class AbsorbPointer final : public SingleChildRenderElement {
 public:
  struct Props {
    bool absorbing = true;
    El child;
  };
  explicit AbsorbPointer(Props p) : props(std::move(p)) {}
  Props props;
  const El& child() const override { return props.child; }
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override {
    return std::make_unique<RenderIgnorePointer>(props.absorbing, true);
  }
  void updateRenderObject(BuildContext&, RenderObject& ro) const override {
    static_cast<RenderIgnorePointer&>(ro).set(props.absorbing, true);
  }
};

// Builds with whether the mouse is over it.
class HoverBuilder final : public StatefulElement {
 public:
  struct Props {
    std::function<El(BuildContext&, bool hovered)> builder;
    MouseCursor cursor;
  };
  explicit HoverBuilder(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

// Shows a short text near its child after the mouse rests on it.
class Tooltip final : public StatefulElement {
 public:
  struct Props {
    std::string message;
    int waitMs = 500;
    TextStyle style;
    Color background = Color(0xE6201C17);
    El child;
  };
  explicit Tooltip(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

// ---- Semantics --------------------------------------------------------------------------------------------------

class RenderSemantics final : public RenderProxyBox {
 public:
  RenderSemantics(SemanticsInfo info, bool exclude) : info_(std::move(info)), exclude_(exclude) {}
  void set(SemanticsInfo info, bool exclude);
  void describeSemantics(SemanticsInfo& out) const override { out = info_; }
  bool excludesChildSemantics() const override { return exclude_; }
  const SemanticsInfo& info() const { return info_; }

 private:
  SemanticsInfo info_;
  bool exclude_;
};

class Semantics final : public SingleChildRenderElement {
 public:
  struct Props {
    std::string label;
    std::string value;
    std::string hint;
    bool button = false;
    bool header = false;
    bool textField = false;
    bool liveRegion = false;
    bool container = false;
    std::optional<bool> toggled;
    std::optional<bool> selected;
    std::optional<bool> enabled;
    bool obscured = false;
    // A button that is one choice of a group where one is chosen (a radio
    // button, checked when selected).
    bool inMutuallyExclusiveGroup = false;
    std::function<void()> onTap;
    // A slider (the value in `value`), its neighbouring values and its steps.
    bool slider = false;
    bool image = false;  // a picture, read by its label
    std::string increasedValue, decreasedValue;
    std::function<void()> onIncrease, onDecrease;
    bool excludeSemantics = false;  // the subtree's own semantics are not read
    El child;
  };
  explicit Semantics(Props p) : props(std::move(p)) {}
  Props props;
  const El& child() const override { return props.child; }
  std::unique_ptr<RenderObject> createRenderObject(BuildContext& ctx) const override;
  void updateRenderObject(BuildContext& ctx, RenderObject& ro) const override;
};
El semanticsLabel(std::string label, El child);
El excludeSemantics(El child, bool excluding = true);

}  // namespace velmo::ui

#pragma once
// The render tree: box constraints, layout with relayout boundaries and cached
// intrinsic sizes, painting with cairo into the damaged parts of the window
// (clean subtrees outside the damage are skipped, repaint boundaries keep
// their drawing in a cached layer), hit testing with transforms, and the
// semantics hook that screen readers and the test control read.
#include <cairo.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/events.h"
#include "ui/geometry.h"

namespace velmo::ui {

class RenderObject;
class RenderBox;
class PipelineOwner;
class PaintContext;
class HitTestResult;
struct HitTestEntry;

// ---- Constraints -----------------------------------------------------------------

struct BoxConstraints {
  double minWidth = 0, maxWidth = kInfinity, minHeight = 0, maxHeight = kInfinity;

  static BoxConstraints tight(Size s) { return {s.width, s.width, s.height, s.height}; }
  static BoxConstraints tightFor(std::optional<double> w, std::optional<double> h) {
    return {w.value_or(0), w.value_or(kInfinity), h.value_or(0), h.value_or(kInfinity)};
  }
  static BoxConstraints loose(Size s) { return {0, s.width, 0, s.height}; }
  static BoxConstraints expand(std::optional<double> w = {}, std::optional<double> h = {}) {
    return {w.value_or(kInfinity), w.value_or(kInfinity), h.value_or(kInfinity), h.value_or(kInfinity)};
  }
  bool operator==(const BoxConstraints&) const = default;

  bool hasBoundedWidth() const { return maxWidth < kInfinity; }
  bool hasBoundedHeight() const { return maxHeight < kInfinity; }
  bool hasTightWidth() const { return minWidth >= maxWidth; }
  bool hasTightHeight() const { return minHeight >= maxHeight; }
  bool isTight() const { return hasTightWidth() && hasTightHeight(); }
  double constrainWidth(double w = kInfinity) const { return clampDouble(w, minWidth, maxWidth); }
  double constrainHeight(double h = kInfinity) const { return clampDouble(h, minHeight, maxHeight); }
  Size constrain(Size s) const { return {constrainWidth(s.width), constrainHeight(s.height)}; }
  Size biggest() const { return {constrainWidth(), constrainHeight()}; }
  Size smallest() const { return {constrainWidth(0), constrainHeight(0)}; }
  BoxConstraints loosen() const { return {0, maxWidth, 0, maxHeight}; }
  // These constraints kept within `o`.
  BoxConstraints enforce(const BoxConstraints& o) const {
    return {clampDouble(minWidth, o.minWidth, o.maxWidth), clampDouble(maxWidth, o.minWidth, o.maxWidth),
            clampDouble(minHeight, o.minHeight, o.maxHeight), clampDouble(maxHeight, o.minHeight, o.maxHeight)};
  }
  BoxConstraints tighten(std::optional<double> w, std::optional<double> h) const {
    BoxConstraints c = *this;
    if (w) c.minWidth = c.maxWidth = clampDouble(*w, minWidth, maxWidth);
    if (h) c.minHeight = c.maxHeight = clampDouble(*h, minHeight, maxHeight);
    return c;
  }
  // Less the insets (physical insets).
  BoxConstraints deflate(const EdgeInsets& e) const {
    const double h = e.left + e.right, v = e.top + e.bottom;
    const double minW = std::max(0.0, minWidth - h), minH = std::max(0.0, minHeight - v);
    return {minW, std::max(minW, maxWidth - h), minH, std::max(minH, maxHeight - v)};
  }
  BoxConstraints widthConstraints() const { return {minWidth, maxWidth, 0, kInfinity}; }
  BoxConstraints heightConstraints() const { return {0, kInfinity, minHeight, maxHeight}; }
  // Keeps the aspect ratio (width / height) while fitting.
  Size constrainSizeAndAttemptToPreserveAspectRatio(Size s) const;
  std::string describe() const;
};

// ---- Parent data --------------------------------------------------------------------

struct ParentData {
  virtual ~ParentData() = default;
  Offset offset;  // where the parent places this child (boxes)
};

// ---- Semantics ------------------------------------------------------------------------

// What one render object tells a screen reader (and the test control). The
// semantics tree (built later from these) merges and orders them.
struct SemanticsInfo {
  std::string label;
  std::string value;
  std::string hint;
  bool isButton = false;
  bool isHeader = false;
  bool isTextField = false;
  bool isLiveRegion = false;
  bool isContainer = false;
  bool isList = false;    // its children are the items of a list
  bool readOnly = false;  // a text field that can be read and selected but not edited
  std::optional<bool> toggled;
  std::optional<bool> selected;
  std::optional<bool> enabled;
  bool obscured = false;
  bool inGroup = false;  // one choice of a mutually exclusive group
  std::function<void()> onTap;
  // A slider: its value is `value`, the values one step up and down are
  // `increasedValue` and `decreasedValue`, and the steps run onIncrease and onDecrease.
  bool isSlider = false;
  bool isImage = false;  // a picture, read by its label
  std::string increasedValue, decreasedValue;
  std::function<void()> onIncrease, onDecrease;
  bool empty() const {
    return label.empty() && value.empty() && hint.empty() && !isButton && !isHeader && !isTextField &&
           !isLiveRegion && !isContainer && !isList && !toggled && !selected && !enabled && !onTap && !isSlider && !isImage;
  }
};

// ---- Paint statistics --------------------------------------------------------------------

struct PaintStats {
  int objectsPainted = 0;  // paint() calls
  int layersRecorded = 0;  // repaint boundaries that drew their layer again (whole or in part)
  int layersPartial = 0;   // of those, the ones that drew only their damaged part
  int layersReused = 0;    // repaint boundaries that only placed their layer
  int culled = 0;          // clean subtrees skipped outside the damage
};

// ---- Render objects -------------------------------------------------------------------------

class RenderObject {
 public:
  RenderObject();
  virtual ~RenderObject();
  RenderObject(const RenderObject&) = delete;
  RenderObject& operator=(const RenderObject&) = delete;

  RenderObject* parent() const { return parent_; }
  int depth() const { return depth_; }
  PipelineOwner* owner() const { return owner_; }
  bool attached() const { return owner_ != nullptr; }
  ParentData* parentData() const { return parentData_.get(); }
  template <class T>
  T* parentDataAs() const {
    return dynamic_cast<T*>(parentData_.get());
  }
  virtual std::string debugName() const { return "RenderObject"; }

  // --- tree
  virtual void visitChildren(const std::function<void(RenderObject&)>&) {}
  // Gives a child the parent data this parent needs.
  virtual void setupParentData(RenderObject& child);
  void adoptChild(RenderObject& child);
  void dropChild(RenderObject& child);
  virtual void attach(PipelineOwner* owner);
  virtual void detach();

  // --- layout
  bool needsLayout() const { return needsLayout_; }
  virtual void markNeedsLayout();
  void markParentNeedsLayout();
  // Re-runs layout with the constraints of the last layout (relayout boundaries).
  virtual void layoutWithoutResize() = 0;
  RenderObject* relayoutBoundary() const { return relayoutBoundary_; }

  // --- paint
  void markNeedsPaint();
  bool needsPaint() const { return needsPaint_; }
  virtual void paint(PaintContext&, Offset) {}
  // What this object itself draws, in local coordinates (its box and what its
  // own drawing spills over, like shadows).
  virtual Rect paintBounds() const { return {}; }
  virtual bool isRepaintBoundary() const { return false; }
  // For repaint boundaries: where this object's own coordinates sit in its
  // layer (a layer reaches past the box by its margin).
  virtual Offset layerOrigin() const { return {}; }
  // Whether a layout that ran asks for painting by itself: always when the
  // object asked for it or its constraints changed, otherwise (a change below
  // it) only when its size or its children's places or sizes changed. A box
  // that knows when its drawing moved (a list that compares where its rows
  // stand) answers false and asks for painting itself.
  virtual bool repaintsOnLayout() const { return true; }
  // Whether a pixel this object draws depends on its child's pixels around
  // it (a blur): then any change inside draws the whole object again.
  virtual bool spreadsChildPixels() const { return false; }
  // Multiplies `m` by the transform from the child's coordinates to this one's.
  virtual void applyPaintTransform(const RenderObject& child, Matrix& m) const;
  // From local coordinates to the window's, as laid out now.
  Matrix localToWindow() const;
  // Whether the subtree is drawn at all (offstage subtrees are not).
  virtual bool paintsChildren() const { return true; }

  // --- input
  virtual void handleEvent(const PointerEvent&, const HitTestEntry&) {}

  // --- semantics
  virtual void describeSemantics(SemanticsInfo&) const {}
  // True when the subtree below is not read (excluded, offstage, hidden).
  virtual bool excludesChildSemantics() const { return false; }

  // Paint bookkeeping, read by the damage computation.
  struct PaintRecord {
    bool painted = false;
    Rect local;        // what the subtree drew, in local coordinates
    Matrix toLayer;    // local → the layer it was drawn into
    RenderObject* layer = nullptr;  // the repaint boundary, or nullptr for the window
  };
  const PaintRecord& paintRecord() const { return record_; }
  // The window rectangle of the last drawing of this subtree (empty when never drawn).
  Rect lastPaintedWindowRect() const;
  // From a layer's coordinates to the window's (identity for the window itself).
  static Matrix layerToWindow(const RenderObject* layer);
  // Forgets where a subtree was drawn (its layer went away).
  static void clearPaintRecords(RenderObject& subtree);

 protected:
  // Called by layout() of the concrete protocol.
  void setRelayoutBoundary(RenderObject* b) { relayoutBoundary_ = b; }
  void clearNeedsLayout() {
    needsLayout_ = false;
    layoutAsked_ = false;
  }
  // Whether this object itself asked for layout (its own state changed), not
  // only something below it.
  bool layoutAsked() const { return layoutAsked_; }
  virtual void clearIntrinsics() {}
  virtual bool hasIntrinsicsCached() const { return false; }
  // Gives a child parent data of type T (keeping its offset).
  template <class T>
  static void ensureParentData(RenderObject& child) {
    if (dynamic_cast<T*>(child.parentData_.get())) return;
    auto pd = std::make_unique<T>();
    if (child.parentData_) pd->offset = child.parentData_->offset;
    child.parentData_ = std::move(pd);
  }
  // For repaint boundaries: whether the layer is to be recorded again, and
  // whether wholly or only where `layerDamage_` (layer coordinates) says.
  bool layerDirty_ = true;
  bool layerWhole_ = true;
  std::vector<Rect> layerDamage_;
  // For repaint boundaries: asks for `r` (in the layer's coordinates) to be
  // drawn into the layer again.
  void damageLayer(const Rect& r);
  // Marks `r` (in `layer`'s coordinates, where the subtree was last drawn)
  // as damaged in that layer and in the layers it was drawn into in turn.
  static void damageLayersFrom(RenderObject* layer, Rect r);
  // Marks `r` (in this object's local coordinates, as laid out now) as damaged
  // in every layer above it; answers the rectangle in window coordinates.
  Rect damageLayersAbove(const Rect& r);

 private:
  friend class PipelineOwner;
  friend class PaintContext;
  void redepthChildren();
  // markNeedsLayout for a change below: the layout is re-run, this object's
  // own state is unchanged.
  void needsLayoutBelow();
  RenderObject* parent_ = nullptr;
  PipelineOwner* owner_ = nullptr;
  std::unique_ptr<ParentData> parentData_;
  int depth_ = 0;
  bool needsLayout_ = true;
  bool layoutAsked_ = true;
  bool needsPaint_ = true;
  bool childNeedsPaint_ = true;
  bool inPaintList_ = false;
  bool inLayoutList_ = false;
  RenderObject* relayoutBoundary_ = nullptr;
  PaintRecord record_;
};

// ---- Boxes --------------------------------------------------------------------------------------

class RenderBox : public RenderObject {
 public:
  std::string debugName() const override { return "RenderBox"; }
  // Lays the box out. Pass parentUsesSize when the parent reads size() afterwards.
  void layout(const BoxConstraints& c, bool parentUsesSize = false);
  void layoutWithoutResize() override;
  const BoxConstraints& constraints() const { return constraints_; }
  Size size() const { return size_; }
  bool hasSize() const { return hasSize_; }
  Rect paintBounds() const override { return Rect::fromOriginSize({}, size_); }

  // Intrinsic sizes (cached until the next markNeedsLayout).
  double minIntrinsicWidth(double height);
  double maxIntrinsicWidth(double height);
  double minIntrinsicHeight(double width);
  double maxIntrinsicHeight(double width);

  // Hit testing at a position in local coordinates.
  virtual bool hitTest(HitTestResult& result, Offset position);
  virtual bool hitTestSelf(Offset) { return false; }
  virtual bool hitTestChildren(HitTestResult&, Offset) { return false; }

  // The offset of this box within `ancestor` (or the window), as laid out.
  Offset localToGlobal(Offset p = {}) const { return localToWindow().apply(p); }
  // Its rectangle in window coordinates (the bounds, if transformed).
  Rect globalRect() const { return localToWindow().apply(Rect::fromOriginSize({}, size_)); }
  Rect rectIn(const RenderObject& ancestor) const;

 protected:
  virtual bool sizedByParent() const { return false; }
  // For sizedByParent boxes: sets size from constraints alone.
  virtual void performResize() { setSize(constraints_.smallest()); }
  virtual void performLayout() {
    if (!sizedByParent()) setSize(constraints_.smallest());
  }
  void setSize(Size s);
  virtual double computeMinIntrinsicWidth(double) { return 0; }
  virtual double computeMaxIntrinsicWidth(double) { return 0; }
  virtual double computeMinIntrinsicHeight(double) { return 0; }
  virtual double computeMaxIntrinsicHeight(double) { return 0; }
  void clearIntrinsics() override { cache_.clear(); }
  bool hasIntrinsicsCached() const override { return !cache_.empty(); }

  // Helpers for parents.
  static bool hitTestChild(HitTestResult& result, RenderBox& child, Offset position, Offset childOffset);
  static bool hitTestChildTransformed(HitTestResult& result, RenderBox& child, Offset position,
                                      const Matrix& childToParent);

 private:
  struct CacheEntry {
    int kind;
    double arg;
    double value;
  };
  // The box's size and where and how large its children stand: what a layout
  // decides of the drawing.
  struct Placed {
    RenderObject* child;
    Matrix transform;
    Size size;
    bool operator==(const Placed&) const = default;
  };
  struct Placement {
    Size size;
    std::vector<Placed> children;
    bool operator==(const Placement&) const = default;
  };
  Placement placement();
  double cached(int kind, double arg, double (RenderBox::*fn)(double));
  BoxConstraints constraints_;
  Size size_;
  bool hasSize_ = false;
  std::vector<CacheEntry> cache_;
};

// One child, laid out with this box's constraints; this box takes its size.
class RenderProxyBox : public RenderBox {
 public:
  std::string debugName() const override { return "RenderProxyBox"; }
  RenderBox* child() const { return child_; }
  void setChild(RenderBox* c);
  void visitChildren(const std::function<void(RenderObject&)>& fn) override {
    if (child_) fn(*child_);
  }
  void paint(PaintContext& ctx, Offset offset) override;
  bool hitTestChildren(HitTestResult& r, Offset p) override;

 protected:
  void performLayout() override;
  double computeMinIntrinsicWidth(double h) override { return child_ ? child_->minIntrinsicWidth(h) : 0; }
  double computeMaxIntrinsicWidth(double h) override { return child_ ? child_->maxIntrinsicWidth(h) : 0; }
  double computeMinIntrinsicHeight(double w) override { return child_ ? child_->minIntrinsicHeight(w) : 0; }
  double computeMaxIntrinsicHeight(double w) override { return child_ ? child_->maxIntrinsicHeight(w) : 0; }
  RenderBox* child_ = nullptr;
};

// One child placed at its parent-data offset.
class RenderShiftedBox : public RenderProxyBox {
 public:
  void paint(PaintContext& ctx, Offset offset) override;
  bool hitTestChildren(HitTestResult& r, Offset p) override;
};

// Several children in order; painted in order, hit in reverse order.
class RenderMultiBox : public RenderBox {
 public:
  std::string debugName() const override { return "RenderMultiBox"; }
  const std::vector<RenderBox*>& children() const { return children_; }
  void setChildren(std::vector<RenderBox*> kids);
  void visitChildren(const std::function<void(RenderObject&)>& fn) override {
    for (auto* c : children_) fn(*c);
  }
  void paint(PaintContext& ctx, Offset offset) override;
  bool hitTestChildren(HitTestResult& r, Offset p) override;

 protected:
  std::vector<RenderBox*> children_;
};

// The root of a view's render tree: as large as the window.
class RenderView final : public RenderProxyBox {
 public:
  std::string debugName() const override { return "RenderView"; }
  void setWindowSize(Size s);
  Size windowSize() const { return window_; }
  void performLayout() override;

 private:
  Size window_;
};

// ---- Hit testing ------------------------------------------------------------------------------

struct HitTestEntry {
  RenderObject* target = nullptr;
  Matrix windowToLocal;  // from window coordinates to the target's
  Offset local(Offset window) const { return windowToLocal.apply(window); }
};

class HitTestResult {
 public:
  HitTestResult() { stack_.push_back(Matrix::identity()); }
  void add(RenderObject* target) { path.push_back({target, stack_.back()}); }
  // Enters a child whose origin is at `childOffset` in the current coordinates.
  void pushOffset(Offset childOffset) { stack_.push_back(Matrix::translation(-childOffset.dx, -childOffset.dy) * stack_.back()); }
  // Enters a child with a transform from its coordinates to the current ones.
  bool pushTransform(const Matrix& childToParent);
  void pop() {
    if (stack_.size() > 1) stack_.pop_back();
  }
  // Deepest first.
  std::vector<HitTestEntry> path;

 private:
  std::vector<Matrix> stack_;
};

// ---- Painting ---------------------------------------------------------------------------------

class PaintContext {
 public:
  // `clip` is the area to draw, in the coordinates of `cr`'s user space at entry.
  PaintContext(cairo_t* cr, double deviceScale, RenderObject* layer, Rect clip, PaintStats* stats);
  cairo_t* cr() const { return cr_; }
  double deviceScale() const { return scale_; }
  PaintStats* stats() const { return stats_; }
  // The area still to draw, in the current user coordinates.
  const Rect& clipBounds() const { return clip_; }

  void paintChild(RenderObject& child, Offset offset);

  // Effects: each saves the cairo state, applies itself, runs fn, and restores.
  void withTransform(const Matrix& m, const std::function<void()>& fn);
  void withClipRect(const Rect& r, const std::function<void()>& fn);
  void withClipPath(const std::function<void(cairo_t*)>& path, const Rect& bounds, const std::function<void()>& fn);
  // Group opacity (the subtree drawn once, then blended).
  void withOpacity(double alpha, const std::function<void()>& fn);

  // Culling can be turned off (a layer recorded whole draws everything).
  void setCulling(bool on) { culling_ = on; }
  // A layer's partial recording clips nothing to the area it draws, so a
  // large plain fill may cut itself to it: the area, while the coordinates
  // are the layer's moved (not turned or scaled), else none.
  void setCutsToArea(bool on) { cuts_ = on; }
  std::optional<Rect> cutArea() const {
    if (!cuts_ || !xf_.isTranslationOnly()) return std::nullopt;
    return clip_;
  }
  // Runs fn with the area still to draw widened by `by` (an effect whose
  // pixels depend on their neighbours', like a blur, needs those drawn too).
  void withCullMargin(double by, const std::function<void()>& fn);
  // Draws into another cairo context with the same user space (offscreen effects).
  void withTarget(cairo_t* target, const std::function<void()>& fn);
  // For the object being painted: its local → layer transform, and the layer.
  Matrix currentLocalToLayer() const { return frames_.empty() ? xf_ : frames_.back().toLayer; }
  RenderObject* currentLayer() const { return layer_; }

 private:
  cairo_t* cr_;
  double scale_;
  RenderObject* layer_;
  Rect clip_;
  Matrix xf_;  // current user coordinates → layer
  PaintStats* stats_;
  bool culling_ = true;
  bool cuts_ = false;
  struct Frame {
    RenderObject* object;
    Matrix toLayer;
    Rect accum;  // in the object's local coordinates
  };
  std::vector<Frame> frames_;
};

// ---- Pipeline -----------------------------------------------------------------------------------

class GestureBinding;

class PipelineOwner {
 public:
  std::function<void()> onNeedVisualUpdate;
  // The input side of the view this tree belongs to (arena, routes, mouse tracking).
  GestureBinding* gestures = nullptr;
  // Told about every render object that leaves the tree (input paths drop it).
  std::function<void(RenderObject*)> onForget;
  // Runs a callback during layout that may build elements (layout builders).
  std::function<void(const std::function<void()>&)> runBuildDuringLayout;

  void addLayoutDirty(RenderObject* o);
  void addPaintDirty(RenderObject* o);
  void addDamage(const Rect& windowRect);
  void forget(RenderObject* o);

  void flushLayout();
  bool layoutPending() const { return !layoutDirty_.empty(); }
  bool paintPending() const { return !paintDirty_.empty() || !damage_.empty(); }
  // The window areas to draw again for the changes since the last call.
  std::vector<Rect> collectDamage(Size window);
  // After a paint: forgets the painted changes.
  void paintDone();
  bool inLayout() const { return inLayout_; }

 private:
  std::vector<RenderObject*> layoutDirty_;
  std::vector<RenderObject*> paintDirty_;
  std::vector<Rect> damage_;
  bool inLayout_ = false;
};

// Merges overlapping rectangles; answers one rectangle when the pieces cover
// most of their bounds.
std::vector<Rect> simplifyDamage(std::vector<Rect> rects, const Rect& window);

}  // namespace velmo::ui

#include "ui/render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace velmo::ui {

Size BoxConstraints::constrainSizeAndAttemptToPreserveAspectRatio(Size s) const {
  if (isTight()) return smallest();
  double w = s.width, h = s.height;
  if (w <= 0 || h <= 0) return constrain(s);
  const double ratio = w / h;
  if (w > maxWidth) {
    w = maxWidth;
    h = w / ratio;
  }
  if (h > maxHeight) {
    h = maxHeight;
    w = h * ratio;
  }
  if (w < minWidth) {
    w = minWidth;
    h = w / ratio;
  }
  if (h < minHeight) {
    h = minHeight;
    w = h * ratio;
  }
  return constrain({w, h});
}

std::string BoxConstraints::describe() const {
  char buf[128];
  std::snprintf(buf, sizeof buf, "BoxConstraints(%g<=w<=%g, %g<=h<=%g)", minWidth, maxWidth, minHeight, maxHeight);
  return buf;
}

// ---- RenderObject -------------------------------------------------------------------

RenderObject::RenderObject() = default;

RenderObject::~RenderObject() {
  if (owner_) owner_->forget(this);
}

void RenderObject::setupParentData(RenderObject& child) {
  if (!child.parentData_) child.parentData_ = std::make_unique<ParentData>();
}

void RenderObject::redepthChildren() {
  visitChildren([this](RenderObject& c) {
    c.depth_ = depth_ + 1;
    c.redepthChildren();
  });
}

namespace {
void resetRecords(RenderObject& o);
}

void RenderObject::adoptChild(RenderObject& child) {
  setupParentData(child);
  // A child moved here from another parent (a subtree under a global key) does
  // not keep the place its old parent gave it: a parent that places children
  // sets the offset in its layout, one that does not (a proxy) draws it at zero.
  child.parentData_->offset = Offset();
  child.parent_ = this;
  child.depth_ = depth_ + 1;
  child.redepthChildren();
  if (owner_) child.attach(owner_);
  markNeedsLayout();
  markNeedsPaint();
}

void RenderObject::dropChild(RenderObject& child) {
  if (owner_ && child.record_.painted) {
    owner_->addDamage(child.lastPaintedWindowRect());
    damageLayersFrom(child.record_.layer, child.record_.toLayer.apply(child.record_.local));
  }
  // A blur above carried the child's pixels around it.
  for (RenderObject* p = this; p; p = p->parent_) {
    if (p->spreadsChildPixels()) p->markNeedsPaint();
  }
  resetRecords(child);
  child.parent_ = nullptr;
  if (child.attached()) child.detach();
  markNeedsLayout();
  markNeedsPaint();
}

void RenderObject::attach(PipelineOwner* owner) {
  owner_ = owner;
  if (needsLayout_ && relayoutBoundary_ == this) owner_->addLayoutDirty(this);
  if (needsPaint_) owner_->addPaintDirty(this);
  visitChildren([owner](RenderObject& c) { c.attach(owner); });
}

void RenderObject::detach() {
  if (owner_) owner_->forget(this);
  owner_ = nullptr;
  visitChildren([](RenderObject& c) { c.detach(); });
}

void RenderObject::markNeedsLayout() {
  layoutAsked_ = true;
  needsLayoutBelow();
}

void RenderObject::needsLayoutBelow() {
  const bool hadCache = hasIntrinsicsCached();
  clearIntrinsics();
  if (needsLayout_) {
    if (hadCache && parent_) parent_->needsLayoutBelow();
    return;
  }
  needsLayout_ = true;
  if (relayoutBoundary_ != this && parent_) {
    parent_->needsLayoutBelow();
  } else {
    if (hadCache && parent_) parent_->needsLayoutBelow();
    if (owner_) owner_->addLayoutDirty(this);
  }
}

void RenderObject::markParentNeedsLayout() {
  needsLayout_ = true;
  layoutAsked_ = true;
  if (parent_) parent_->needsLayoutBelow();
}

void RenderObject::markNeedsPaint() {
  if (needsPaint_ && inPaintList_) return;
  needsPaint_ = true;
  if (isRepaintBoundary()) layerDirty_ = true;
  for (RenderObject* p = parent_; p; p = p->parent_) {
    if (p->childNeedsPaint_) break;
    p->childNeedsPaint_ = true;
    if (p->isRepaintBoundary()) p->layerDirty_ = true;
  }
  if (owner_) owner_->addPaintDirty(this);
}

void RenderObject::applyPaintTransform(const RenderObject& child, Matrix& m) const {
  if (auto* pd = child.parentData()) m = m.translated(pd->offset);
}

Matrix RenderObject::localToWindow() const {
  Matrix m;
  for (const RenderObject* c = this; c->parent_; c = c->parent_) {
    Matrix t;
    c->parent_->applyPaintTransform(*c, t);
    m = t * m;
  }
  return m;
}

Matrix RenderObject::layerToWindow(const RenderObject* layer) {
  // Each layer sits where its boundary was last placed in the layer (or the
  // window) around it, so a layer moved with what holds it is found at its
  // new place even when it was only placed again, not drawn.
  Matrix m;
  for (const RenderObject* l = layer; l && l->record_.painted; l = l->record_.layer) {
    const Offset o = l->layerOrigin();
    m = l->record_.toLayer * Matrix::translation(-o.dx, -o.dy) * m;
  }
  return m;
}

namespace {
// More pieces than this are merged before more come in.
constexpr std::size_t kLayerDamagePieces = 16;
}  // namespace

void RenderObject::damageLayer(const Rect& r) {
  if (!isRepaintBoundary()) return;
  layerDirty_ = true;
  if (layerWhole_ || r.isEmpty()) return;
  layerDamage_.push_back(r);
  if (layerDamage_.size() > kLayerDamagePieces) {
    Rect all;
    for (const Rect& d : layerDamage_) all = all.expandToInclude(d);
    layerDamage_ = simplifyDamage(std::move(layerDamage_), all.inflate(1));
  }
}

void RenderObject::damageLayersFrom(RenderObject* layer, Rect r) {
  while (layer && !r.isEmpty()) {
    layer->damageLayer(r);
    const PaintRecord& rec = layer->record_;
    if (!rec.painted) break;
    r = rec.toLayer.apply(r.shift(-layer->layerOrigin()));
    layer = rec.layer;
  }
}

Rect RenderObject::damageLayersAbove(const Rect& r) {
  Matrix m;  // this object's coordinates → the ancestor's reached so far
  for (RenderObject* c = this; c->parent_; c = c->parent_) {
    RenderObject* p = c->parent_;
    Matrix t;
    p->applyPaintTransform(*c, t);
    m = t * m;
    if (p->isRepaintBoundary()) p->damageLayer(m.apply(r).shift(p->layerOrigin()));
  }
  return m.apply(r);
}

Rect RenderObject::lastPaintedWindowRect() const {
  if (!record_.painted) return {};
  return (layerToWindow(record_.layer) * record_.toLayer).apply(record_.local);
}

void RenderObject::clearPaintRecords(RenderObject& o) {
  o.record_ = PaintRecord{};
  o.visitChildren([](RenderObject& c) { clearPaintRecords(c); });
}

namespace {
// Forget where the subtree was drawn: its layer may go away before it is drawn again.
void resetRecords(RenderObject& o) { RenderObject::clearPaintRecords(o); }
}  // namespace

// ---- RenderBox ------------------------------------------------------------------------

void RenderBox::layout(const BoxConstraints& c, bool parentUsesSize) {
  const bool boundary = !parentUsesSize || sizedByParent() || c.isTight() || parent() == nullptr;
  const bool wasBoundary = relayoutBoundary() == this;
  if (!needsLayout() && hasSize_ && c == constraints_ && boundary == wasBoundary) return;
  // A box laid out again only because something below it changed, under the
  // same constraints, draws as before unless what it placed moved or resized.
  const bool compare = hasSize_ && !layoutAsked() && c == constraints_ && repaintsOnLayout();
  constraints_ = c;
  setRelayoutBoundary(boundary ? this : nullptr);
  if (compare) {
    const Placement before = placement();
    if (sizedByParent()) performResize();
    performLayout();
    clearNeedsLayout();
    if (!(placement() == before)) markNeedsPaint();
    return;
  }
  if (sizedByParent()) performResize();
  performLayout();
  clearNeedsLayout();
  if (repaintsOnLayout()) markNeedsPaint();
}

void RenderBox::layoutWithoutResize() {
  if (hasSize_ && !layoutAsked() && repaintsOnLayout()) {
    const Placement before = placement();
    performLayout();
    clearNeedsLayout();
    if (!(placement() == before)) markNeedsPaint();
    return;
  }
  performLayout();
  clearNeedsLayout();
  if (repaintsOnLayout()) markNeedsPaint();
}

RenderBox::Placement RenderBox::placement() {
  Placement p{size_, {}};
  visitChildren([&](RenderObject& c) {
    Matrix m;
    applyPaintTransform(c, m);
    auto* box = dynamic_cast<RenderBox*>(&c);
    p.children.push_back({&c, m, box ? box->size_ : Size{}});
  });
  return p;
}

void RenderBox::setSize(Size s) {
  size_ = s;
  hasSize_ = true;
}

double RenderBox::cached(int kind, double arg, double (RenderBox::*fn)(double)) {
  for (const auto& e : cache_) {
    if (e.kind == kind && (e.arg == arg || (std::isinf(e.arg) && std::isinf(arg)))) return e.value;
  }
  const double v = (this->*fn)(arg);
  cache_.push_back({kind, arg, v});
  return v;
}

double RenderBox::minIntrinsicWidth(double h) { return cached(0, h, &RenderBox::computeMinIntrinsicWidth); }
double RenderBox::maxIntrinsicWidth(double h) { return cached(1, h, &RenderBox::computeMaxIntrinsicWidth); }
double RenderBox::minIntrinsicHeight(double w) { return cached(2, w, &RenderBox::computeMinIntrinsicHeight); }
double RenderBox::maxIntrinsicHeight(double w) { return cached(3, w, &RenderBox::computeMaxIntrinsicHeight); }

bool RenderBox::hitTest(HitTestResult& r, Offset p) {
  if (!hasSize_) return false;
  if (p.dx >= 0 && p.dx < size_.width && p.dy >= 0 && p.dy < size_.height) {
    if (hitTestChildren(r, p) || hitTestSelf(p)) {
      r.add(this);
      return true;
    }
  }
  return false;
}

bool RenderBox::hitTestChild(HitTestResult& r, RenderBox& child, Offset p, Offset childOffset) {
  r.pushOffset(childOffset);
  const bool hit = child.hitTest(r, p - childOffset);
  r.pop();
  return hit;
}

bool RenderBox::hitTestChildTransformed(HitTestResult& r, RenderBox& child, Offset p, const Matrix& childToParent) {
  auto inv = childToParent.inverted();
  if (!inv) return false;
  if (!r.pushTransform(childToParent)) return false;
  const bool hit = child.hitTest(r, inv->apply(p));
  r.pop();
  return hit;
}

Rect RenderBox::rectIn(const RenderObject& ancestor) const {
  Matrix m;
  for (const RenderObject* c = this; c != &ancestor && c->parent(); c = c->parent()) {
    Matrix t;
    c->parent()->applyPaintTransform(*c, t);
    m = t * m;
  }
  return m.apply(Rect::fromOriginSize({}, size()));
}

bool HitTestResult::pushTransform(const Matrix& childToParent) {
  auto inv = childToParent.inverted();
  if (!inv) return false;
  stack_.push_back(*inv * stack_.back());
  return true;
}

// ---- Proxy, shifted and multi boxes ---------------------------------------------------------

void RenderProxyBox::setChild(RenderBox* c) {
  if (c == child_) return;
  if (child_) dropChild(*child_);
  child_ = c;
  if (child_) adoptChild(*child_);
}

void RenderProxyBox::performLayout() {
  if (child_) {
    child_->layout(constraints(), true);
    setSize(child_->size());
  } else {
    setSize(constraints().smallest());
  }
}

void RenderProxyBox::paint(PaintContext& ctx, Offset offset) {
  if (child_) ctx.paintChild(*child_, offset);
}

bool RenderProxyBox::hitTestChildren(HitTestResult& r, Offset p) { return child_ && child_->hitTest(r, p); }

void RenderShiftedBox::paint(PaintContext& ctx, Offset offset) {
  if (child_) ctx.paintChild(*child_, offset + child_->parentData()->offset);
}

bool RenderShiftedBox::hitTestChildren(HitTestResult& r, Offset p) {
  return child_ && hitTestChild(r, *child_, p, child_->parentData()->offset);
}

void RenderMultiBox::setChildren(std::vector<RenderBox*> kids) {
  if (kids == children_) return;
  for (auto* old : children_) {
    if (std::find(kids.begin(), kids.end(), old) == kids.end()) dropChild(*old);
  }
  auto previous = std::move(children_);
  children_ = std::move(kids);
  for (auto* k : children_) {
    if (std::find(previous.begin(), previous.end(), k) == previous.end()) adoptChild(*k);
  }
  markNeedsLayout();
  markNeedsPaint();
}

void RenderMultiBox::paint(PaintContext& ctx, Offset offset) {
  for (auto* c : children_) ctx.paintChild(*c, offset + c->parentData()->offset);
}

bool RenderMultiBox::hitTestChildren(HitTestResult& r, Offset p) {
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    if (hitTestChild(r, **it, p, (*it)->parentData()->offset)) return true;
  }
  return false;
}

void RenderView::setWindowSize(Size s) {
  if (s == window_) return;
  window_ = s;
  markNeedsLayout();
}

void RenderView::performLayout() {
  setSize(window_);
  if (child_) child_->layout(BoxConstraints::tight(window_));
}

// ---- PaintContext ------------------------------------------------------------------------------

PaintContext::PaintContext(cairo_t* cr, double deviceScale, RenderObject* layer, Rect clip, PaintStats* stats)
    : cr_(cr), scale_(deviceScale), layer_(layer), clip_(clip), stats_(stats) {}

namespace {
// A rectangle in `from`'s local coordinates as seen in `to`'s (both local → layer).
Rect relate(const Matrix& fromToLayer, const Matrix& toToLayer, const Rect& r) {
  if (fromToLayer.isTranslationOnly() && toToLayer.isTranslationOnly()) {
    return r.shift({fromToLayer.x0 - toToLayer.x0, fromToLayer.y0 - toToLayer.y0});
  }
  auto inv = toToLayer.inverted();
  if (!inv) return {};
  return (*inv * fromToLayer).apply(r);
}
}  // namespace

void PaintContext::paintChild(RenderObject& child, Offset offset) {
  const Matrix childToLayer = xf_.translated(offset);
  auto& rec = child.record_;
  if (culling_ && !child.needsPaint_ && !child.childNeedsPaint_ && rec.painted && rec.layer == layer_) {
    const Rect here = rec.local.shift(offset);
    if (!here.overlaps(clip_)) {
      rec.toLayer = childToLayer;
      if (stats_) stats_->culled++;
      if (!frames_.empty()) {
        auto& parent = frames_.back();
        parent.accum = parent.accum.expandToInclude(relate(childToLayer, parent.toLayer, rec.local));
      }
      return;
    }
  }
  frames_.push_back({&child, childToLayer, child.paintBounds()});
  if (stats_) stats_->objectsPainted++;
  child.paint(*this, offset);
  const Frame f = frames_.back();
  frames_.pop_back();
  rec.painted = true;
  rec.local = f.accum;
  rec.toLayer = childToLayer;
  rec.layer = layer_;
  child.needsPaint_ = false;
  child.childNeedsPaint_ = false;
  if (!frames_.empty()) {
    auto& parent = frames_.back();
    parent.accum = parent.accum.expandToInclude(relate(childToLayer, parent.toLayer, f.accum));
  }
}

void PaintContext::withTransform(const Matrix& m, const std::function<void()>& fn) {
  if (m.isIdentity()) {
    fn();
    return;
  }
  auto inv = m.inverted();
  if (!inv) return;  // a degenerate transform draws nothing
  cairo_save(cr_);
  cairo_matrix_t cm{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
  cairo_transform(cr_, &cm);
  const Matrix oldXf = xf_;
  const Rect oldClip = clip_;
  xf_ = xf_ * m;
  clip_ = inv->apply(clip_);
  fn();
  xf_ = oldXf;
  clip_ = oldClip;
  cairo_restore(cr_);
}

void PaintContext::withCullMargin(double by, const std::function<void()>& fn) {
  const Rect oldClip = clip_;
  if (by > 0 && !clip_.isEmpty()) clip_ = clip_.inflate(by);
  fn();
  clip_ = oldClip;
}

void PaintContext::withTarget(cairo_t* target, const std::function<void()>& fn) {
  cairo_t* old = cr_;
  cr_ = target;
  fn();
  cr_ = old;
}

void PaintContext::withClipRect(const Rect& r, const std::function<void()>& fn) {
  cairo_save(cr_);
  cairo_rectangle(cr_, r.left, r.top, r.width(), r.height());
  cairo_clip(cr_);
  const Rect oldClip = clip_;
  clip_ = clip_.intersect(r);
  if (!clip_.isEmpty()) fn();
  clip_ = oldClip;
  cairo_restore(cr_);
}

void PaintContext::withClipPath(const std::function<void(cairo_t*)>& path, const Rect& bounds,
                                const std::function<void()>& fn) {
  cairo_save(cr_);
  cairo_new_path(cr_);
  path(cr_);
  cairo_clip(cr_);
  const Rect oldClip = clip_;
  clip_ = clip_.intersect(bounds);
  if (!clip_.isEmpty()) fn();
  clip_ = oldClip;
  cairo_restore(cr_);
}

namespace {
// Group opacities inside the ink-finding pass of an outer one (interface thread only).
int opacityMeasuring = 0;
}  // namespace

void PaintContext::withOpacity(double alpha, const std::function<void()>& fn) {
  if (alpha >= 1) {
    fn();
    return;
  }
  if (alpha <= 0) return;
  if (opacityMeasuring > 0) {
    // Inside a measuring pass only the ink matters.
    cairo_push_group(cr_);
    fn();
    cairo_pop_group_to_source(cr_);
    cairo_paint_with_alpha(cr_, alpha);
    return;
  }
  // The group the subtree is blended from is no larger than what it draws: a
  // recording pass finds its ink first (otherwise every group would be as
  // large as the area being drawn, the whole window for a list that moves).
  cairo_matrix_t ctm;
  cairo_get_matrix(cr_, &ctm);
  cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
  cairo_t* rc = cairo_create(recording);
  cairo_set_matrix(rc, &ctm);
  const PaintStats saved = stats_ ? *stats_ : PaintStats{};
  // All of the ink, whatever part is being drawn: the group's place decides
  // how its pixels round, so a part drawn again comes out as the whole did.
  const bool culling = culling_;
  culling_ = false;
  ++opacityMeasuring;
  withTarget(rc, fn);
  --opacityMeasuring;
  culling_ = culling;
  if (stats_) *stats_ = saved;
  cairo_destroy(rc);
  double x = 0, y = 0, w = 0, h = 0;
  cairo_recording_surface_ink_extents(recording, &x, &y, &w, &h);
  cairo_surface_destroy(recording);
  if (w <= 0 || h <= 0) return;
  cairo_save(cr_);
  // The ink is in the coordinates of the current transform's device space.
  cairo_identity_matrix(cr_);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, std::floor(x) - 2, std::floor(y) - 2, std::ceil(w) + 4, std::ceil(h) + 4);
  cairo_set_matrix(cr_, &ctm);
  cairo_clip(cr_);
  cairo_push_group(cr_);
  fn();
  cairo_pop_group_to_source(cr_);
  cairo_paint_with_alpha(cr_, alpha);
  cairo_restore(cr_);
}

// ---- PipelineOwner --------------------------------------------------------------------------------

void PipelineOwner::addLayoutDirty(RenderObject* o) {
  if (o->inLayoutList_) return;
  o->inLayoutList_ = true;
  layoutDirty_.push_back(o);
  if (onNeedVisualUpdate) onNeedVisualUpdate();
}

void PipelineOwner::addPaintDirty(RenderObject* o) {
  if (o->inPaintList_) return;
  o->inPaintList_ = true;
  paintDirty_.push_back(o);
  if (onNeedVisualUpdate) onNeedVisualUpdate();
}

void PipelineOwner::addDamage(const Rect& r) {
  if (r.isEmpty()) return;
  damage_.push_back(r);
  if (onNeedVisualUpdate) onNeedVisualUpdate();
}

void PipelineOwner::forget(RenderObject* o) {
  if (onForget) onForget(o);
  if (o->inLayoutList_) {
    layoutDirty_.erase(std::remove(layoutDirty_.begin(), layoutDirty_.end(), o), layoutDirty_.end());
    o->inLayoutList_ = false;
  }
  if (o->inPaintList_) {
    paintDirty_.erase(std::remove(paintDirty_.begin(), paintDirty_.end(), o), paintDirty_.end());
    o->inPaintList_ = false;
  }
}

void PipelineOwner::flushLayout() {
  inLayout_ = true;
  while (!layoutDirty_.empty()) {
    auto dirty = std::move(layoutDirty_);
    layoutDirty_.clear();
    std::stable_sort(dirty.begin(), dirty.end(), [](RenderObject* a, RenderObject* b) { return a->depth_ < b->depth_; });
    for (auto* o : dirty) o->inLayoutList_ = false;
    for (auto* o : dirty) {
      if (o->needsLayout_ && o->owner_ == this && o->relayoutBoundary_ == o) o->layoutWithoutResize();
    }
  }
  inLayout_ = false;
}

std::vector<Rect> PipelineOwner::collectDamage(Size window) {
  std::vector<Rect> rects = std::move(damage_);
  damage_.clear();
  // What a subtree will draw, in its own coordinates: what it drew last, or
  // for one never drawn (new, or hidden until now) what its objects say they
  // draw, children where they stand now.
  std::unordered_map<RenderObject*, Rect> extents;
  std::function<Rect(RenderObject&)> extentOf = [&](RenderObject& o) -> Rect {
    if (o.record_.painted) return o.record_.local;
    if (auto it = extents.find(&o); it != extents.end()) return it->second;
    Rect r = o.paintBounds();
    o.visitChildren([&](RenderObject& c) {
      Matrix t;
      o.applyPaintTransform(c, t);
      r = r.expandToInclude(t.apply(extentOf(c)));
    });
    extents[&o] = r;
    return r;
  };
  auto add = [&rects, &extentOf](RenderObject* o) {
    const auto& rec = o->record_;
    // What it draws now: its own drawing, and its children where they stand
    // now with all they draw (a child placed elsewhere keeps its shadow).
    Rect now = o->paintBounds();
    o->visitChildren([&](RenderObject& c) {
      Matrix t;
      o->applyPaintTransform(c, t);
      now = now.expandToInclude(t.apply(extentOf(c)));
    });
    if (rec.painted) {
      // Where it was drawn: in the window, and in the layers it was drawn into.
      rects.push_back(o->lastPaintedWindowRect());
      RenderObject::damageLayersFrom(rec.layer, rec.toLayer.apply(rec.local));
      now = now.expandToInclude(rec.local);
    }
    // Where it stands now, in every layer above it and in the window.
    rects.push_back(o->damageLayersAbove(now));
  };
  for (auto* o : paintDirty_) {
    if (!o->attached()) continue;
    add(o);
    for (RenderObject* p = o->parent_; p; p = p->parent_) {
      if (p->spreadsChildPixels()) add(p);
    }
  }
  return simplifyDamage(std::move(rects), Rect::fromOriginSize({}, window));
}

void PipelineOwner::paintDone() {
  for (auto* o : paintDirty_) o->inPaintList_ = false;
  paintDirty_.clear();
}

std::vector<Rect> simplifyDamage(std::vector<Rect> rects, const Rect& window) {
  std::vector<Rect> out;
  for (auto r : rects) {
    r = r.inflate(1).roundOut().intersect(window);
    if (r.isEmpty()) continue;
    bool merged = true;
    while (merged) {
      merged = false;
      for (auto it = out.begin(); it != out.end(); ++it) {
        if (it->overlaps(r) || it->containsRect(r)) {
          r = r.expandToInclude(*it);
          out.erase(it);
          merged = true;
          break;
        }
      }
    }
    out.push_back(r);
  }
  if (out.size() > 1) {
    Rect all;
    double area = 0;
    for (auto& r : out) {
      all = all.expandToInclude(r);
      area += r.width() * r.height();
    }
    if (out.size() > 12 || area > 0.7 * all.width() * all.height()) return {all};
  }
  return out;
}

}  // namespace velmo::ui

#include "ui/basic.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/text_view.h"
#include "ui/view.h"

namespace velmo::ui {

// ---- Builders ----------------------------------------------------------------------------------------

El builder(std::function<El(BuildContext&)> fn) { return make<Builder>({std::move(fn)}); }

namespace {

class StatefulBuilderState final : public State<StatefulBuilder> {
 public:
  El build(BuildContext& ctx) override {
    const auto& b = element().props.builder;
    return b ? b(ctx, [this](const std::function<void()>& fn) { setState(fn); }) : nullptr;
  }
};

class ListenableBuilderState final : public State<ListenableBuilder> {
 public:
  void initState() override { listen(); }
  void didUpdateElement(const ListenableBuilder& old) override {
    if (old.props.listenables != element().props.listenables) listen();
  }
  void dispose() override { handles_.clear(); }
  El build(BuildContext& ctx) override {
    const auto& p = element().props;
    return p.builder ? p.builder(ctx, p.child) : p.child;
  }

 private:
  void listen() {
    handles_.clear();
    for (auto* n : element().props.listenables) {
      if (n) handles_.push_back(rt::listen(*n, [this] { setState(); }));
    }
  }
  std::vector<rt::ListenerHandle> handles_;
};

class AnimatedBuilderState final : public State<AnimatedBuilder> {
 public:
  void initState() override { listen(); }
  void didUpdateElement(const AnimatedBuilder& old) override {
    if (old.props.animation != element().props.animation) listen();
  }
  void dispose() override { handle_.reset(); }
  El build(BuildContext& ctx) override {
    const auto& p = element().props;
    return p.builder ? p.builder(ctx, p.child) : p.child;
  }

 private:
  void listen() {
    handle_.reset();
    if (auto& a = element().props.animation) handle_ = rt::listen(a->changes(), [this] { setState(); });
  }
  rt::ListenerHandle handle_;
};

}  // namespace

std::unique_ptr<StateBase> StatefulBuilder::createState() const { return std::make_unique<StatefulBuilderState>(); }
std::unique_ptr<StateBase> ListenableBuilder::createState() const {
  return std::make_unique<ListenableBuilderState>();
}
std::unique_ptr<StateBase> AnimatedBuilder::createState() const { return std::make_unique<AnimatedBuilderState>(); }

El keyed(Key key, El child) { return createKeyed<KeyedSubtree>(std::move(key), std::move(child)); }

// ---- Scopes ------------------------------------------------------------------------------------------

El screenScope(ScreenInfo info, El child) { return provide(std::move(info), std::move(child)); }
El directionality(TextDirection d, El child) { return provide(d, std::move(child)); }

namespace {
class TickerModeScope final : public StatefulElement {
 public:
  TickerModeScope(bool enabled, El child) : enabled(enabled), child(std::move(child)) {}
  std::unique_ptr<StateBase> createState() const override;
  bool enabled;
  El child;
};

class TickerModeScopeState final : public State<TickerModeScope> {
 public:
  El build(BuildContext& ctx) override {
    const bool on = element().enabled && tickersEnabled(ctx);
    // Listeners hear the new mode while the subtree is built with it.
    notifier_->setValue(on);
    return provide(TickerModeValue{on, notifier_}, element().child);
  }

 private:
  std::shared_ptr<rt::ValueNotifier<bool>> notifier_ = std::make_shared<rt::ValueNotifier<bool>>(true);
};

std::unique_ptr<StateBase> TickerModeScope::createState() const { return std::make_unique<TickerModeScopeState>(); }
}  // namespace

El tickerModeScope(bool enabled, El child) { return create<TickerModeScope>(enabled, std::move(child)); }

El TickerMode::build(BuildContext&) const { return tickerModeScope(props.enabled, props.child); }

DefaultTextStyleValue defaultTextStyleOf(BuildContext& ctx) {
  const auto* v = Inherited<DefaultTextStyleValue>::maybeOf(ctx);
  return v ? *v : DefaultTextStyleValue{};
}

El defaultTextStyle(TextStyle style, El child, std::optional<TextAlign> align) {
  return builder([style = std::move(style), child = std::move(child), align](BuildContext& ctx) {
    DefaultTextStyleValue v = defaultTextStyleOf(ctx);
    v.style = v.style.merge(style);
    if (align) v.align = *align;
    return provide(v, child);
  });
}

// ---- Decorations ---------------------------------------------------------------------------------------

double BoxDecoration::overflow() const {
  double m = 0;
  for (const auto& s : boxShadow) m = std::max(m, s.extent());
  return m;
}

RRect BoxDecoration::shapeIn(const Rect& r, TextDirection) const {
  if (shape == BoxShape::circle) {
    const double d = std::min(r.width(), r.height());
    const Rect sq = Rect::fromCenter(r.center(), d, d);
    return RRect::fromRect(sq, BorderRadius::circular(d / 2));
  }
  return RRect::fromRect(r, borderRadius);
}

BoxDecoration lerp(const BoxDecoration& a, const BoxDecoration& b, double t) {
  BoxDecoration d = t < 0.5 ? a : b;
  if (a.color || b.color) {
    d.color = lerp(a.color.value_or(b.color.value_or(Color(0)).withAlpha(0)),
                   b.color.value_or(a.color.value_or(Color(0)).withAlpha(0)), t);
  }
  if (a.gradient && b.gradient) d.gradient = lerp(*a.gradient, *b.gradient, t);
  if (a.border || b.border) {
    auto clear = [](const Border& x) {
      Border c = x;
      for (BorderSide* s : {&c.top, &c.right, &c.bottom, &c.left}) *s = {s->color.withAlpha(0), 0};
      return c;
    };
    const Border ba = a.border ? *a.border : clear(*b.border);
    const Border bb = b.border ? *b.border : clear(*a.border);
    d.border = lerp(ba, bb, t);
  }
  d.borderRadius = lerp(a.borderRadius, b.borderRadius, t);
  if (a.boxShadow.size() == b.boxShadow.size()) {
    for (std::size_t i = 0; i < d.boxShadow.size(); ++i) d.boxShadow[i] = lerp(a.boxShadow[i], b.boxShadow[i], t);
  }
  return d;
}

void paintDecoration(cairo_t* cr, const BoxDecoration& d, const Rect& box, TextDirection dir,
                     std::optional<Rect> cut) {
  if (box.isEmpty()) return;
  const RRect shape = d.shapeIn(box, dir);
  for (const auto& s : d.boxShadow) drawBoxShadow(cr, shape, s);
  if (d.color && !d.color->isTransparent()) {
    cairo_save(cr);
    cairo_new_path(cr);
    if (cut && d.shape == BoxShape::rectangle && shape.radii.isZero()) {
      // A plain fill (a page's ground) cut to the area being drawn, its
      // other sides given exactly as a whole fill gives them.
      const Rect r = box.intersect(*cut);
      if (!r.isEmpty()) appendRRect(cr, RRect{r, {}});
    } else {
      appendRRect(cr, shape);
    }
    setSourceColor(cr, *d.color);
    cairo_fill(cr);
    cairo_restore(cr);
  }
  if (d.gradient) {
    cairo_save(cr);
    cairo_new_path(cr);
    appendRRect(cr, shape);
    cairo_pattern_t* p = d.gradient->createPattern(box, dir);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_restore(cr);
  }
  if (d.border) {
    const Border& b = *d.border;
    cairo_save(cr);
    if (b.isUniform()) {
      if (!b.top.none()) {
        cairo_new_path(cr);
        appendRRect(cr, shape.inflate(-b.top.width / 2));
        setSourceColor(cr, b.top.color);
        cairo_set_line_width(cr, b.top.width);
        cairo_stroke(cr);
      }
    } else {
      cairo_new_path(cr);
      appendRRect(cr, shape);
      cairo_clip(cr);
      auto side = [&](const BorderSide& s, const Rect& r) {
        if (s.none()) return;
        setSourceColor(cr, s.color);
        cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
        cairo_fill(cr);
      };
      const Rect& r = shape.rect;
      side(b.top, Rect::fromLTRB(r.left, r.top, r.right, r.top + b.top.width));
      side(b.bottom, Rect::fromLTRB(r.left, r.bottom - b.bottom.width, r.right, r.bottom));
      side(b.left, Rect::fromLTRB(r.left, r.top, r.left + b.left.width, r.bottom));
      side(b.right, Rect::fromLTRB(r.right - b.right.width, r.top, r.right, r.bottom));
    }
    cairo_restore(cr);
  }
}

void RenderDecoratedBox::set(const BoxDecoration& d, bool foreground, TextDirection dir) {
  if (d == d_ && foreground == foreground_ && dir == dir_) return;
  d_ = d;
  foreground_ = foreground;
  dir_ = dir;
  markNeedsPaint();
}

void RenderDecoratedBox::paint(PaintContext& ctx, Offset offset) {
  const Rect box = Rect::fromOriginSize(offset, size());
  if (!foreground_) paintDecoration(ctx.cr(), d_, box, dir_, ctx.cutArea());
  RenderProxyBox::paint(ctx, offset);
  if (foreground_) paintDecoration(ctx.cr(), d_, box, dir_, ctx.cutArea());
}

Rect RenderDecoratedBox::paintBounds() const { return Rect::fromOriginSize({}, size()).inflate(d_.overflow()); }

bool RenderDecoratedBox::hitTestSelf(Offset p) {
  if (foreground_) return false;
  if (d_.shape == BoxShape::circle) {
    const Offset c = size().center();
    return (p - c).distance() <= std::min(size().width, size().height) / 2;
  }
  return true;
}

std::unique_ptr<RenderObject> DecoratedBox::createRenderObject(BuildContext& ctx) const {
  return std::make_unique<RenderDecoratedBox>(props.decoration, props.foreground, directionOf(ctx));
}
void DecoratedBox::updateRenderObject(BuildContext& ctx, RenderObject& ro) const {
  static_cast<RenderDecoratedBox&>(ro).set(props.decoration, props.foreground, directionOf(ctx));
}

El coloredBox(Color c, El child) {
  BoxDecoration d;
  d.color = c;
  return make<DecoratedBox>({d, false, std::move(child)});
}

El Container::build(BuildContext&) const {
  const auto& p = props;
  El current = p.child;
  std::optional<BoxConstraints> cons = p.constraints;
  if (p.width || p.height) {
    cons = cons ? cons->tighten(p.width, p.height) : BoxConstraints::tightFor(p.width, p.height);
  }
  if (!current && (!cons || !cons->isTight())) {
    current = make<LimitedBox>({0, 0, make<ConstrainedBox>({BoxConstraints::expand(), nullptr})});
  }
  if (p.alignment) current = make<Align>({*p.alignment, std::nullopt, std::nullopt, current});
  EdgeInsets pad = p.padding.value_or(EdgeInsets{});
  if (p.decoration) pad = pad + p.decoration->padding();
  if (!(pad == EdgeInsets{})) current = make<Padding>({pad, current});
  if (p.clip && p.decoration) {
    if (p.decoration->shape == BoxShape::circle) {
      current = clipOval(current);
    } else {
      current = clipRRect(p.decoration->borderRadius, current);
    }
  }
  if (p.color) current = coloredBox(*p.color, current);
  if (p.decoration) current = make<DecoratedBox>({*p.decoration, false, current});
  if (p.foregroundDecoration) current = make<DecoratedBox>({*p.foregroundDecoration, true, current});
  if (cons) current = make<ConstrainedBox>({*cons, current});
  if (p.margin) current = make<Padding>({*p.margin, current});
  if (p.transform) current = make<Transform>({*p.transform, p.transformAlignment, {}, true, current});
  return current;
}

// ---- Opacity, transforms ----------------------------------------------------------------------------------

void RenderOpacity::setOpacity(double o) {
  o = clampDouble(o, 0, 1);
  if (o == opacity_) return;
  opacity_ = o;
  markNeedsPaint();
}

void RenderOpacity::paint(PaintContext& ctx, Offset offset) {
  if (!child_ || opacity_ <= 0) return;
  ctx.withOpacity(opacity_, [&] { ctx.paintChild(*child_, offset); });
}

El opacity(double o, El child) { return make<Opacity>({o, std::move(child)}); }

void RenderTransform::set(const Matrix& m, std::optional<Alignment> a, Offset origin, bool hits) {
  if (m == m_ && a == alignment_ && origin == origin_ && hits == hits_) return;
  m_ = m;
  alignment_ = a;
  origin_ = origin;
  hits_ = hits;
  markNeedsPaint();
}

Matrix RenderTransform::effective() const {
  Offset anchor = origin_;
  if (alignment_) anchor += alignment_->alongSize(size());
  if (anchor.dx == 0 && anchor.dy == 0) return m_;
  return Matrix::about(anchor, m_);
}

Rect RenderTransform::paintBounds() const {
  const Matrix e = effective();
  if (!e.isInvertible()) return {};
  return e.apply(Rect::fromOriginSize({}, size()));
}

void RenderTransform::paint(PaintContext& ctx, Offset offset) {
  if (!child_) return;
  const Matrix e = effective();
  if (!e.isInvertible()) return;
  ctx.withTransform(Matrix::translation(offset.dx, offset.dy) * e, [&] { ctx.paintChild(*child_, {}); });
}

bool RenderTransform::hitTest(HitTestResult& r, Offset p) { return hitTestChildren(r, p); }

bool RenderTransform::hitTestChildren(HitTestResult& r, Offset p) {
  if (!child_) return false;
  if (!hits_) return child_->hitTest(r, p);
  return hitTestChildTransformed(r, *child_, p, effective());
}

void RenderTransform::applyPaintTransform(const RenderObject&, Matrix& m) const { m = m * effective(); }

std::unique_ptr<RenderObject> Transform::createRenderObject(BuildContext& ctx) const {
  std::optional<Alignment> a;
  if (props.alignment) a = props.alignment->resolve(directionOf(ctx));
  return std::make_unique<RenderTransform>(props.transform, a, props.origin, props.transformHitTests);
}
void Transform::updateRenderObject(BuildContext& ctx, RenderObject& ro) const {
  std::optional<Alignment> a;
  if (props.alignment) a = props.alignment->resolve(directionOf(ctx));
  static_cast<RenderTransform&>(ro).set(props.transform, a, props.origin, props.transformHitTests);
}

El Transform::scale(double s, El child, Alignment anchor) {
  return make<Transform>({Matrix::scaling(s, s), anchor, {}, true, std::move(child)});
}
El Transform::translate(Offset o, El child) {
  return make<Transform>({Matrix::translation(o.dx, o.dy), std::nullopt, {}, true, std::move(child)});
}
El Transform::rotate(double radians, El child, Alignment anchor) {
  return make<Transform>({Matrix::rotation(radians), anchor, {}, true, std::move(child)});
}
El Transform::flipHorizontally(El child) {
  return make<Transform>({Matrix::scaling(-1, 1), Alignment::center, {}, true, std::move(child)});
}

void RenderFractionalTranslation::set(Offset f, bool hits) {
  if (f == f_ && hits == hits_) return;
  f_ = f;
  hits_ = hits;
  markNeedsPaint();
}

Rect RenderFractionalTranslation::paintBounds() const {
  const Rect box = Rect::fromOriginSize({}, size());
  return box.expandToInclude(box.shift(shift()));
}

void RenderFractionalTranslation::paint(PaintContext& ctx, Offset offset) {
  if (child_) ctx.paintChild(*child_, offset + shift());
}

bool RenderFractionalTranslation::hitTestChildren(HitTestResult& r, Offset p) {
  if (!child_) return false;
  return hits_ ? hitTestChild(r, *child_, p, shift()) : child_->hitTest(r, p);
}

void RenderFractionalTranslation::applyPaintTransform(const RenderObject&, Matrix& m) const {
  m = m.translated(shift());
}

// ---- Clips -----------------------------------------------------------------------------------------------

void RenderClip::set(ClipShape s, const BorderRadius& r, PathFor p) {
  // A rebuild with the same shape changes nothing drawn (a new size repaints
  // through layout); a custom path cannot be compared, so a clip by path
  // repaints on every update.
  const bool same = s == shape_ && r == radius_ && !p && !path_;
  shape_ = s;
  radius_ = r;
  path_ = std::move(p);
  if (!same) markNeedsPaint();
}

Path RenderClip::clipPath(Offset offset) const {
  const Rect r = Rect::fromOriginSize(offset, size());
  Path p;
  switch (shape_) {
    case ClipShape::rect:
      p.addRect(r);
      break;
    case ClipShape::rrect:
      p.addRRect(RRect::fromRect(r, radius_));
      break;
    case ClipShape::superellipse:
      p.addRoundedSuperellipse(r, radius_.topLeft.x);
      break;
    case ClipShape::oval:
      p.addOval(r);
      break;
    case ClipShape::path:
      if (path_) p = path_(size()).shifted(offset);
      break;
  }
  return p;
}

void RenderClip::paint(PaintContext& ctx, Offset offset) {
  if (!child_) return;
  const Rect bounds = Rect::fromOriginSize(offset, size());
  if (shape_ == ClipShape::rect) {
    ctx.withClipRect(bounds, [&] { ctx.paintChild(*child_, offset); });
    return;
  }
  const Path p = clipPath(offset);
  const Rect pb = shape_ == ClipShape::path ? p.bounds() : bounds;
  ctx.withClipPath([&p](cairo_t* cr) { p.appendTo(cr); }, pb, [&] { ctx.paintChild(*child_, offset); });
}

bool RenderClip::hitTest(HitTestResult& r, Offset p) {
  if (shape_ != ClipShape::rect && hasSize()) {
    if (!clipPath({}).contains(p)) return false;
  }
  return RenderProxyBox::hitTest(r, p);
}

std::unique_ptr<RenderObject> Clip::createRenderObject(BuildContext& ctx) const {
  BorderRadius r = props.borderRadius;
  if (directionOf(ctx) == TextDirection::rtl) r = r;
  return std::make_unique<RenderClip>(props.shape, r, props.path);
}
void Clip::updateRenderObject(BuildContext&, RenderObject& ro) const {
  static_cast<RenderClip&>(ro).set(props.shape, props.borderRadius, props.path);
}

El clipRect(El child) { return make<Clip>({ClipShape::rect, {}, nullptr, std::move(child)}); }
El clipRRect(BorderRadius r, El child) { return make<Clip>({ClipShape::rrect, r, nullptr, std::move(child)}); }
El clipSuperellipse(double radius, El child) {
  return make<Clip>({ClipShape::superellipse, BorderRadius::circular(radius), nullptr, std::move(child)});
}
El clipOval(El child) { return make<Clip>({ClipShape::oval, {}, nullptr, std::move(child)}); }
El clipPath(RenderClip::PathFor path, El child) {
  return make<Clip>({ClipShape::path, {}, std::move(path), std::move(child)});
}

// ---- Masks and colour filters ----------------------------------------------------------------------------------

void RenderShaderMask::set(const Gradient& g, BlendMode m, bool on) {
  if (g == g_ && m == mode_ && on == on_) return;
  g_ = g;
  mode_ = m;
  on_ = on;
  markNeedsPaint();
}

void RenderShaderMask::paint(PaintContext& ctx, Offset offset) {
  if (!child_) return;
  if (!on_) {
    ctx.paintChild(*child_, offset);
    return;
  }
  cairo_t* cr = ctx.cr();
  const Rect r = Rect::fromOriginSize(offset, size());
  cairo_save(cr);
  cairo_push_group(cr);
  ctx.paintChild(*child_, offset);
  cairo_pattern_t* g = g_.createPattern(r);
  cairo_set_source(cr, g);
  cairo_set_operator(cr, cairoOperator(mode_));
  cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  cairo_pop_group_to_source(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_paint(cr);
  cairo_restore(cr);
}

void RenderColorFiltered::set(const std::optional<ColorFilter>& f) {
  if (f == f_) return;
  f_ = f;
  markNeedsPaint();
}

void RenderImageBlur::set(double sigma) {
  if (sigma == sigma_) return;
  sigma_ = sigma;
  markNeedsPaint();
}

double RenderImageBlur::reach() const { return sigma_ > 0 ? std::ceil(3 * sigma_) : 0; }

void RenderImageBlur::paint(PaintContext& ctx, Offset offset) {
  if (!child_) return;
  if (sigma_ <= 0) {
    ctx.paintChild(*child_, offset);
    return;
  }
  cairo_t* cr = ctx.cr();
  cairo_matrix_t cm;
  cairo_get_matrix(cr, &cm);
  const Matrix ctm{cm.xx, cm.yx, cm.xy, cm.yy, cm.x0, cm.y0};
  const double s = deviceScaleOf(cr);
  const Matrix toPx = Matrix::scaling(s, s) * ctm;
  const Rect px = toPx.apply(Rect::fromOriginSize(offset, size()).inflate(reach())).roundOut();
  const int w = int(px.width()), h = int(px.height());
  if (w <= 0 || h <= 0 || w > 8192 || h > 8192) return;
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* icr = cairo_create(img);
  const Matrix m = Matrix::translation(-px.left, -px.top) * toPx;
  const cairo_matrix_t im{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
  cairo_set_matrix(icr, &im);
  // The blur carries what lies within its reach into the area being drawn
  // (three box passes of a radius up to sigma + 1 each).
  ctx.withTarget(icr, [&] { ctx.withCullMargin(reach() + 4, [&] { ctx.paintChild(*child_, offset); }); });
  cairo_destroy(icr);
  blurSurface(img, sigma_ * std::sqrt(std::abs(toPx.determinant())));
  cairo_surface_set_device_scale(img, s, s);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, img, px.left / s, px.top / s);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(img);
}

void RenderColorFiltered::paint(PaintContext& ctx, Offset offset) {
  if (!child_) return;
  if (!f_) {
    ctx.paintChild(*child_, offset);
    return;
  }
  cairo_t* cr = ctx.cr();
  if (f_->kind == ColorFilter::Kind::mode) {
    cairo_save(cr);
    cairo_push_group(cr);
    ctx.paintChild(*child_, offset);
    setSourceColor(cr, f_->color);
    cairo_set_operator(cr, cairoOperator(f_->mode));
    cairo_paint(cr);
    cairo_pop_group_to_source(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_paint(cr);
    cairo_restore(cr);
    return;
  }
  // Matrix filters need the pixels: draw the subtree into an image first.
  cairo_matrix_t cm;
  cairo_get_matrix(cr, &cm);
  const Matrix ctm{cm.xx, cm.yx, cm.xy, cm.yy, cm.x0, cm.y0};
  const double s = deviceScaleOf(cr);
  const Matrix toPx = Matrix::scaling(s, s) * ctm;
  double x1, y1, x2, y2;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  Rect area = Rect::fromOriginSize(offset, size()).inflate(2).intersect(Rect::fromLTRB(x1, y1, x2, y2));
  Rect px = toPx.apply(area).roundOut();
  const int w = int(px.width()), h = int(px.height());
  if (w <= 0 || h <= 0 || w > 8192 || h > 8192) return;
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* icr = cairo_create(img);
  const Matrix m = Matrix::translation(-px.left, -px.top) * toPx;
  cairo_matrix_t im{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
  cairo_set_matrix(icr, &im);
  ctx.withTarget(icr, [&] { ctx.paintChild(*child_, offset); });
  cairo_destroy(icr);
  applyColorMatrix(img, f_->matrix);
  cairo_surface_set_device_scale(img, s, s);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, img, px.left / s, px.top / s);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(img);
}

// ---- Repaint boundary ---------------------------------------------------------------------------------------

namespace {
bool checkLayerRecords = false;
bool recordAllWhole = false;
int layerCheckFailures = 0;
// A layer whose changed parts cover more than this share of it is drawn whole.
constexpr double kPartialShare = 0.5;

// Scratch images that layers draw their changed parts into, kept for the next
// layer of the same size (the layers of a window's pages are sized alike). A
// layer inside a layer takes one of its own. Interface thread only.
class ScratchLayers {
 public:
  cairo_surface_t* take(int w, int h, double scale) {
    cairo_surface_t* s = nullptr;
    for (auto it = free_.begin(); it != free_.end(); ++it) {
      if (cairo_image_surface_get_width(*it) == w && cairo_image_surface_get_height(*it) == h) {
        s = *it;
        free_.erase(it);
        break;
      }
    }
    if (!s) s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_surface_set_device_scale(s, scale, scale);
    return s;
  }
  void give(cairo_surface_t* s) {
    free_.insert(free_.begin(), s);
    while (free_.size() > kKept) {
      cairo_surface_destroy(free_.back());
      free_.pop_back();
    }
  }

 private:
  static constexpr std::size_t kKept = 2;
  std::vector<cairo_surface_t*> free_;
};
ScratchLayers& scratchLayers() {
  static auto* s = new ScratchLayers();
  return *s;
}
}  // namespace

void RenderRepaintBoundary::setCheckRecords(bool on) { checkLayerRecords = on; }
int RenderRepaintBoundary::checkFailures() { return layerCheckFailures; }
void RenderRepaintBoundary::setRecordAllWhole(bool on) { recordAllWhole = on; }

RenderRepaintBoundary::~RenderRepaintBoundary() {
  if (layer_) cairo_surface_destroy(layer_);
}

void RenderRepaintBoundary::setMargin(double m) {
  if (m == margin_) return;
  margin_ = m;
  layerDirty_ = true;
  layerWhole_ = true;
  markNeedsPaint();
}

void RenderRepaintBoundary::detach() {
  // Coming back elsewhere, the subtree is drawn whole: its records are gone.
  if (child_) clearPaintRecords(*child_);
  layerDirty_ = true;
  layerWhole_ = true;
  layerDamage_.clear();
  RenderProxyBox::detach();
}

void RenderRepaintBoundary::paint(PaintContext& ctx, Offset offset) {
  if (!child_ || size().isEmpty()) return;
  const double s = ctx.deviceScale();
  const Size want{size().width + 2 * margin_, size().height + 2 * margin_};
  if (!layer_ || s != layerScale_ || !(want == layerSize_)) {
    if (layer_) cairo_surface_destroy(layer_);
    layer_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(std::ceil(want.width * s)),
                                        int(std::ceil(want.height * s)));
    cairo_surface_set_device_scale(layer_, s, s);
    layerScale_ = s;
    layerSize_ = want;
    layerDirty_ = true;
    layerWhole_ = true;
  }
  if (recordAllWhole) {
    recordWhole(nullptr);
  } else if (layerDirty_) {
    if (layerWhole_ || !recordPart(ctx)) recordWhole(ctx.stats());
    layerDirty_ = false;
    layerWhole_ = false;
    layerDamage_.clear();
    ++records_;
    if (ctx.stats()) ctx.stats()->layersRecorded++;
  } else if (ctx.stats()) {
    ctx.stats()->layersReused++;
  }
  cairo_t* cr = ctx.cr();
  cairo_save(cr);
  cairo_set_source_surface(cr, layer_, offset.dx - margin_, offset.dy - margin_);
  cairo_paint(cr);
  cairo_restore(cr);
}

void RenderRepaintBoundary::recordWhole(PaintStats* stats) {
  cairo_t* lcr = cairo_create(layer_);
  cairo_set_operator(lcr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(lcr);
  cairo_set_operator(lcr, CAIRO_OPERATOR_OVER);
  PaintContext lctx(lcr, layerScale_, this, Rect::fromOriginSize({}, layerSize_), stats);
  lctx.setCulling(false);
  lctx.paintChild(*child_, {margin_, margin_});
  cairo_destroy(lcr);
}

bool RenderRepaintBoundary::recordPart(PaintContext& ctx) {
  const double s = layerScale_;
  const int lw = cairo_image_surface_get_width(layer_), lh = cairo_image_surface_get_height(layer_);
  std::vector<Rect> parts = simplifyDamage(std::move(layerDamage_), Rect::fromOriginSize({}, layerSize_));
  layerDamage_.clear();
  struct Piece {
    int left, top, right, bottom;  // device pixels of the layer
  };
  std::vector<Piece> pieces;
  double area = 0;
  for (const Rect& p : parts) {
    const Piece q{std::max(0, int(std::floor(p.left * s))), std::max(0, int(std::floor(p.top * s))),
                  std::min(lw, int(std::ceil(p.right * s))), std::min(lh, int(std::ceil(p.bottom * s)))};
    if (q.right <= q.left || q.bottom <= q.top) continue;
    pieces.push_back(q);
    area += double(q.right - q.left) * double(q.bottom - q.top);
  }
  // Most of the layer changed (a list that scrolled): drawn whole, at no more cost.
  if (area > kPartialShare * double(lw) * double(lh)) return false;
  if (ctx.stats()) ctx.stats()->layersPartial++;
  if (pieces.empty()) {
    // Nothing to draw: the walk only finds the subtrees that asked for
    // painting, so their marks are cleared.
    cairo_t* lcr = cairo_create(layer_);
    cairo_rectangle(lcr, 0, 0, 0, 0);
    cairo_clip(lcr);
    PaintContext lctx(lcr, s, this, Rect(), ctx.stats());
    lctx.paintChild(*child_, {margin_, margin_});
    cairo_destroy(lcr);
    return true;
  }
  // Each piece is drawn into a scratch image as large as the layer and copied
  // into the layer. What lies outside the piece is skipped, but nothing is
  // clipped to it: drawn at the same place and under the same clips as in a
  // whole recording, a pixel comes out the same (under a clip of its own
  // cairo draws an edge a shade differently).
  cairo_surface_t* scratch = scratchLayers().take(lw, lh, s);
  cairo_surface_flush(layer_);
  unsigned char* to = cairo_image_surface_get_data(layer_);
  const int toStride = cairo_image_surface_get_stride(layer_);
  unsigned char* from = cairo_image_surface_get_data(scratch);
  const int fromStride = cairo_image_surface_get_stride(scratch);
  for (const Piece& q : pieces) {
    const std::size_t rowBytes = std::size_t(q.right - q.left) * 4;
    cairo_surface_flush(scratch);
    for (int y = q.top; y < q.bottom; ++y) std::memset(from + std::ptrdiff_t(y) * fromStride + q.left * 4, 0, rowBytes);
    cairo_surface_mark_dirty(scratch);
    cairo_t* scr = cairo_create(scratch);
    PaintContext pctx(scr, s, this, Rect::fromLTRB(q.left / s, q.top / s, q.right / s, q.bottom / s), ctx.stats());
    pctx.setCutsToArea(true);
    pctx.paintChild(*child_, {margin_, margin_});
    cairo_destroy(scr);
    cairo_surface_flush(scratch);
    for (int y = q.top; y < q.bottom; ++y) {
      std::memcpy(to + std::ptrdiff_t(y) * toStride + std::ptrdiff_t(q.left) * 4,
                  from + std::ptrdiff_t(y) * fromStride + std::ptrdiff_t(q.left) * 4, rowBytes);
    }
  }
  scratchLayers().give(scratch);
  cairo_surface_mark_dirty(layer_);
  if (checkLayerRecords) checkPart();
  return true;
}

ImageDifference differenceOf(cairo_surface_t* a, cairo_surface_t* b) {
  ImageDifference d;
  const int w = std::min(cairo_image_surface_get_width(a), cairo_image_surface_get_width(b));
  const int h = std::min(cairo_image_surface_get_height(a), cairo_image_surface_get_height(b));
  const int sa = cairo_image_surface_get_stride(a), sb = cairo_image_surface_get_stride(b);
  const unsigned char* pa = cairo_image_surface_get_data(a);
  const unsigned char* pb = cairo_image_surface_get_data(b);
  for (int y = 0; y < h; ++y) {
    const auto* ra = reinterpret_cast<const std::uint32_t*>(pa + std::ptrdiff_t(y) * sa);
    const auto* rb = reinterpret_cast<const std::uint32_t*>(pb + std::ptrdiff_t(y) * sb);
    for (int x = 0; x < w; ++x) {
      if (ra[x] == rb[x]) continue;
      ++d.pixels;
      for (int shift = 0; shift < 32; shift += 8) {
        d.largest = std::max(d.largest, std::abs(int((ra[x] >> shift) & 0xff) - int((rb[x] >> shift) & 0xff)));
      }
      d.where = d.where.expandToInclude(Rect::fromLTWH(x, y, 1, 1));
    }
  }
  return d;
}

void RenderRepaintBoundary::checkPart() {
  cairo_surface_t* whole = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(layer_),
                                                      cairo_image_surface_get_height(layer_));
  cairo_surface_set_device_scale(whole, layerScale_, layerScale_);
  cairo_surface_t* kept = layer_;
  layer_ = whole;
  recordWhole(nullptr);
  layer_ = kept;
  cairo_surface_flush(whole);
  cairo_surface_flush(layer_);
  const ImageDifference d = differenceOf(layer_, whole);
  cairo_surface_destroy(whole);
  if (d.pixels == 0) return;
  ++layerCheckFailures;
  std::fprintf(stderr,
               "layer check: a partial recording of a %gx%g layer differs from a whole one in %d pixels "
               "(largest difference %d) within device pixels [%g, %g, %g, %g]\n",
               layerSize_.width, layerSize_.height, d.pixels, d.largest, d.where.left, d.where.top, d.where.right,
               d.where.bottom);
}

El repaintBoundary(El child, double margin) { return make<RepaintBoundary>({margin, std::move(child)}); }

// ---- Custom paint -----------------------------------------------------------------------------------------

RenderCustomPaint::RenderCustomPaint(PainterPtr p, PainterPtr fg, Size preferred)
    : painter_(std::move(p)), fg_(std::move(fg)), preferred_(preferred) {}

void RenderCustomPaint::set(PainterPtr p, PainterPtr fg, Size preferred) {
  auto differs = [](const PainterPtr& a, const PainterPtr& b) {
    if (a == b) return false;
    if (!a || !b) return true;
    if (typeid(*a) != typeid(*b)) return true;
    return a->shouldRepaint(*b);
  };
  const bool repaint = differs(p, painter_) || differs(fg, fg_);
  const bool relisten = (p ? p->repaint : nullptr) != (painter_ ? painter_->repaint : nullptr) ||
                        (fg ? fg->repaint : nullptr) != (fg_ ? fg_->repaint : nullptr);
  painter_ = std::move(p);
  fg_ = std::move(fg);
  if (!(preferred == preferred_)) {
    preferred_ = preferred;
    markNeedsLayout();
  }
  if (repaint) markNeedsPaint();
  if (relisten && attached()) listen();
}

void RenderCustomPaint::listen() {
  handle_.reset();
  fgHandle_.reset();
  if (painter_ && painter_->repaint) handle_ = rt::listen(*painter_->repaint, [this] { markNeedsPaint(); });
  if (fg_ && fg_->repaint) fgHandle_ = rt::listen(*fg_->repaint, [this] { markNeedsPaint(); });
}

void RenderCustomPaint::attach(PipelineOwner* owner) {
  RenderProxyBox::attach(owner);
  listen();
}

void RenderCustomPaint::detach() {
  handle_.reset();
  fgHandle_.reset();
  RenderProxyBox::detach();
}

void RenderCustomPaint::performLayout() {
  if (child_) {
    RenderProxyBox::performLayout();
  } else {
    setSize(constraints().constrain(preferred_));
  }
}

void RenderCustomPaint::paint(PaintContext& ctx, Offset offset) {
  cairo_t* cr = ctx.cr();
  auto draw = [&](const PainterPtr& p) {
    if (!p) return;
    cairo_save(cr);
    cairo_translate(cr, offset.dx, offset.dy);
    Canvas canvas(cr);
    p->paint(canvas, size());
    cairo_restore(cr);
  };
  draw(painter_);
  RenderProxyBox::paint(ctx, offset);
  draw(fg_);
}

Rect RenderCustomPaint::paintBounds() const {
  const double o = std::max(painter_ ? painter_->overflow : 0.0, fg_ ? fg_->overflow : 0.0);
  return Rect::fromOriginSize({}, size()).inflate(o);
}

// ---- Pointer input -------------------------------------------------------------------------------------

bool RenderPointerListener::hitTest(HitTestResult& r, Offset p) {
  if (!hasSize() || !size().contains(p)) return false;
  const std::size_t first = r.path.size();
  const bool children = hitTestChildren(r, p);
  bool hit = children;
  switch (behavior) {
    case HitTestBehavior::deferToChild:
      if (children) r.add(this);
      break;
    case HitTestBehavior::opaque:
      r.add(this);
      hit = true;
      break;
    case HitTestBehavior::translucent:
      r.add(this);
      break;
  }
  const bool added = r.path.size() > first && r.path.back().target == this;
  if (aheadOfChild && added) std::rotate(r.path.begin() + std::ptrdiff_t(first), r.path.end() - 1, r.path.end());
  return hit;
}

void RenderPointerListener::handleEvent(const PointerEvent& e, const HitTestEntry& entry) {
  switch (e.kind) {
    case PointerKind::down:
      if (onDownEntry) onDownEntry(e, entry);
      if (onDown) onDown(e);
      break;
    case PointerKind::move:
      if (onMove) onMove(e);
      break;
    case PointerKind::up:
      if (onUp) onUp(e);
      break;
    case PointerKind::cancel:
      if (onCancel) onCancel(e);
      break;
    case PointerKind::hover:
      if (onHover) onHover(e);
      break;
    case PointerKind::scroll:
      if (onScroll) onScroll(e);
      break;
    case PointerKind::pinch:
      if (onPinch) onPinch(e);
      break;
    default:
      break;
  }
}

std::unique_ptr<RenderObject> Listener::createRenderObject(BuildContext& ctx) const {
  auto r = std::make_unique<RenderPointerListener>();
  updateRenderObject(ctx, *r);
  return r;
}

void Listener::updateRenderObject(BuildContext&, RenderObject& ro) const {
  auto& r = static_cast<RenderPointerListener&>(ro);
  r.onDown = props.onPointerDown;
  r.onMove = props.onPointerMove;
  r.onUp = props.onPointerUp;
  r.onCancel = props.onPointerCancel;
  r.onHover = props.onPointerHover;
  r.onScroll = props.onPointerScroll;
  r.onPinch = props.onPointerPinch;
  r.behavior = props.behavior;
  r.aheadOfChild = props.aheadOfChild;
}

namespace {

// The render side of a gesture detector: hands pointer-downs to the recognisers.
class GestureListener final : public SingleChildRenderElement {
 public:
  GestureListener(std::function<void(const PointerEvent&, const HitTestEntry&)> down, HitTestBehavior b, El child)
      : down_(std::move(down)), behavior_(b), child_(std::move(child)) {}
  const El& child() const override { return child_; }
  std::unique_ptr<RenderObject> createRenderObject(BuildContext& ctx) const override {
    auto r = std::make_unique<RenderPointerListener>();
    updateRenderObject(ctx, *r);
    return r;
  }
  void updateRenderObject(BuildContext&, RenderObject& ro) const override {
    auto& r = static_cast<RenderPointerListener&>(ro);
    r.onDownEntry = down_;
    r.behavior = behavior_;
  }

 private:
  std::function<void(const PointerEvent&, const HitTestEntry&)> down_;
  HitTestBehavior behavior_;
  El child_;
};

class GestureDetectorState final : public State<GestureDetector> {
 public:
  void initState() override { sync(); }
  void didUpdateElement(const GestureDetector&) override { sync(); }
  void dispose() override {
    for (GestureRecognizer* r : all()) r->dispose();
  }
  El build(BuildContext&) override {
    const auto& p = element().props;
    const HitTestBehavior b = p.behavior.value_or(p.child ? HitTestBehavior::deferToChild : HitTestBehavior::translucent);
    return create<GestureListener>(
        [this](const PointerEvent& e, const HitTestEntry& entry) {
          GestureBinding* binding = entry.target && entry.target->owner() ? entry.target->owner()->gestures : nullptr;
          if (!binding) return;
          for (GestureRecognizer* r : all()) r->addPointer(e, entry, *binding);
        },
        b, p.child);
  }

 private:
  std::vector<GestureRecognizer*> all() {
    std::vector<GestureRecognizer*> v;
    for (GestureRecognizer* r : std::initializer_list<GestureRecognizer*>{
             tap_.get(), doubleTap_.get(), longPress_.get(), vertical_.get(), horizontal_.get(), pan_.get()}) {
      if (r) v.push_back(r);
    }
    return v;
  }
  template <class R, class... A>
  void ensure(std::unique_ptr<R>& slot, bool want, A... args) {
    if (want && !slot) slot = std::make_unique<R>(args...);
    if (!want && slot) {
      slot->dispose();
      slot.reset();
    }
  }
  void sync() {
    const auto& p = element().props;
    ensure(tap_, bool(p.onTap || p.onTapDown || p.onTapUp || p.onTapCancel || p.onSecondaryTap ||
                      p.onSecondaryTapDown || p.onSecondaryTapUp || p.onSecondaryTapCancel));
    if (tap_) {
      tap_->onTap = p.onTap;
      tap_->onTapDown = p.onTapDown;
      tap_->onTapUp = p.onTapUp;
      tap_->onTapCancel = p.onTapCancel;
      tap_->onSecondaryTap = p.onSecondaryTap;
      tap_->onSecondaryTapDown = p.onSecondaryTapDown;
      tap_->onSecondaryTapUp = p.onSecondaryTapUp;
      tap_->onSecondaryTapCancel = p.onSecondaryTapCancel;
    }
    ensure(doubleTap_, bool(p.onDoubleTap));
    if (doubleTap_) {
      doubleTap_->onDoubleTap = p.onDoubleTap;
      doubleTap_->onDoubleTapDown = p.onDoubleTapDown;
    }
    ensure(longPress_, bool(p.onLongPress || p.onLongPressStart || p.onLongPressEnd || p.onLongPressUp));
    if (longPress_) {
      longPress_->onLongPress = p.onLongPress;
      longPress_->onLongPressStart = p.onLongPressStart;
      longPress_->onLongPressEnd = p.onLongPressEnd;
      longPress_->onLongPressUp = p.onLongPressUp;
    }
    auto drag = [](std::unique_ptr<DragGestureRecognizer>& slot, DragAxis axis, auto start, auto update, auto end,
                   auto cancel) {
      const bool want = bool(start) || bool(update) || bool(end);
      if (want && !slot) slot = std::make_unique<DragGestureRecognizer>(axis);
      if (!want && slot) {
        slot->dispose();
        slot.reset();
      }
      if (slot) {
        slot->onStart = start;
        slot->onUpdate = update;
        slot->onEnd = end;
        slot->onCancel = cancel;
      }
    };
    drag(vertical_, DragAxis::vertical, p.onVerticalDragStart, p.onVerticalDragUpdate, p.onVerticalDragEnd,
         p.onVerticalDragCancel);
    drag(horizontal_, DragAxis::horizontal, p.onHorizontalDragStart, p.onHorizontalDragUpdate, p.onHorizontalDragEnd,
         p.onHorizontalDragCancel);
    drag(pan_, DragAxis::free, p.onPanStart, p.onPanUpdate, p.onPanEnd, p.onPanCancel);
    for (GestureRecognizer* r : all()) r->supportedDevices = p.supportedDevices;
  }
  std::unique_ptr<TapGestureRecognizer> tap_;
  std::unique_ptr<DoubleTapGestureRecognizer> doubleTap_;
  std::unique_ptr<LongPressGestureRecognizer> longPress_;
  std::unique_ptr<DragGestureRecognizer> vertical_, horizontal_, pan_;
};

}  // namespace

std::unique_ptr<StateBase> GestureDetector::createState() const { return std::make_unique<GestureDetectorState>(); }

bool RenderMouseRegion::hitTest(HitTestResult& r, Offset p) {
  if (!hasSize() || !size().contains(p)) return false;
  const bool children = hitTestChildren(r, p);
  if (children || opaque) r.add(this);
  return children || opaque;
}

void RenderMouseRegion::detach() {
  if (owner() && owner()->gestures) owner()->gestures->mouse.forget(this);
  RenderProxyBox::detach();
}

std::unique_ptr<RenderObject> MouseRegion::createRenderObject(BuildContext& ctx) const {
  auto r = std::make_unique<RenderMouseRegion>();
  updateRenderObject(ctx, *r);
  return r;
}

void MouseRegion::updateRenderObject(BuildContext&, RenderObject& ro) const {
  auto& r = static_cast<RenderMouseRegion&>(ro);
  r.onEnter = props.onEnter;
  r.onExit = props.onExit;
  r.onHover = props.onHover;
  r.opaque = props.opaque;
  if (!(r.cursor == props.cursor)) {
    r.cursor = props.cursor;
    if (r.owner() && r.owner()->gestures) r.owner()->gestures->mouse.refresh();
  }
}

bool RenderIgnorePointer::hitTest(HitTestResult& r, Offset p) {
  if (!ignoring_) return RenderProxyBox::hitTest(r, p);
  return absorb_ && hasSize() && size().contains(p);
}

namespace {

class HoverBuilderState final : public State<HoverBuilder> {
 public:
  El build(BuildContext& ctx) override {
    const auto& p = element().props;
    El child = p.builder ? p.builder(ctx, hovered_) : nullptr;
    return make<MouseRegion>({[this](const PointerEvent&) { setHovered(true); },
                              [this](const PointerEvent&) { setHovered(false); }, nullptr, p.cursor, false, child});
  }

 private:
  void setHovered(bool h) {
    if (h == hovered_) return;
    setState([&] { hovered_ = h; });
  }
  bool hovered_ = false;
};

// Places the tooltip under its target (above when there is no room), inside the window.
class TooltipPlacement final : public SingleChildLayoutDelegate {
 public:
  explicit TooltipPlacement(Rect target) : target_(target) {}
  BoxConstraints getConstraintsForChild(const BoxConstraints& c) const override { return c.loosen(); }
  Offset getPositionForChild(Size size, Size child) const override {
    const double margin = 8, gapPx = 6;
    double x = target_.center().dx - child.width / 2;
    x = clampDouble(x, margin, std::max(margin, size.width - child.width - margin));
    double y = target_.bottom + gapPx;
    if (y + child.height > size.height - margin) y = std::max(margin, target_.top - gapPx - child.height);
    return {x, y};
  }
  bool shouldRelayout(const SingleChildLayoutDelegate& old) const override {
    return !(static_cast<const TooltipPlacement&>(old).target_ == target_);
  }

 private:
  Rect target_;
};

class TooltipState final : public State<Tooltip> {
 public:
  void initState() override {
    static std::atomic<int> next{1};
    id_ = "tooltip:" + std::to_string(next++);
  }
  void dispose() override { hide(); }
  El build(BuildContext&) override {
    const auto& p = element().props;
    El listener = make<Listener>({[this](const PointerEvent&) { hide(); }, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  HitTestBehavior::translucent, p.child});
    return make<MouseRegion>({[this](const PointerEvent&) { arm(); }, [this](const PointerEvent&) { hide(); },
                              nullptr, MouseCursor::defer(), false, listener});
  }

 private:
  void arm() {
    timer_ = rt::Timer::once(element().props.waitMs, [this] { show(); });
  }
  void show() {
    if (!mounted() || element().props.message.empty()) return;
    View* v = context().view();
    if (!v) return;
    const auto& p = element().props;
    TextStyle style = TextStyle{Color(0xFFF5F1EA), 12.0}.merge(p.style);
    BoxDecoration d;
    d.color = p.background;
    d.borderRadius = BorderRadius::circular(6);
    El label = make<Container>({.padding = EdgeInsets::symmetric(8, 5), .decoration = d,
                                .child = make<Text>({.text = p.message, .style = style})});
    El placed = Positioned::fill(make<CustomSingleChildLayout>(
        {std::make_shared<TooltipPlacement>(context().globalRect()), make<IgnorePointer>({true, label})}));
    v->showTop(id_, placed);
    shownIn_ = v;
  }
  void hide() {
    timer_.cancel();
    if (!shownIn_) return;
    shownIn_->removeTop(id_);
    shownIn_ = nullptr;
  }
  std::string id_;
  rt::Timer timer_;
  View* shownIn_ = nullptr;
};

}  // namespace

std::unique_ptr<StateBase> HoverBuilder::createState() const { return std::make_unique<HoverBuilderState>(); }
std::unique_ptr<StateBase> Tooltip::createState() const { return std::make_unique<TooltipState>(); }

// ---- Semantics --------------------------------------------------------------------------------------------

void RenderSemantics::set(SemanticsInfo info, bool exclude) {
  info_ = std::move(info);
  exclude_ = exclude;
}

namespace {
SemanticsInfo infoOf(const Semantics::Props& p) {
  SemanticsInfo i;
  i.label = p.label;
  i.value = p.value;
  i.hint = p.hint;
  i.isButton = p.button;
  i.isHeader = p.header;
  i.isTextField = p.textField;
  i.isLiveRegion = p.liveRegion;
  i.isContainer = p.container;
  i.toggled = p.toggled;
  i.selected = p.selected;
  i.enabled = p.enabled;
  i.obscured = p.obscured;
  i.inGroup = p.inMutuallyExclusiveGroup;
  i.onTap = p.onTap;
  i.isSlider = p.slider;
  i.isImage = p.image;
  i.increasedValue = p.increasedValue;
  i.decreasedValue = p.decreasedValue;
  i.onIncrease = p.onIncrease;
  i.onDecrease = p.onDecrease;
  return i;
}
}  // namespace

std::unique_ptr<RenderObject> Semantics::createRenderObject(BuildContext&) const {
  return std::make_unique<RenderSemantics>(infoOf(props), props.excludeSemantics);
}
void Semantics::updateRenderObject(BuildContext&, RenderObject& ro) const {
  static_cast<RenderSemantics&>(ro).set(infoOf(props), props.excludeSemantics);
}

El semanticsLabel(std::string label, El child) {
  Semantics::Props p;
  p.label = std::move(label);
  p.child = std::move(child);
  return make<Semantics>(std::move(p));
}

El excludeSemantics(El child, bool excluding) {
  Semantics::Props p;
  p.excludeSemantics = excluding;
  p.child = std::move(child);
  return make<Semantics>(std::move(p));
}

}  // namespace velmo::ui

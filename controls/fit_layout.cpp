#include "controls/fit_layout.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace velmo::controls {

using namespace ui;

// ---- FitWidth ----------------------------------------------------------------------------------------------

void RenderFitWidth::setWidth(double w) {
  if (w == width_) return;
  width_ = w;
  markNeedsLayout();
}

double RenderFitWidth::narrow(double w) const {
  if (std::isnan(w)) return w;
  return std::min(w, width_);
}

void RenderFitWidth::performLayout() {
  // The exact width, kept within the incoming range: a narrower parent wins.
  const BoxConstraints c = extra().enforce(constraints());
  if (child_) {
    child_->layout(c, true);
    setSize(child_->size());
  } else {
    setSize(c.constrain({0, 0}));
  }
}

double RenderFitWidth::computeMinIntrinsicHeight(double w) {
  return child_ ? child_->minIntrinsicHeight(narrow(w)) : 0;
}
double RenderFitWidth::computeMaxIntrinsicHeight(double w) {
  return child_ ? child_->maxIntrinsicHeight(narrow(w)) : 0;
}

std::unique_ptr<RenderObject> FitWidth::createRenderObject(BuildContext&) const {
  return std::make_unique<RenderFitWidth>(fit::kFitWidth);
}
void FitWidth::updateRenderObject(BuildContext&, RenderObject& ro) const {
  static_cast<RenderFitWidth&>(ro).setWidth(fit::kFitWidth);
}

// ---- HeldHeight --------------------------------------------------------------------------------------------

void RenderHeldHeight::performLayout() {
  RenderProxyBox::performLayout();
  if (size().height != held_) {
    held_ = size().height;
    // The answers to intrinsic questions follow the height laid out.
    clearIntrinsics();
  }
}

namespace {
// The larger of two heights, NaN when either is.
double heldMax(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::nan("");
  return std::max(a, b);
}
}  // namespace

double RenderHeldHeight::computeMinIntrinsicHeight(double w) {
  return heldMax(RenderProxyBox::computeMinIntrinsicHeight(w), held_);
}
double RenderHeldHeight::computeMaxIntrinsicHeight(double w) {
  return heldMax(RenderProxyBox::computeMaxIntrinsicHeight(w), held_);
}

// ---- EdgeFade ----------------------------------------------------------------------------------------------

double edgeFadeStop(double height) {
  const double h = height < 1 ? 1 : height;
  return std::max(1 - fit::kEdgeFade / h, fit::kEdgeFadeHighest);
}

RenderEdgeFade::~RenderEdgeFade() { dropMask(); }

void RenderEdgeFade::dropMask() {
  if (mask_) cairo_pattern_destroy(mask_);
  mask_ = nullptr;
  maskHeight_ = -1;
}

void RenderEdgeFade::detach() {
  dropMask();
  RenderProxyBox::detach();
}

void RenderEdgeFade::setOn(bool on) {
  if (on == on_) return;
  on_ = on;
  markNeedsPaint();
}

void RenderEdgeFade::paint(PaintContext& ctx, Offset offset) {
  if (!on_ || !child_) {
    dropMask();
    if (child_) ctx.paintChild(*child_, offset);
    return;
  }
  const double h = size().height;
  if (!mask_ || maskHeight_ != h) {
    // The mask runs from the box's top (0) to its bottom (h) in its own
    // coordinates; placing it is a matter of its matrix.
    dropMask();
    maskStop_ = edgeFadeStop(h);
    mask_ = cairo_pattern_create_linear(0, 0, 0, std::max(h, 1.0));
    cairo_pattern_add_color_stop_rgba(mask_, 0, 0, 0, 0, 1);
    cairo_pattern_add_color_stop_rgba(mask_, maskStop_, 0, 0, 0, 1);
    cairo_pattern_add_color_stop_rgba(mask_, 1, 0, 0, 0, 0);
    maskHeight_ = h;
    ++made_;
  }
  cairo_t* cr = ctx.cr();
  cairo_save(cr);
  cairo_push_group(cr);
  ctx.paintChild(*child_, offset);
  cairo_matrix_t m;
  cairo_matrix_init_translate(&m, -offset.dx, -offset.dy);
  cairo_pattern_set_matrix(mask_, &m);
  // Destination-in: what the child drew keeps the mask's alpha.
  cairo_set_source(cr, mask_);
  cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN);
  cairo_rectangle(cr, offset.dx, offset.dy, size().width, h);
  cairo_fill(cr);
  cairo_pop_group_to_source(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_paint(cr);
  cairo_restore(cr);
}

// ---- RememberedHeight --------------------------------------------------------------------------------------

namespace {
std::unordered_map<std::string, double>& rememberedHeights() {
  static auto* m = new std::unordered_map<std::string, double>();
  return *m;
}
}  // namespace

double RememberedHeight::remembered(const std::string& id) {
  auto it = rememberedHeights().find(id);
  return it == rememberedHeights().end() ? 0 : it->second;
}

void RenderRememberedHeight::setId(const std::string& id) {
  if (id == id_) return;
  id_ = id;
  markNeedsLayout();
}

void RenderRememberedHeight::performLayout() {
  const BoxConstraints& c = constraints();
  if (!child_) {
    setSize(c.smallest());
    return;
  }
  const double r = RememberedHeight::remembered(id_);
  BoxConstraints inner = c;
  inner.minHeight = std::min(std::max(c.minHeight, r), c.maxHeight);
  child_->layout(inner, true);
  setSize(child_->size());
  const double h = size().height;
  if (h > fit::kRememberAbove && std::isfinite(h)) rememberedHeights()[id_] = h;
}

}  // namespace velmo::controls

#include "ui/layout.h"

#include <algorithm>
#include <cmath>

#include "ui/basic.h"

namespace velmo::ui {

namespace {
bool finite(double v) { return std::isfinite(v); }
}  // namespace

// ---- RenderPadding ----------------------------------------------------------------------------

void RenderPadding::setPadding(EdgeInsets p) {
  if (p == padding_) return;
  padding_ = p;
  markNeedsLayout();
}

void RenderPadding::performLayout() {
  const auto& c = constraints();
  const double h = padding_.left + padding_.right, v = padding_.top + padding_.bottom;
  if (!child_) {
    setSize(c.constrain({h, v}));
    return;
  }
  child_->layout(c.deflate(padding_), true);
  child_->parentData()->offset = {padding_.left, padding_.top};
  setSize(c.constrain({child_->size().width + h, child_->size().height + v}));
}

double RenderPadding::computeMinIntrinsicWidth(double height) {
  const double h = padding_.left + padding_.right, v = padding_.top + padding_.bottom;
  return child_ ? child_->minIntrinsicWidth(std::max(0.0, height - v)) + h : h;
}
double RenderPadding::computeMaxIntrinsicWidth(double height) {
  const double h = padding_.left + padding_.right, v = padding_.top + padding_.bottom;
  return child_ ? child_->maxIntrinsicWidth(std::max(0.0, height - v)) + h : h;
}
double RenderPadding::computeMinIntrinsicHeight(double width) {
  const double h = padding_.left + padding_.right, v = padding_.top + padding_.bottom;
  return child_ ? child_->minIntrinsicHeight(std::max(0.0, width - h)) + v : v;
}
double RenderPadding::computeMaxIntrinsicHeight(double width) {
  const double h = padding_.left + padding_.right, v = padding_.top + padding_.bottom;
  return child_ ? child_->maxIntrinsicHeight(std::max(0.0, width - h)) + v : v;
}

// ---- RenderPositionedBox -------------------------------------------------------------------------

void RenderPositionedBox::set(Alignment a, std::optional<double> wf, std::optional<double> hf) {
  if (a == alignment_ && wf == widthFactor_ && hf == heightFactor_) return;
  alignment_ = a;
  widthFactor_ = wf;
  heightFactor_ = hf;
  markNeedsLayout();
}

void RenderPositionedBox::performLayout() {
  const auto& c = constraints();
  const bool shrinkW = widthFactor_.has_value() || !c.hasBoundedWidth();
  const bool shrinkH = heightFactor_.has_value() || !c.hasBoundedHeight();
  if (!child_) {
    setSize(c.constrain({shrinkW ? 0 : kInfinity, shrinkH ? 0 : kInfinity}));
    return;
  }
  child_->layout(c.loosen(), true);
  const Size cs = child_->size();
  setSize(c.constrain({shrinkW ? cs.width * widthFactor_.value_or(1) : kInfinity,
                       shrinkH ? cs.height * heightFactor_.value_or(1) : kInfinity}));
  child_->parentData()->offset = alignment_.inscribe(cs, size());
}

double RenderPositionedBox::computeMinIntrinsicWidth(double h) {
  return child_ ? child_->minIntrinsicWidth(h) * widthFactor_.value_or(1) : 0;
}
double RenderPositionedBox::computeMaxIntrinsicWidth(double h) {
  return child_ ? child_->maxIntrinsicWidth(h) * widthFactor_.value_or(1) : 0;
}
double RenderPositionedBox::computeMinIntrinsicHeight(double w) {
  return child_ ? child_->minIntrinsicHeight(w) * heightFactor_.value_or(1) : 0;
}
double RenderPositionedBox::computeMaxIntrinsicHeight(double w) {
  return child_ ? child_->maxIntrinsicHeight(w) * heightFactor_.value_or(1) : 0;
}

// ---- RenderConstrainedBox ---------------------------------------------------------------------------

void RenderConstrainedBox::setConstraints(const BoxConstraints& c) {
  if (c == extra_) return;
  extra_ = c;
  markNeedsLayout();
}

void RenderConstrainedBox::performLayout() {
  const BoxConstraints c = extra_.enforce(constraints());
  if (child_) {
    child_->layout(c, true);
    setSize(child_->size());
  } else {
    setSize(c.constrain({0, 0}));
  }
}

double RenderConstrainedBox::computeMinIntrinsicWidth(double h) {
  if (extra_.hasBoundedWidth() && extra_.hasTightWidth()) return extra_.minWidth;
  const double w = RenderProxyBox::computeMinIntrinsicWidth(h);
  return extra_.hasBoundedWidth() || extra_.minWidth > 0 ? extra_.constrainWidth(w) : w;
}
double RenderConstrainedBox::computeMaxIntrinsicWidth(double h) {
  if (extra_.hasBoundedWidth() && extra_.hasTightWidth()) return extra_.minWidth;
  const double w = RenderProxyBox::computeMaxIntrinsicWidth(h);
  return extra_.hasBoundedWidth() || extra_.minWidth > 0 ? extra_.constrainWidth(w) : w;
}
double RenderConstrainedBox::computeMinIntrinsicHeight(double w) {
  if (extra_.hasBoundedHeight() && extra_.hasTightHeight()) return extra_.minHeight;
  const double h = RenderProxyBox::computeMinIntrinsicHeight(w);
  return extra_.hasBoundedHeight() || extra_.minHeight > 0 ? extra_.constrainHeight(h) : h;
}
double RenderConstrainedBox::computeMaxIntrinsicHeight(double w) {
  if (extra_.hasBoundedHeight() && extra_.hasTightHeight()) return extra_.minHeight;
  const double h = RenderProxyBox::computeMaxIntrinsicHeight(w);
  return extra_.hasBoundedHeight() || extra_.minHeight > 0 ? extra_.constrainHeight(h) : h;
}

// ---- RenderLimitedBox ----------------------------------------------------------------------------------

void RenderLimitedBox::set(double mw, double mh) {
  if (mw == maxW_ && mh == maxH_) return;
  maxW_ = mw;
  maxH_ = mh;
  markNeedsLayout();
}

BoxConstraints RenderLimitedBox::limit(const BoxConstraints& c) const {
  return {c.minWidth, c.hasBoundedWidth() ? c.maxWidth : c.constrainWidth(maxW_), c.minHeight,
          c.hasBoundedHeight() ? c.maxHeight : c.constrainHeight(maxH_)};
}

void RenderLimitedBox::performLayout() {
  const auto& c = constraints();
  if (child_) {
    child_->layout(limit(c), true);
    setSize(c.constrain(child_->size()));
  } else {
    setSize(limit(c).constrain({0, 0}));
  }
}

// ---- RenderAspectRatio -----------------------------------------------------------------------------------

void RenderAspectRatio::setRatio(double r) {
  if (r == ratio_) return;
  ratio_ = r;
  markNeedsLayout();
}

Size RenderAspectRatio::applyRatio(const BoxConstraints& c) const {
  if (c.isTight()) return c.smallest();
  double w = c.maxWidth, h = 0;
  if (finite(w)) {
    h = w / ratio_;
  } else {
    h = c.maxHeight;
    w = h * ratio_;
  }
  if (w > c.maxWidth) {
    w = c.maxWidth;
    h = w / ratio_;
  }
  if (h > c.maxHeight) {
    h = c.maxHeight;
    w = h * ratio_;
  }
  if (w < c.minWidth) {
    w = c.minWidth;
    h = w / ratio_;
  }
  if (h < c.minHeight) {
    h = c.minHeight;
    w = h * ratio_;
  }
  return c.constrain({w, h});
}

void RenderAspectRatio::performLayout() {
  const Size s = applyRatio(constraints());
  setSize(s);
  if (child_) child_->layout(BoxConstraints::tight(s));
}

double RenderAspectRatio::computeMinIntrinsicWidth(double h) {
  if (finite(h)) return h * ratio_;
  return child_ ? child_->minIntrinsicWidth(h) : 0;
}
double RenderAspectRatio::computeMaxIntrinsicWidth(double h) {
  if (finite(h)) return h * ratio_;
  return child_ ? child_->maxIntrinsicWidth(h) : 0;
}
double RenderAspectRatio::computeMinIntrinsicHeight(double w) {
  if (finite(w)) return w / ratio_;
  return child_ ? child_->minIntrinsicHeight(w) : 0;
}
double RenderAspectRatio::computeMaxIntrinsicHeight(double w) {
  if (finite(w)) return w / ratio_;
  return child_ ? child_->maxIntrinsicHeight(w) : 0;
}

// ---- RenderFittedBox ---------------------------------------------------------------------------------------

void RenderFittedBox::set(BoxFit f, Alignment a, bool clip) {
  if (f == fit_ && a == alignment_ && clip == clip_) return;
  fit_ = f;
  alignment_ = a;
  clip_ = clip;
  markNeedsLayout();
}

void RenderFittedBox::performLayout() {
  const auto& c = constraints();
  if (!child_) {
    setSize(c.smallest());
    transform_ = Matrix();
    return;
  }
  child_->layout(BoxConstraints(), true);
  if (fit_ == BoxFit::scaleDown) {
    setSize(c.constrain(c.loosen().constrainSizeAndAttemptToPreserveAspectRatio(child_->size())));
  } else {
    setSize(c.constrainSizeAndAttemptToPreserveAspectRatio(child_->size()));
  }
  computeTransform();
}

Size fittedSize(BoxFit fit, Size in, Size out) {
  if (in.width <= 0 || in.height <= 0) return {0, 0};
  switch (fit) {
    case BoxFit::fill:
      return out;
    case BoxFit::contain: {
      const double s = std::min(out.width / in.width, out.height / in.height);
      return {in.width * s, in.height * s};
    }
    case BoxFit::cover: {
      const double s = std::max(out.width / in.width, out.height / in.height);
      return {in.width * s, in.height * s};
    }
    case BoxFit::fitWidth:
      return {out.width, in.height * out.width / in.width};
    case BoxFit::fitHeight:
      return {in.width * out.height / in.height, out.height};
    case BoxFit::none:
      return in;
    case BoxFit::scaleDown: {
      const double s = std::min({1.0, out.width / in.width, out.height / in.height});
      return {in.width * s, in.height * s};
    }
  }
  return out;
}

void RenderFittedBox::computeTransform() {
  const Size in = child_ ? child_->size() : Size{};
  const Size out = size();
  if (in.width <= 0 || in.height <= 0) {
    transform_ = Matrix::scaling(0, 0);
    return;
  }
  const Size dest = fittedSize(fit_, in, out);
  const Offset at = alignment_.inscribe(dest, out);
  transform_ = Matrix::translation(at.dx, at.dy) * Matrix::scaling(dest.width / in.width, dest.height / in.height);
}

void RenderFittedBox::paint(PaintContext& ctx, Offset offset) {
  if (!child_ || size().isEmpty() || !transform_.isInvertible()) return;
  auto draw = [&] {
    ctx.withTransform(Matrix::translation(offset.dx, offset.dy) * transform_, [&] { ctx.paintChild(*child_, {}); });
  };
  if (clip_) {
    ctx.withClipRect(Rect::fromOriginSize(offset, size()), draw);
  } else {
    draw();
  }
}

bool RenderFittedBox::hitTestChildren(HitTestResult& r, Offset p) {
  return child_ && transform_.isInvertible() && hitTestChildTransformed(r, *child_, p, transform_);
}

void RenderFittedBox::applyPaintTransform(const RenderObject&, Matrix& m) const { m = m * transform_; }

// ---- RenderFractionallySizedBox -------------------------------------------------------------------------------

void RenderFractionallySizedBox::set(std::optional<double> wf, std::optional<double> hf, Alignment a) {
  if (wf == wf_ && hf == hf_ && a == alignment_) return;
  wf_ = wf;
  hf_ = hf;
  alignment_ = a;
  markNeedsLayout();
}

void RenderFractionallySizedBox::performLayout() {
  const auto& c = constraints();
  BoxConstraints cc = c;
  if (wf_ && c.hasBoundedWidth()) cc.minWidth = cc.maxWidth = c.maxWidth * *wf_;
  if (hf_ && c.hasBoundedHeight()) cc.minHeight = cc.maxHeight = c.maxHeight * *hf_;
  if (child_) {
    child_->layout(cc, true);
    setSize(c.constrain(child_->size()));
    child_->parentData()->offset = alignment_.inscribe(child_->size(), size());
  } else {
    setSize(c.constrain(cc.constrain({0, 0})));
  }
}

// ---- RenderFlex -----------------------------------------------------------------------------------------------

void RenderFlex::setConfig(const FlexConfig& c) {
  if (c == cfg_) return;
  cfg_ = c;
  markNeedsLayout();
}

void RenderFlex::setupParentData(RenderObject& child) { ensureParentData<FlexParentData>(child); }

namespace {
struct FlexAxes {
  bool horiz;
  double main(Size s) const { return horiz ? s.width : s.height; }
  double cross(Size s) const { return horiz ? s.height : s.width; }
};
}  // namespace

void RenderFlex::performLayout() {
  const auto& c = constraints();
  const FlexAxes ax{cfg_.direction == Axis::horizontal};
  const double maxMain = ax.horiz ? c.maxWidth : c.maxHeight;
  const double maxCross = ax.horiz ? c.maxHeight : c.maxWidth;
  const bool canFlex = finite(maxMain);
  const bool stretch = cfg_.crossAxisAlignment == CrossAxisAlignment::stretch && finite(maxCross);
  const std::size_t n = children_.size();
  const double spacingTotal = n > 1 ? cfg_.spacing * double(n - 1) : 0;
  auto childConstraints = [&](double minMain, double maxMainChild) {
    const double cmin = stretch ? maxCross : 0, cmax = maxCross;
    return ax.horiz ? BoxConstraints{minMain, maxMainChild, cmin, cmax} : BoxConstraints{cmin, cmax, minMain, maxMainChild};
  };
  int totalFlex = 0;
  double allocated = 0, crossSize = 0;
  for (auto* ch : children_) {
    auto* pd = ch->parentDataAs<FlexParentData>();
    const int flex = pd ? pd->flex : 0;
    if (flex > 0 && canFlex) {
      totalFlex += flex;
      continue;
    }
    ch->layout(childConstraints(0, kInfinity), true);
    allocated += ax.main(ch->size());
    crossSize = std::max(crossSize, ax.cross(ch->size()));
  }
  if (totalFlex > 0) {
    const double free = std::max(0.0, maxMain - allocated - spacingTotal);
    const double perFlex = free / totalFlex;
    for (auto* ch : children_) {
      auto* pd = ch->parentDataAs<FlexParentData>();
      const int flex = pd ? pd->flex : 0;
      if (flex <= 0) continue;
      const double ext = perFlex * flex;
      ch->layout(childConstraints(pd->fit == FlexFit::tight ? ext : 0, ext), true);
      allocated += ax.main(ch->size());
      crossSize = std::max(crossSize, ax.cross(ch->size()));
    }
  }
  const double ideal = (cfg_.mainAxisSize == MainAxisSize::max && canFlex) ? maxMain : allocated + spacingTotal;
  const double actualMain = ax.horiz ? c.constrainWidth(ideal) : c.constrainHeight(ideal);
  double actualCross = stretch ? maxCross : crossSize;
  actualCross = ax.horiz ? c.constrainHeight(actualCross) : c.constrainWidth(actualCross);
  setSize(ax.horiz ? Size{actualMain, actualCross} : Size{actualCross, actualMain});
  const double used = allocated + spacingTotal;
  const double remaining = std::max(0.0, actualMain - used);
  overflow_ = std::max(0.0, used - actualMain);
  double leading = 0, between = 0;
  switch (cfg_.mainAxisAlignment) {
    case MainAxisAlignment::start:
      break;
    case MainAxisAlignment::end:
      leading = remaining;
      break;
    case MainAxisAlignment::center:
      leading = remaining / 2;
      break;
    case MainAxisAlignment::spaceBetween:
      between = n > 1 ? remaining / double(n - 1) : 0;
      break;
    case MainAxisAlignment::spaceAround:
      between = n > 0 ? remaining / double(n) : 0;
      leading = between / 2;
      break;
    case MainAxisAlignment::spaceEvenly:
      between = remaining / double(n + 1);
      leading = between;
      break;
  }
  const bool rtl = cfg_.textDirection == TextDirection::rtl;
  const bool flipMain = ax.horiz && rtl;
  const bool flipCross = !ax.horiz && rtl;
  double pos = leading;
  for (auto* ch : children_) {
    const double cm = ax.main(ch->size()), cc = ax.cross(ch->size());
    double crossPos = 0;
    switch (cfg_.crossAxisAlignment) {
      case CrossAxisAlignment::start:
        crossPos = flipCross ? actualCross - cc : 0;
        break;
      case CrossAxisAlignment::end:
        crossPos = flipCross ? 0 : actualCross - cc;
        break;
      case CrossAxisAlignment::center:
        crossPos = (actualCross - cc) / 2;
        break;
      case CrossAxisAlignment::stretch:
        crossPos = 0;
        break;
    }
    const double mainPos = flipMain ? actualMain - pos - cm : pos;
    ch->parentData()->offset = ax.horiz ? Offset{mainPos, crossPos} : Offset{crossPos, mainPos};
    pos += cm + between + cfg_.spacing;
  }
}

double RenderFlex::intrinsic(Axis along, double extent, bool max) {
  const bool horiz = cfg_.direction == Axis::horizontal;
  const std::size_t n = children_.size();
  const double spacingTotal = n > 1 ? cfg_.spacing * double(n - 1) : 0;
  auto childMain = [&](RenderBox* ch, double crossExt, bool useMax) {
    return horiz ? (useMax ? ch->maxIntrinsicWidth(crossExt) : ch->minIntrinsicWidth(crossExt))
                 : (useMax ? ch->maxIntrinsicHeight(crossExt) : ch->minIntrinsicHeight(crossExt));
  };
  auto childCross = [&](RenderBox* ch, double mainExt) {
    return horiz ? (max ? ch->maxIntrinsicHeight(mainExt) : ch->minIntrinsicHeight(mainExt))
                 : (max ? ch->maxIntrinsicWidth(mainExt) : ch->minIntrinsicWidth(mainExt));
  };
  auto flexOf = [](RenderBox* ch) {
    auto* pd = ch->parentDataAs<FlexParentData>();
    return pd ? pd->flex : 0;
  };
  if ((along == Axis::horizontal) == horiz) {
    // Along the main axis: the inflexible sizes plus room for the flexible ones.
    double inflex = 0, maxFlexFraction = 0;
    int totalFlex = 0;
    for (auto* ch : children_) {
      const int f = flexOf(ch);
      const double m = childMain(ch, extent, max);
      if (f > 0) {
        totalFlex += f;
        maxFlexFraction = std::max(maxFlexFraction, m / f);
      } else {
        inflex += m;
      }
    }
    return inflex + maxFlexFraction * totalFlex + spacingTotal;
  }
  // Across: the tallest child at the main size it would get.
  double inflexMain = 0, crossMax = 0;
  int totalFlex = 0;
  for (auto* ch : children_) {
    const int f = flexOf(ch);
    if (f > 0) {
      totalFlex += f;
      continue;
    }
    const double m = childMain(ch, kInfinity, true);
    inflexMain += m;
    crossMax = std::max(crossMax, childCross(ch, m));
  }
  const double avail = finite(extent) ? std::max(0.0, extent - inflexMain - spacingTotal) : kInfinity;
  for (auto* ch : children_) {
    const int f = flexOf(ch);
    if (f <= 0) continue;
    const double share = finite(avail) ? avail * f / totalFlex : kInfinity;
    crossMax = std::max(crossMax, childCross(ch, share));
  }
  return crossMax;
}

double RenderFlex::computeMinIntrinsicWidth(double h) { return intrinsic(Axis::horizontal, h, false); }
double RenderFlex::computeMaxIntrinsicWidth(double h) { return intrinsic(Axis::horizontal, h, true); }
double RenderFlex::computeMinIntrinsicHeight(double w) { return intrinsic(Axis::vertical, w, false); }
double RenderFlex::computeMaxIntrinsicHeight(double w) { return intrinsic(Axis::vertical, w, true); }

// ---- RenderStack ------------------------------------------------------------------------------------------------

void RenderStack::set(Alignment a, StackFit f, TextDirection d, bool clip) {
  if (a == alignment_ && f == fit_ && d == dir_ && clip == clip_) return;
  alignment_ = a;
  fit_ = f;
  dir_ = d;
  clip_ = clip;
  markNeedsLayout();
}

void RenderStack::setupParentData(RenderObject& child) { ensureParentData<StackParentData>(child); }

void RenderStack::performLayout() {
  const auto& c = constraints();
  BoxConstraints nonPos = c.loosen();
  if (fit_ == StackFit::expand) nonPos = BoxConstraints::tight(c.biggest());
  if (fit_ == StackFit::passthrough) nonPos = c;
  bool any = false;
  double w = c.minWidth, h = c.minHeight;
  for (auto* ch : children_) {
    auto* pd = ch->parentDataAs<StackParentData>();
    if (pd && pd->isPositioned()) continue;
    any = true;
    ch->layout(nonPos, true);
    w = std::max(w, ch->size().width);
    h = std::max(h, ch->size().height);
  }
  if (any) {
    setSize(c.constrain({w, h}));
  } else {
    const Size big = c.biggest();
    setSize(big.isFinite() ? big : c.smallest());
  }
  const Alignment al = alignment_.resolve(dir_);
  const Size sz = size();
  for (auto* ch : children_) {
    auto* pd = ch->parentDataAs<StackParentData>();
    if (!pd || !pd->isPositioned()) {
      ch->parentData()->offset = al.inscribe(ch->size(), sz);
      continue;
    }
    std::optional<double> left = pd->left, right = pd->right;
    if (pd->start) (dir_ == TextDirection::rtl ? right : left) = pd->start;
    if (pd->end) (dir_ == TextDirection::rtl ? left : right) = pd->end;
    BoxConstraints cc;
    if (left && right) {
      cc.minWidth = cc.maxWidth = std::max(0.0, sz.width - *left - *right);
    } else if (pd->width) {
      cc.minWidth = cc.maxWidth = *pd->width;
    }
    if (pd->top && pd->bottom) {
      cc.minHeight = cc.maxHeight = std::max(0.0, sz.height - *pd->top - *pd->bottom);
    } else if (pd->height) {
      cc.minHeight = cc.maxHeight = *pd->height;
    }
    ch->layout(cc, true);
    const Offset fallback = al.inscribe(ch->size(), sz);
    const double x = left ? *left : right ? sz.width - *right - ch->size().width : fallback.dx;
    const double y = pd->top ? *pd->top : pd->bottom ? sz.height - *pd->bottom - ch->size().height : fallback.dy;
    pd->offset = {x, y};
  }
}

void RenderStack::paint(PaintContext& ctx, Offset offset) {
  if (clip_) {
    ctx.withClipRect(Rect::fromOriginSize(offset, size()), [&] { RenderMultiBox::paint(ctx, offset); });
  } else {
    RenderMultiBox::paint(ctx, offset);
  }
}

namespace {
template <class F>
double maxOverNonPositioned(const std::vector<RenderBox*>& kids, F f) {
  double m = 0;
  for (auto* ch : kids) {
    auto* pd = ch->parentDataAs<StackParentData>();
    if (pd && pd->isPositioned()) continue;
    m = std::max(m, f(ch));
  }
  return m;
}
}  // namespace

double RenderStack::computeMinIntrinsicWidth(double h) {
  return maxOverNonPositioned(children_, [h](RenderBox* c) { return c->minIntrinsicWidth(h); });
}
double RenderStack::computeMaxIntrinsicWidth(double h) {
  return maxOverNonPositioned(children_, [h](RenderBox* c) { return c->maxIntrinsicWidth(h); });
}
double RenderStack::computeMinIntrinsicHeight(double w) {
  return maxOverNonPositioned(children_, [w](RenderBox* c) { return c->minIntrinsicHeight(w); });
}
double RenderStack::computeMaxIntrinsicHeight(double w) {
  return maxOverNonPositioned(children_, [w](RenderBox* c) { return c->maxIntrinsicHeight(w); });
}

// ---- RenderWrap --------------------------------------------------------------------------------------------------

void RenderWrap::setConfig(const WrapConfig& c) {
  if (c == cfg_) return;
  cfg_ = c;
  markNeedsLayout();
}

namespace {
void spread(WrapAlignment a, double free, std::size_t count, double* leading, double* between) {
  *leading = 0;
  *between = 0;
  switch (a) {
    case WrapAlignment::start:
      break;
    case WrapAlignment::end:
      *leading = free;
      break;
    case WrapAlignment::center:
      *leading = free / 2;
      break;
    case WrapAlignment::spaceBetween:
      *between = count > 1 ? free / double(count - 1) : 0;
      break;
    case WrapAlignment::spaceAround:
      *between = count > 0 ? free / double(count) : 0;
      *leading = *between / 2;
      break;
    case WrapAlignment::spaceEvenly:
      *between = free / double(count + 1);
      *leading = *between;
      break;
  }
}
}  // namespace

void RenderWrap::performLayout() {
  const auto& c = constraints();
  const bool horiz = cfg_.direction == Axis::horizontal;
  const double limit = horiz ? c.maxWidth : c.maxHeight;
  const BoxConstraints childC = horiz ? BoxConstraints{0, c.maxWidth, 0, kInfinity} : BoxConstraints{0, kInfinity, 0, c.maxHeight};
  auto mainOf = [horiz](Size s) { return horiz ? s.width : s.height; };
  auto crossOf = [horiz](Size s) { return horiz ? s.height : s.width; };
  struct Run {
    double main = 0, cross = 0;
    std::vector<RenderBox*> kids;
  };
  std::vector<Run> runs;
  for (auto* ch : children_) {
    ch->layout(childC, true);
    const double m = mainOf(ch->size());
    if (runs.empty() || (!runs.back().kids.empty() && runs.back().main + cfg_.spacing + m > limit + 1e-9)) {
      runs.emplace_back();
    }
    Run& r = runs.back();
    r.main += (r.kids.empty() ? 0 : cfg_.spacing) + m;
    r.cross = std::max(r.cross, crossOf(ch->size()));
    r.kids.push_back(ch);
  }
  runs_ = int(runs.size());
  double mainExtent = 0, crossExtent = 0;
  for (auto& r : runs) mainExtent = std::max(mainExtent, r.main);
  for (std::size_t i = 0; i < runs.size(); ++i) crossExtent += runs[i].cross + (i ? cfg_.runSpacing : 0);
  setSize(c.constrain(horiz ? Size{mainExtent, crossExtent} : Size{crossExtent, mainExtent}));
  const double mainSize = mainOf(size()), crossSize = crossOf(size());
  double runLead = 0, runBetween = 0;
  spread(cfg_.runAlignment, std::max(0.0, crossSize - crossExtent), runs.size(), &runLead, &runBetween);
  const bool flip = horiz && cfg_.textDirection == TextDirection::rtl;
  double crossPos = runLead;
  for (auto& r : runs) {
    double lead = 0, between = 0;
    spread(cfg_.alignment, std::max(0.0, mainSize - r.main), r.kids.size(), &lead, &between);
    double pos = lead;
    for (auto* ch : r.kids) {
      const double m = mainOf(ch->size()), cc = crossOf(ch->size());
      double inRun = 0;
      if (cfg_.crossAxisAlignment == WrapCrossAlignment::end) inRun = r.cross - cc;
      if (cfg_.crossAxisAlignment == WrapCrossAlignment::center) inRun = (r.cross - cc) / 2;
      const double mp = flip ? mainSize - pos - m : pos;
      ch->parentData()->offset = horiz ? Offset{mp, crossPos + inRun} : Offset{crossPos + inRun, mp};
      pos += m + between + cfg_.spacing;
    }
    crossPos += r.cross + runBetween + cfg_.runSpacing;
  }
}

double RenderWrap::computeMinIntrinsicWidth(double h) {
  double m = 0;
  for (auto* ch : children_) m = std::max(m, ch->minIntrinsicWidth(h));
  return m;
}
double RenderWrap::computeMaxIntrinsicWidth(double h) {
  double sum = 0;
  for (std::size_t i = 0; i < children_.size(); ++i) sum += children_[i]->maxIntrinsicWidth(h) + (i ? cfg_.spacing : 0);
  return sum;
}
double RenderWrap::computeMinIntrinsicHeight(double w) {
  // The height of the runs at this width (horizontal wraps).
  double total = 0, runMain = 0, runCross = 0;
  bool empty = true;
  for (auto* ch : children_) {
    const double cw = std::min(ch->maxIntrinsicWidth(kInfinity), w);
    const double chh = ch->minIntrinsicHeight(cw);
    if (!empty && runMain + cfg_.spacing + cw > w + 1e-9) {
      total += runCross + cfg_.runSpacing;
      runMain = 0;
      runCross = 0;
      empty = true;
    }
    runMain += (empty ? 0 : cfg_.spacing) + cw;
    runCross = std::max(runCross, chh);
    empty = false;
  }
  return total + runCross;
}
double RenderWrap::computeMaxIntrinsicHeight(double w) { return computeMinIntrinsicHeight(w); }

// ---- Intrinsic boxes, custom layout, offstage, layout builder ----------------------------------------------------

void RenderIntrinsicHeight::performLayout() {
  const auto& c = constraints();
  if (!child_) {
    setSize(c.smallest());
    return;
  }
  BoxConstraints cc = c;
  if (!cc.hasTightHeight()) cc = cc.tighten(std::nullopt, child_->maxIntrinsicHeight(cc.maxWidth));
  child_->layout(cc, true);
  setSize(child_->size());
}

void RenderIntrinsicWidth::performLayout() {
  const auto& c = constraints();
  if (!child_) {
    setSize(c.smallest());
    return;
  }
  BoxConstraints cc = c;
  if (!cc.hasTightWidth()) cc = cc.tighten(child_->maxIntrinsicWidth(cc.maxHeight), std::nullopt);
  child_->layout(cc, true);
  setSize(child_->size());
}

void RenderCustomSingleChildLayout::setDelegate(std::shared_ptr<const SingleChildLayoutDelegate> d) {
  if (d == d_) return;
  const bool relayout = !d_ || !d || typeid(*d) != typeid(*d_) || d->shouldRelayout(*d_);
  d_ = std::move(d);
  if (relayout) markNeedsLayout();
}

void RenderCustomSingleChildLayout::performLayout() {
  const auto& c = constraints();
  setSize(c.constrain(d_ ? d_->getSize(c) : c.biggest()));
  if (child_ && d_) {
    const BoxConstraints cc = d_->getConstraintsForChild(c);
    child_->layout(cc, !cc.isTight());
    child_->parentData()->offset = d_->getPositionForChild(size(), child_->size());
  }
}

void RenderOffstage::setOffstage(bool off) {
  if (off == off_) return;
  off_ = off;
  markNeedsLayout();
  markNeedsPaint();
}

void RenderOffstage::performLayout() {
  if (off_) {
    if (child_) child_->layout(constraints());
    setSize(constraints().smallest());
  } else {
    RenderProxyBox::performLayout();
  }
}

void RenderOffstage::paint(PaintContext& ctx, Offset offset) {
  if (!off_) RenderProxyBox::paint(ctx, offset);
}

bool RenderOffstage::hitTest(HitTestResult& r, Offset p) { return !off_ && RenderProxyBox::hitTest(r, p); }

void RenderLayoutBuilder::performLayout() {
  const BoxConstraints c = constraints();
  if (onLayout) {
    if (owner() && owner()->runBuildDuringLayout) {
      owner()->runBuildDuringLayout([&] { onLayout(c); });
    } else {
      onLayout(c);
    }
  }
  if (child_) {
    child_->layout(c, true);
    setSize(c.constrain(child_->size()));
  } else {
    setSize(c.smallest());
  }
}

namespace {

class LayoutBuilderNode final : public RenderObjectNode {
 public:
  using RenderObjectNode::RenderObjectNode;
  void mount(Node* parent, int slot) override {
    RenderObjectNode::mount(parent, slot);
    box()->onLayout = [this](const BoxConstraints& c) { layoutCallback(c); };
    pending_ = true;
    box()->markNeedsLayout();
  }
  void update(const El& newEl) override {
    RenderObjectNode::update(newEl);
    pending_ = true;
    box()->markNeedsLayout();
  }
  void unmount() override {
    box()->onLayout = nullptr;
    RenderObjectNode::unmount();
  }
  void visitChildren(const std::function<void(Node&)>& fn) override {
    if (child_) fn(*child_);
  }
  void insertRenderChild(RenderObject* child, int) override { box()->setChild(static_cast<RenderBox*>(child)); }
  void removeRenderChild(RenderObject* child, int) override {
    if (box()->child() == child) box()->setChild(nullptr);
  }
  std::unique_ptr<Node> releaseChild(Node* child) override {
    if (child_.get() != child) return nullptr;
    pending_ = true;
    box()->markNeedsLayout();
    return std::move(child_);
  }

 protected:
  void performRebuild() override {
    pending_ = true;
    box()->markNeedsLayout();
  }

 private:
  RenderLayoutBuilder* box() const { return static_cast<RenderLayoutBuilder*>(ro_.get()); }
  void layoutCallback(const BoxConstraints& c) {
    if (!pending_ && last_ && *last_ == c) return;
    pending_ = false;
    last_ = c;
    const auto& el = static_cast<const LayoutBuilder&>(element());
    El built = el.props.builder ? el.props.builder(*this, c) : nullptr;
    updateChild(child_, built, 0);
  }
  std::unique_ptr<Node> child_;
  std::optional<BoxConstraints> last_;
  bool pending_ = true;
};

}  // namespace

std::unique_ptr<Node> LayoutBuilder::createNode() const { return std::make_unique<LayoutBuilderNode>(self()); }

// ---- Elements ------------------------------------------------------------------------------------------------------

std::unique_ptr<RenderObject> Padding::createRenderObject(BuildContext& ctx) const {
  return std::make_unique<RenderPadding>(props.padding.resolve(directionOf(ctx)));
}
void Padding::updateRenderObject(BuildContext& ctx, RenderObject& ro) const {
  static_cast<RenderPadding&>(ro).setPadding(props.padding.resolve(directionOf(ctx)));
}

std::unique_ptr<RenderObject> Align::createRenderObject(BuildContext& ctx) const {
  return std::make_unique<RenderPositionedBox>(props.alignment.resolve(directionOf(ctx)), props.widthFactor,
                                               props.heightFactor);
}
void Align::updateRenderObject(BuildContext& ctx, RenderObject& ro) const {
  static_cast<RenderPositionedBox&>(ro).set(props.alignment.resolve(directionOf(ctx)), props.widthFactor,
                                            props.heightFactor);
}

std::unique_ptr<RenderObject> ConstrainedBox::createRenderObject(BuildContext&) const {
  return std::make_unique<RenderConstrainedBox>(props.constraints);
}
void ConstrainedBox::updateRenderObject(BuildContext&, RenderObject& ro) const {
  static_cast<RenderConstrainedBox&>(ro).setConstraints(props.constraints);
}

std::unique_ptr<RenderObject> LimitedBox::createRenderObject(BuildContext&) const {
  return std::make_unique<RenderLimitedBox>(props.maxWidth, props.maxHeight);
}
void LimitedBox::updateRenderObject(BuildContext&, RenderObject& ro) const {
  static_cast<RenderLimitedBox&>(ro).set(props.maxWidth, props.maxHeight);
}

std::unique_ptr<RenderObject> AspectRatio::createRenderObject(BuildContext&) const {
  return std::make_unique<RenderAspectRatio>(props.aspectRatio);
}
void AspectRatio::updateRenderObject(BuildContext&, RenderObject& ro) const {
  static_cast<RenderAspectRatio&>(ro).setRatio(props.aspectRatio);
}

std::unique_ptr<RenderObject> FittedBox::createRenderObject(BuildContext& ctx) const {
  return std::make_unique<RenderFittedBox>(props.fit, props.alignment.resolve(directionOf(ctx)), props.clip);
}
void FittedBox::updateRenderObject(BuildContext& ctx, RenderObject& ro) const {
  static_cast<RenderFittedBox&>(ro).set(props.fit, props.alignment.resolve(directionOf(ctx)), props.clip);
}

std::unique_ptr<RenderObject> FractionallySizedBox::createRenderObject(BuildContext& ctx) const {
  return std::make_unique<RenderFractionallySizedBox>(props.widthFactor, props.heightFactor,
                                                      props.alignment.resolve(directionOf(ctx)));
}
void FractionallySizedBox::updateRenderObject(BuildContext& ctx, RenderObject& ro) const {
  static_cast<RenderFractionallySizedBox&>(ro).set(props.widthFactor, props.heightFactor,
                                                   props.alignment.resolve(directionOf(ctx)));
}

namespace {
FlexConfig flexConfig(const Flex::Props& p, BuildContext& ctx) {
  return {p.direction,      p.mainAxisAlignment, p.mainAxisSize, p.crossAxisAlignment,
          p.textDirection ? *p.textDirection : directionOf(ctx), p.spacing};
}
Flex::Props flexProps(Axis dir, FlexProps p) {
  return {dir, p.mainAxisAlignment, p.mainAxisSize, p.crossAxisAlignment, p.textDirection, p.spacing,
          std::move(p.children)};
}
}  // namespace

std::unique_ptr<RenderObject> Flex::createRenderObject(BuildContext& ctx) const {
  return std::make_unique<RenderFlex>(flexConfig(props, ctx));
}
void Flex::updateRenderObject(BuildContext& ctx, RenderObject& ro) const {
  static_cast<RenderFlex&>(ro).setConfig(flexConfig(props, ctx));
}

El Row(FlexProps p) { return make<Flex>(flexProps(Axis::horizontal, std::move(p))); }
El Column(FlexProps p) { return make<Flex>(flexProps(Axis::vertical, std::move(p))); }
El Row(Key key, FlexProps p) { return make<Flex>(std::move(key), flexProps(Axis::horizontal, std::move(p))); }
El Column(Key key, FlexProps p) { return make<Flex>(std::move(key), flexProps(Axis::vertical, std::move(p))); }

bool Flexible::applyParentData(RenderObject& ro) const {
  auto* pd = ro.parentDataAs<FlexParentData>();
  if (!pd || (pd->flex == props.flex && pd->fit == props.fit)) return false;
  pd->flex = props.flex;
  pd->fit = props.fit;
  return true;
}

El Expanded(El child, int flex) { return make<Flexible>({flex, FlexFit::tight, std::move(child)}); }
El Spacer(int flex) { return Expanded(sizedBox(0, 0), flex); }

std::unique_ptr<RenderObject> Stack::createRenderObject(BuildContext& ctx) const {
  return std::make_unique<RenderStack>(props.alignment, props.fit, props.textDirection.value_or(directionOf(ctx)),
                                       props.clip);
}
void Stack::updateRenderObject(BuildContext& ctx, RenderObject& ro) const {
  static_cast<RenderStack&>(ro).set(props.alignment, props.fit, props.textDirection.value_or(directionOf(ctx)),
                                    props.clip);
}

bool Positioned::applyParentData(RenderObject& ro) const {
  auto* pd = ro.parentDataAs<StackParentData>();
  if (!pd) return false;
  if (pd->left == props.left && pd->top == props.top && pd->right == props.right && pd->bottom == props.bottom &&
      pd->width == props.width && pd->height == props.height && pd->start == props.start && pd->end == props.end) {
    return false;
  }
  {
    pd->left = props.left;
    pd->top = props.top;
    pd->right = props.right;
    pd->bottom = props.bottom;
    pd->width = props.width;
    pd->height = props.height;
    pd->start = props.start;
    pd->end = props.end;
  }
  return true;
}

El Positioned::fill(El child, double inset) {
  return make<Positioned>({inset, inset, inset, inset, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                           std::move(child)});
}

std::unique_ptr<RenderObject> Wrap::createRenderObject(BuildContext& ctx) const {
  return std::make_unique<RenderWrap>(WrapConfig{props.direction, props.alignment, props.spacing, props.runAlignment,
                                                 props.runSpacing, props.crossAxisAlignment,
                                                 props.textDirection.value_or(directionOf(ctx))});
}
void Wrap::updateRenderObject(BuildContext& ctx, RenderObject& ro) const {
  static_cast<RenderWrap&>(ro).setConfig(WrapConfig{props.direction, props.alignment, props.spacing, props.runAlignment,
                                                    props.runSpacing, props.crossAxisAlignment,
                                                    props.textDirection.value_or(directionOf(ctx))});
}

std::unique_ptr<RenderObject> CustomSingleChildLayout::createRenderObject(BuildContext&) const {
  return std::make_unique<RenderCustomSingleChildLayout>(props.delegate);
}
void CustomSingleChildLayout::updateRenderObject(BuildContext&, RenderObject& ro) const {
  static_cast<RenderCustomSingleChildLayout&>(ro).setDelegate(props.delegate);
}

El Offstage::build(BuildContext&) const {
  return create<OffstageBox>(props.offstage, tickerModeScope(!props.offstage, props.child));
}

El padding(EdgeInsets p, El child) { return make<Padding>({p, std::move(child)}); }
El center(El child) { return make<Align>({Alignment::center, std::nullopt, std::nullopt, std::move(child)}); }
El align(Alignment a, El child) { return make<Align>({a, std::nullopt, std::nullopt, std::move(child)}); }
El sizedBox(std::optional<double> width, std::optional<double> height, El child) {
  return make<ConstrainedBox>({BoxConstraints::tightFor(width, height), std::move(child)});
}
El hgap(double width) { return sizedBox(width, std::nullopt); }
El vgap(double height) { return sizedBox(std::nullopt, height); }
El expandBox(El child) { return make<ConstrainedBox>({BoxConstraints::expand(), std::move(child)}); }
El shrink() { return sizedBox(0, 0); }

}  // namespace velmo::ui

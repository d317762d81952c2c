#include "controls/composer_hint.h"

#include <algorithm>
#include <memory>

#include "controls/chat_cards_theme.h"
#include "controls/text_helpers.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "ui/basic.h"
#include "ui/focus.h"
#include "ui/layout.h"
#include "ui/text_view.h"
#include "ui/view.h"

namespace velmo::controls {

namespace {

constexpr int kKeyboardFrames = 40;

struct KeyboardWait : std::enable_shared_from_this<KeyboardWait> {
  ui::View* view = nullptr;
  std::function<bool()> alive;
  rt::Completer<void> done;
  int frames = 0;
  bool last = false;
  bool gone() const { return alive && !alive(); }
  void wait() {
    auto self = shared_from_this();
    view->addPostFrameCallback([self] { self->step(); });
    view->requestFrame();
  }
  void step() {
    if (last || gone()) {
      done.complete();
      return;
    }
    ++frames;
    if (view->screen().viewInsets.bottom == 0 || frames >= kKeyboardFrames) last = true;
    wait();
  }
};

}  // namespace

rt::Task<void> keyboardDown(ui::BuildContext& ctx, std::function<bool()> alive) {
  ui::View* v = ctx.view();
  if (!v) co_return;
  if (ui::FocusNode* f = v->focusManager().primaryFocus()) f->unfocus();
  if (v->screen().viewInsets.bottom == 0) co_return;
  auto w = std::make_shared<KeyboardWait>();
  w->view = v;
  w->alive = std::move(alive);
  w->wait();
  co_await w->done.task();
}

ui::El writtenStart(std::string_view text, ui::El body) {
  using namespace ui;
  const std::optional<TextDirection> d = writtenDirection(text);
  const Alignment a = !d ? Alignment::centerStart
                         : (*d == TextDirection::rtl ? Alignment::centerRight : Alignment::centerLeft);
  return align(a, std::move(body));
}

// ---- The composer's hint ---------------------------------------------------------------------------------------

namespace composer_hint_impl {

// The first line's baseline of the text under a box, through the boxes that
// hold one child each; none when no text lies under it.
std::optional<double> textBaselineUnder(ui::RenderObject* at) {
  double dy = 0;
  while (at) {
    if (auto* p = dynamic_cast<ui::RenderParagraph*>(at)) {
      if (!p->paragraph()) return std::nullopt;
      return dy + p->paragraph()->firstBaseline();
    }
    auto* proxy = dynamic_cast<ui::RenderProxyBox*>(at);
    if (!proxy || !proxy->child()) return std::nullopt;
    if (auto* pd = proxy->child()->parentData()) dy += pd->offset.dy;
    at = proxy->child();
  }
  return std::nullopt;
}

}  // namespace composer_hint_impl

double shrinkScale(ui::Size box, ui::Size child) {
  if (!(child.width > 0) || !(child.height > 0)) return 1;
  return std::min({box.width / child.width, box.height / child.height, 1.0});
}

std::optional<double> shrinkBaseline(double boxHeight, double childHeight, double scale,
                                     std::optional<double> childBaseline) {
  if (!childBaseline) return std::nullopt;
  return (boxHeight - childHeight * scale) / 2 + *childBaseline * scale;
}

void RenderShrinkToFit::setDirection(ui::TextDirection dir) {
  if (dir == dir_) return;
  dir_ = dir;
  markNeedsLayout();
}

ui::Size RenderShrinkToFit::boxFor(const ui::BoxConstraints& c, ui::Size child) const {
  // The full width offered (the field's), the child's own height within what is allowed.
  return {c.hasBoundedWidth() ? c.maxWidth : c.constrainWidth(child.width), c.constrainHeight(child.height)};
}

void RenderShrinkToFit::performLayout() {
  const auto& c = constraints();
  if (!child_) {
    setSize(c.smallest());
    scale_ = 1;
    transform_ = ui::Matrix();
    return;
  }
  child_->layout(ui::BoxConstraints(), true);
  const ui::Size natural = child_->size();
  const ui::Size box = boxFor(c, natural);
  setSize(box);
  scale_ = shrinkScale(box, natural);
  const double w = natural.width * scale_, h = natural.height * scale_;
  const double x = dir_ == ui::TextDirection::rtl ? box.width - w : 0;
  transform_ = ui::Matrix::translation(x, (box.height - h) / 2) * ui::Matrix::scaling(scale_, scale_);
}

std::optional<double> RenderShrinkToFit::baseline() const {
  if (!child_ || !child_->hasSize()) return std::nullopt;
  return shrinkBaseline(size().height, child_->size().height, scale_, composer_hint_impl::textBaselineUnder(child_));
}

std::optional<double> RenderShrinkToFit::dryBaseline(const ui::BoxConstraints& c) {
  if (!child_) return std::nullopt;
  // The child measured as layout measures it: without constraints.
  const ui::Size natural{child_->maxIntrinsicWidth(ui::kInfinity), child_->maxIntrinsicHeight(ui::kInfinity)};
  const ui::Size box = boxFor(c, natural);
  const double s = shrinkScale(box, natural);
  if (!child_->hasSize()) child_->layout(ui::BoxConstraints(), true);
  return shrinkBaseline(box.height, natural.height, s, composer_hint_impl::textBaselineUnder(child_));
}

double RenderShrinkToFit::computeMinIntrinsicWidth(double) { return 0; }
double RenderShrinkToFit::computeMaxIntrinsicWidth(double h) {
  return child_ ? child_->maxIntrinsicWidth(h) : 0;
}

void RenderShrinkToFit::paint(ui::PaintContext& ctx, ui::Offset offset) {
  if (!child_ || size().isEmpty() || !transform_.isInvertible()) return;
  ctx.withTransform(ui::Matrix::translation(offset.dx, offset.dy) * transform_, [&] { ctx.paintChild(*child_, {}); });
}

bool RenderShrinkToFit::hitTestChildren(ui::HitTestResult& r, ui::Offset p) {
  return child_ && transform_.isInvertible() && hitTestChildTransformed(r, *child_, p, transform_);
}

void RenderShrinkToFit::applyPaintTransform(const ui::RenderObject&, ui::Matrix& m) const { m = m * transform_; }

namespace composer_hint_impl {

class ShrinkToFit final : public ui::SingleChildRenderElement {
 public:
  explicit ShrinkToFit(ui::El child) : child_(std::move(child)) {}
  const ui::El& child() const override { return child_; }
  std::unique_ptr<ui::RenderObject> createRenderObject(ui::BuildContext& ctx) const override {
    return std::make_unique<RenderShrinkToFit>(ui::directionOf(ctx));
  }
  void updateRenderObject(ui::BuildContext& ctx, ui::RenderObject& ro) const override {
    static_cast<RenderShrinkToFit&>(ro).setDirection(ui::directionOf(ctx));
  }

 private:
  ui::El child_;
};

}  // namespace composer_hint_impl

ui::El ComposerHint::build(ui::BuildContext&) const {
  return ui::create<composer_hint_impl::ShrinkToFit>(ui::make<ui::Text>(
      {.text = props.text,
       .style = WremType::sans({.color = WremColors::text3(), .size = cards::hintSize}),
       .softWrap = false,
       .maxLines = 1}));
}

void RenderLed::setLed(bool led) {
  if (led == led_) return;
  led_ = led;
  markNeedsLayout();
}

double RenderLed::computeMaxIntrinsicWidth(double h) {
  if (!child_) return 0;
  return led_ ? child_->minIntrinsicWidth(h) : child_->maxIntrinsicWidth(h);
}

}  // namespace velmo::controls

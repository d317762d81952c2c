#include "ui/text_view.h"

#include <algorithm>
#include <functional>

#include "ui/basic.h"
#include "ui/paint.h"

namespace velmo::ui {

namespace {
// Copies the tap actions of `from` into `to` (same structure).
void copyTaps(TextSpan& to, const TextSpan& from) {
  to.onTap = from.onTap;
  for (std::size_t i = 0; i < to.children.size() && i < from.children.size(); ++i) {
    copyTaps(to.children[i], from.children[i]);
  }
}
}  // namespace

RenderParagraph::RenderParagraph(TextSpan text, TextStyle base, ParagraphStyle ps)
    : text_(std::move(text)), base_(std::move(base)), ps_(ps) {}

RenderParagraph::~RenderParagraph() { dropTaps(); }

void RenderParagraph::dropTaps() {
  for (auto& [i, r] : taps_) r->dispose();
  taps_.clear();
}

void RenderParagraph::set(TextSpan text, TextStyle base, ParagraphStyle ps) {
  if (text.sameLook(text_) && base == base_ && ps == ps_) {
    copyTaps(text_, text);
    return;
  }
  dropTaps();
  if (text.toPlainText() != text_.toPlainText()) selStart_ = selEnd_ = 0;
  text_ = std::move(text);
  base_ = std::move(base);
  ps_ = ps;
  needsBuild_ = true;
  markNeedsLayout();
  markNeedsPaint();
}

void RenderParagraph::ensureParagraph() {
  if (needsBuild_ || !para_) {
    para_ = std::make_unique<Paragraph>(text_, base_, ps_, slotSizes_);
    needsBuild_ = false;
    laidMax_ = laidMin_ = -1;
  }
}

void RenderParagraph::performLayout() {
  const auto& c = constraints();
  std::vector<Size> sizes;
  sizes.reserve(children_.size());
  for (auto* ch : children_) {
    ch->layout(BoxConstraints{0, c.maxWidth, 0, kInfinity}, true);
    sizes.push_back(ch->size());
  }
  if (sizes != slotSizes_) {
    slotSizes_ = std::move(sizes);
    needsBuild_ = true;
  }
  ensureParagraph();
  if (laidMax_ != c.maxWidth || laidMin_ != c.minWidth) {
    para_->layout(c.maxWidth, c.minWidth);
    laidMax_ = c.maxWidth;
    laidMin_ = c.minWidth;
  }
  setSize(c.constrain(para_->size()));
  for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->parentData()->offset = para_->slotRect(i).topLeft();
}

void RenderParagraph::setSelection(int start, int end, Color color) {
  if (start > end) std::swap(start, end);
  const int len = int(plainText().size());
  start = std::clamp(start, 0, len);
  end = std::clamp(end, 0, len);
  if (start == selStart_ && end == selEnd_ && color == selColor_) return;
  selStart_ = start;
  selEnd_ = end;
  selColor_ = color;
  markNeedsPaint();
}

void RenderParagraph::clearSelection() {
  if (selStart_ == selEnd_) return;
  selStart_ = selEnd_ = 0;
  markNeedsPaint();
}

void RenderParagraph::paint(PaintContext& ctx, Offset offset) {
  if (!para_) return;
  if (selEnd_ > selStart_) {
    cairo_t* cr = ctx.cr();
    cairo_save(cr);
    setSourceColor(cr, selColor_);
    for (const Rect& r : para_->boxesFor(selStart_, selEnd_)) {
      const Rect b = r.shift(offset);
      cairo_rectangle(cr, b.left, b.top, b.width(), b.height());
    }
    cairo_fill(cr);
    cairo_restore(cr);
  }
  const bool overflows = para_->width() > size().width + 0.5 || para_->height() > size().height + 0.5;
  if (overflows && ps_.overflow != TextOverflow::visible) {
    ctx.withClipRect(Rect::fromOriginSize(offset, size()), [&] {
      para_->paint(ctx.cr(), offset);
      RenderMultiBox::paint(ctx, offset);
    });
    return;
  }
  para_->paint(ctx.cr(), offset);
  RenderMultiBox::paint(ctx, offset);
}

Rect RenderParagraph::paintBounds() const {
  // Glyphs may reach a little past their logical box (italics, accents).
  return Rect::fromOriginSize({}, size()).inflate(3);
}

void RenderParagraph::handleEvent(const PointerEvent& e, const HitTestEntry& entry) {
  if (e.kind != PointerKind::down || !para_) return;
  const auto idx = para_->spanAt(entry.local(e.position));
  if (!idx) return;
  const TextSpan* span = para_->runs()[*idx].span;
  if (!span || !span->onTap) return;
  GestureBinding* binding = owner() ? owner()->gestures : nullptr;
  if (!binding) return;
  auto& rec = taps_[*idx];
  if (!rec) rec = std::make_unique<TapGestureRecognizer>();
  rec->onTap = span->onTap;
  rec->addPointer(e, entry, *binding);
}

MouseCursor RenderParagraph::cursorAt(Offset local) const {
  if (!para_) return {};
  const auto idx = para_->spanAt(local);
  if (!idx) return {};
  const TextSpan* span = para_->runs()[*idx].span;
  if (!span) return {};
  if (span->cursor) return *span->cursor;
  return span->onTap ? MouseCursor::click() : MouseCursor{};
}

void RenderParagraph::describeSemantics(SemanticsInfo& info) const {
  info.label = text_.semanticsLabel.empty() ? text_.toPlainText() : text_.semanticsLabel;
}

void RenderParagraph::detach() {
  if (owner() && owner()->gestures) owner()->gestures->mouse.forget(this);
  dropTaps();
  RenderMultiBox::detach();
}

double RenderParagraph::computeMinIntrinsicWidth(double) {
  ensureParagraph();
  return para_->minIntrinsicWidth();
}

double RenderParagraph::computeMaxIntrinsicWidth(double) {
  ensureParagraph();
  return para_->maxIntrinsicWidth();
}

double RenderParagraph::computeMinIntrinsicHeight(double w) {
  Paragraph p(text_, base_, ps_, slotSizes_);
  p.layout(w);
  return p.height();
}

double RenderParagraph::computeMaxIntrinsicHeight(double w) { return computeMinIntrinsicHeight(w); }

namespace {
ParagraphStyle paragraphStyleOf(const RichText::Props& p, BuildContext& ctx) {
  return {p.align, p.direction.value_or(directionOf(ctx)), p.maxLines, p.overflow, p.softWrap, p.textScale};
}
}  // namespace

std::unique_ptr<RenderObject> RichText::createRenderObject(BuildContext& ctx) const {
  return std::make_unique<RenderParagraph>(props.text, props.style, paragraphStyleOf(props, ctx));
}

void RichText::updateRenderObject(BuildContext& ctx, RenderObject& ro) const {
  static_cast<RenderParagraph&>(ro).set(props.text, props.style, paragraphStyleOf(props, ctx));
}

El Text::build(BuildContext& ctx) const {
  const DefaultTextStyleValue d = defaultTextStyleOf(ctx);
  RichText::Props r;
  r.style = d.style.merge(props.style);
  if (props.span) {
    r.text = *props.span;
  } else {
    r.text.text = props.text;
  }
  if (!props.semanticsLabel.empty()) r.text.semanticsLabel = props.semanticsLabel;
  r.align = props.align.value_or(d.align);
  r.direction = props.direction;
  r.softWrap = props.softWrap.value_or(d.softWrap);
  r.overflow = props.overflow.value_or(d.overflow);
  r.maxLines = props.maxLines.value_or(d.maxLines);
  r.textScale = props.textScale ? *props.textScale : screenInfoOf(ctx).textScaleFactor;
  r.inlineChildren = props.inlineChildren;
  return make<RichText>(std::move(r));
}

El text(std::string s, TextStyle style) {
  Text::Props p;
  p.text = std::move(s);
  p.style = std::move(style);
  return make<Text>(std::move(p));
}

El text(Key key, std::string s, TextStyle style) {
  Text::Props p;
  p.text = std::move(s);
  p.style = std::move(style);
  return make<Text>(std::move(key), std::move(p));
}

}  // namespace velmo::ui

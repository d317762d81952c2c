#pragma once
// Text on screen: the paragraph render object (spans with their own taps and
// cursors, inline elements at U+E000), RichText and Text (which merges the
// default text style and follows the screen's text scale).
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/element.h"
#include "ui/gestures.h"
#include "ui/render.h"
#include "ui/text.h"

namespace velmo::ui {

class RenderParagraph final : public RenderMultiBox, public MouseTarget {
 public:
  RenderParagraph(TextSpan text, TextStyle base, ParagraphStyle ps);
  ~RenderParagraph() override;
  void set(TextSpan text, TextStyle base, ParagraphStyle ps);
  std::string debugName() const override { return "RenderParagraph"; }
  const Paragraph* paragraph() const { return para_.get(); }
  std::string plainText() const { return text_.toPlainText(); }
  const TextSpan& text() const { return text_; }
  // A highlighted byte range of the plain text (selectable text), drawn under the glyphs.
  void setSelection(int start, int end, Color color);
  void clearSelection();
  // The highlighted range, empty (start == end) when none.
  std::pair<int, int> selection() const { return {selStart_, selEnd_}; }

  void paint(PaintContext& ctx, Offset offset) override;
  Rect paintBounds() const override;
  bool hitTestSelf(Offset) override { return true; }
  bool hitTestChildren(HitTestResult& r, Offset p) override { return RenderMultiBox::hitTestChildren(r, p); }
  void handleEvent(const PointerEvent& e, const HitTestEntry& entry) override;
  MouseCursor cursorAt(Offset local) const override;
  void describeSemantics(SemanticsInfo& info) const override;
  void detach() override;

 protected:
  void performLayout() override;
  double computeMinIntrinsicWidth(double h) override;
  double computeMaxIntrinsicWidth(double h) override;
  double computeMinIntrinsicHeight(double w) override;
  double computeMaxIntrinsicHeight(double w) override;

 private:
  void ensureParagraph();
  void dropTaps();
  TextSpan text_;
  TextStyle base_;
  ParagraphStyle ps_;
  std::unique_ptr<Paragraph> para_;
  std::vector<Size> slotSizes_;
  bool needsBuild_ = true;
  double laidMax_ = -1, laidMin_ = -1;
  std::map<std::size_t, std::unique_ptr<TapGestureRecognizer>> taps_;
  int selStart_ = 0, selEnd_ = 0;
  Color selColor_;
};

class RichText final : public MultiChildRenderElement {
 public:
  struct Props {
    TextSpan text;
    TextStyle style;  // the base style under the spans
    TextAlign align = TextAlign::start;
    std::optional<TextDirection> direction;  // the surrounding direction when absent
    bool softWrap = true;
    TextOverflow overflow = TextOverflow::clip;
    int maxLines = 0;
    double textScale = 1.0;
    std::vector<El> inlineChildren;  // placed at the U+E000 slots, in order
  };
  explicit RichText(Props p) : props(std::move(p)) {}
  Props props;
  const std::vector<El>& children() const override { return props.inlineChildren; }
  std::unique_ptr<RenderObject> createRenderObject(BuildContext& ctx) const override;
  void updateRenderObject(BuildContext& ctx, RenderObject& ro) const override;
};

// A text in the default text style, scaled by the screen's text scale.
class Text final : public StatelessElement {
 public:
  struct Props {
    std::string text;
    TextStyle style;
    std::optional<TextAlign> align;
    std::optional<TextDirection> direction;
    std::optional<bool> softWrap;
    std::optional<TextOverflow> overflow;
    std::optional<int> maxLines;
    std::optional<double> textScale;  // the screen's when absent
    std::optional<TextSpan> span;     // rich text instead of `text`
    std::vector<El> inlineChildren;
    std::string semanticsLabel;
  };
  explicit Text(Props p) : props(std::move(p)) {}
  Props props;
  El build(BuildContext& ctx) const override;
};
El text(std::string s, TextStyle style = {});
El text(Key key, std::string s, TextStyle style = {});

}  // namespace velmo::ui

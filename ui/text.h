#pragma once
// Text: styles, styled spans, paragraphs laid out by Pango (HarfBuzz shaping,
// bidirectional text, font fallback, colour emoji), measuring without drawing
// (cached), grapheme clusters and the direction of a text.
#include <pango/pango.h>

#include <cairo.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/events.h"
#include "ui/geometry.h"

namespace velmo::ui {

enum class FontStyle { normal, italic };
enum class TextAlign { start, end, left, right, center, justify };
enum class TextOverflow { clip, ellipsis, visible };

namespace FontWeight {
inline constexpr int w100 = 100, w200 = 200, w300 = 300, w400 = 400, w500 = 500, w600 = 600, w700 = 700,
                     w800 = 800, w900 = 900;
inline constexpr int light = 300, normal = 400, medium = 500, semiBold = 600, bold = 700;
}  // namespace FontWeight

struct TextDecoration {
  bool underline = false, lineThrough = false, overline = false;
  bool operator==(const TextDecoration&) const = default;
  static TextDecoration none() { return {}; }
  static TextDecoration underlined() { return {true}; }
};

// Each field is optional so that styles merge (a span over its parent, a
// text over the default text style).
struct TextStyle {
  std::optional<Color> color;
  std::optional<double> fontSize;       // logical pixels
  std::optional<int> fontWeight;        // 100..900
  std::optional<FontStyle> fontStyle;
  std::optional<double> letterSpacing;  // logical pixels, may be negative
  std::optional<double> height;         // line height as a multiple of the font size
  // A line height in logical pixels that holds whatever the faces' metrics
  // (a fallback face with taller ones does not make the line taller); over height.
  std::optional<double> lineBox;
  std::optional<std::string> fontFamily;
  std::optional<std::vector<std::string>> fontFamilyFallback;
  std::optional<std::string> fontVariations;  // "wght=600"
  std::optional<TextDecoration> decoration;
  std::optional<Color> decorationColor;
  std::optional<Color> backgroundColor;

  // This style with every field that `over` sets taken from `over`.
  TextStyle merge(const TextStyle& over) const;
  bool operator==(const TextStyle&) const = default;
  std::size_t hash() const;

  Color colorOr(Color c = Color(0xFF000000)) const { return color.value_or(c); }
  double sizeOr(double s = 14) const { return fontSize.value_or(s); }
};
TextStyle lerp(const TextStyle& a, const TextStyle& b, double t);

// A run of styled text with optional children and a tap action (links).
struct TextSpan {
  std::string text;
  TextStyle style;
  std::vector<TextSpan> children;
  std::function<void()> onTap;        // with a click cursor unless `cursor` says otherwise
  std::optional<MouseCursor> cursor;
  std::string semanticsLabel;

  std::string toPlainText() const;
  // Same text and styles (taps are not compared).
  bool sameLook(const TextSpan& o) const;
  std::size_t hash() const;
};

// Marks where an inline element goes in a text (the n-th one takes the n-th element).
inline constexpr std::string_view kInlineSlot = "\xEE\x80\x80";  // U+E000

struct ParagraphStyle {
  TextAlign align = TextAlign::start;
  TextDirection direction = TextDirection::ltr;
  int maxLines = 0;  // 0: no limit
  TextOverflow overflow = TextOverflow::clip;
  bool softWrap = true;
  double textScale = 1.0;
  bool operator==(const ParagraphStyle&) const = default;
};

// A laid-out paragraph. Inline slots (U+E000) get the sizes in `slots`, in order.
class Paragraph {
 public:
  Paragraph(const TextSpan& root, const TextStyle& base, const ParagraphStyle& ps, std::vector<Size> slots = {});
  ~Paragraph();
  Paragraph(const Paragraph&) = delete;
  Paragraph& operator=(const Paragraph&) = delete;

  // Lays out within maxWidth (kInfinity: no wrapping); the width then shrinks to
  // the widest line, but not below minWidth.
  void layout(double maxWidth, double minWidth = 0);
  double width() const { return width_; }
  double height() const { return height_; }
  Size size() const { return {width_, height_}; }
  double longestLine() const { return longest_; }
  int lineCount() const { return lines_; }
  bool didExceedMaxLines() const { return exceeded_; }
  double firstBaseline() const { return baseline_; }
  double minIntrinsicWidth();
  double maxIntrinsicWidth();
  const std::string& plainText() const { return text_; }

  void paint(cairo_t* cr, Offset at) const;
  // The span under a point (local coordinates), as an index into spans().
  std::optional<std::size_t> spanAt(Offset p) const;
  // The byte offset of the text nearest to a point.
  int byteIndexAt(Offset p) const;
  // The caret's rectangle before the byte at `byteIndex` (local coordinates, zero width).
  Rect caretRect(int byteIndex) const;
  // Boxes covering a byte range (selections, highlights).
  std::vector<Rect> boxesFor(int byteStart, int byteEnd) const;
  // Where the n-th inline slot was placed.
  Rect slotRect(std::size_t i) const;
  std::size_t slotCount() const { return slotBytes_.size(); }

  struct Run {
    int start, end;  // byte range of the flattened text
    const TextSpan* span;
  };
  const std::vector<Run>& runs() const { return runs_; }
  PangoLayout* pangoLayout() const { return layout_; }

 private:
  void build(const TextSpan& root, const TextStyle& base);
  void measure();
  PangoLayout* layout_ = nullptr;
  ParagraphStyle ps_;
  std::string text_;
  std::vector<Run> runs_;
  std::vector<int> slotBytes_;
  std::vector<double> slotTops_;
  std::vector<Size> slots_;
  Color baseColor_;
  double width_ = 0, height_ = 0, longest_ = 0, baseline_ = 0;
  double maxWidth_ = kInfinity;
  double dx_ = 0;  // where the lines sit in the box, relative to the layout
  PangoAlignment pangoAlign_ = PANGO_ALIGN_LEFT;
  int lines_ = 0;
  bool exceeded_ = false;
  std::optional<double> minIntrinsic_, maxIntrinsic_;
  double clipHeight_ = -1;
};

// What a text measures, without drawing it. Results are cached.
struct TextMetrics {
  double width = 0, height = 0;
  int lineCount = 0;
  bool didExceedMaxLines = false;
  double firstBaseline = 0;
  double longestLine = 0;
};
TextMetrics measureText(const TextSpan& text, const TextStyle& base, const ParagraphStyle& ps,
                        double maxWidth = kInfinity);
TextMetrics measureText(const std::string& text, const TextStyle& style, const ParagraphStyle& ps = {},
                        double maxWidth = kInfinity);
struct MeasureCacheStats {
  std::size_t entries = 0, hits = 0, misses = 0;
};
MeasureCacheStats measureCacheStats();

// The grapheme clusters (user-perceived characters) of a UTF-8 text.
std::vector<std::string> graphemeClusters(std::string_view text);
std::string firstGrapheme(std::string_view text);
// The direction of the first strongly directional character; none for a text without one.
std::optional<TextDirection> firstStrongDirection(std::string_view text);
// The text with invalid UTF-8 replaced (U+FFFD).
std::string validUtf8(std::string_view text);

}  // namespace velmo::ui

#include "ui/text.h"

#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <list>
#include <unordered_map>

#include "ui/fonts.h"
#include "ui/paint.h"

namespace velmo::ui {

namespace {
template <class T>
void hashMix(std::size_t& h, const T& v) {
  h ^= std::hash<T>{}(v) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
}
template <class T>
void hashOpt(std::size_t& h, const std::optional<T>& v) {
  hashMix(h, v.has_value());
  if (v) hashMix(h, *v);
}
}  // namespace

// ---- TextStyle ---------------------------------------------------------------------------

TextStyle TextStyle::merge(const TextStyle& o) const {
  TextStyle s = *this;
  if (o.color) s.color = o.color;
  if (o.fontSize) s.fontSize = o.fontSize;
  if (o.fontWeight) s.fontWeight = o.fontWeight;
  if (o.fontStyle) s.fontStyle = o.fontStyle;
  if (o.letterSpacing) s.letterSpacing = o.letterSpacing;
  if (o.height) s.height = o.height;
  if (o.lineBox) s.lineBox = o.lineBox;
  if (o.fontFamily) s.fontFamily = o.fontFamily;
  if (o.fontFamilyFallback) s.fontFamilyFallback = o.fontFamilyFallback;
  if (o.fontVariations) s.fontVariations = o.fontVariations;
  if (o.decoration) s.decoration = o.decoration;
  if (o.decorationColor) s.decorationColor = o.decorationColor;
  if (o.backgroundColor) s.backgroundColor = o.backgroundColor;
  return s;
}

std::size_t TextStyle::hash() const {
  std::size_t h = 0;
  hashMix(h, color ? color->argb : 0u);
  hashMix(h, color.has_value());
  hashOpt(h, fontSize);
  hashOpt(h, fontWeight);
  hashMix(h, fontStyle ? int(*fontStyle) : -1);
  hashOpt(h, letterSpacing);
  hashOpt(h, height);
  hashOpt(h, lineBox);
  hashOpt(h, fontFamily);
  if (fontFamilyFallback) {
    for (const auto& f : *fontFamilyFallback) hashMix(h, f);
  }
  hashOpt(h, fontVariations);
  if (decoration) hashMix(h, int(decoration->underline) | int(decoration->lineThrough) << 1 | int(decoration->overline) << 2);
  hashMix(h, decorationColor ? decorationColor->argb : 1u);
  hashMix(h, backgroundColor ? backgroundColor->argb : 2u);
  return h;
}

TextStyle lerp(const TextStyle& a, const TextStyle& b, double t) {
  TextStyle s = t < 0.5 ? a : b;
  if (a.color && b.color) s.color = lerp(*a.color, *b.color, t);
  if (a.fontSize && b.fontSize) s.fontSize = lerpDouble(*a.fontSize, *b.fontSize, t);
  if (a.letterSpacing && b.letterSpacing) s.letterSpacing = lerpDouble(*a.letterSpacing, *b.letterSpacing, t);
  if (a.height && b.height) s.height = lerpDouble(*a.height, *b.height, t);
  if (a.fontWeight && b.fontWeight) {
    s.fontWeight = int(std::lround(lerpDouble(*a.fontWeight, *b.fontWeight, t) / 100.0)) * 100;
  }
  return s;
}

std::string TextSpan::toPlainText() const {
  std::string s = text;
  for (const auto& c : children) s += c.toPlainText();
  return s;
}

bool TextSpan::sameLook(const TextSpan& o) const {
  if (text != o.text || !(style == o.style) || children.size() != o.children.size()) return false;
  if (bool(onTap) != bool(o.onTap) || cursor != o.cursor || semanticsLabel != o.semanticsLabel) return false;
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (!children[i].sameLook(o.children[i])) return false;
  }
  return true;
}

std::size_t TextSpan::hash() const {
  std::size_t h = std::hash<std::string>{}(text);
  hashMix(h, style.hash());
  for (const auto& c : children) hashMix(h, c.hash());
  return h;
}

// ---- UTF-8 helpers -------------------------------------------------------------------------

std::string validUtf8(std::string_view text) {
  if (g_utf8_validate(text.data(), gssize(text.size()), nullptr)) return std::string(text);
  gchar* v = g_utf8_make_valid(text.data(), gssize(text.size()));
  std::string out(v);
  g_free(v);
  return out;
}

std::vector<std::string> graphemeClusters(std::string_view in) {
  const std::string text = validUtf8(in);
  std::vector<std::string> out;
  if (text.empty()) return out;
  const glong chars = g_utf8_strlen(text.c_str(), gssize(text.size()));
  std::vector<PangoLogAttr> attrs(std::size_t(chars) + 1);
  pango_get_log_attrs(text.c_str(), int(text.size()), -1, pango_language_get_default(), attrs.data(),
                      int(attrs.size()));
  const char* p = text.c_str();
  const char* start = p;
  for (glong i = 0; i < chars; ++i) {
    const char* next = g_utf8_next_char(p);
    if (attrs[std::size_t(i) + 1].is_cursor_position) {
      out.emplace_back(start, std::size_t(next - start));
      start = next;
    }
    p = next;
  }
  if (start < text.c_str() + text.size()) out.emplace_back(start);
  return out;
}

std::string firstGrapheme(std::string_view text) {
  auto g = graphemeClusters(text);
  return g.empty() ? std::string() : g.front();
}

std::optional<TextDirection> firstStrongDirection(std::string_view in) {
  const std::string text = validUtf8(in);
  for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    // Hebrew, Arabic, Syriac, Thaana, NKo, Samaritan, Mandaic and their presentation forms.
    const bool rtl = (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
                     (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
    if (rtl) {
      // Arabic digits and marks are weak or neutral.
      if ((c >= 0x0660 && c <= 0x0669) || (c >= 0x06F0 && c <= 0x06F9) || (c >= 0x064B && c <= 0x065F)) continue;
      return TextDirection::rtl;
    }
    if (g_unichar_isalpha(c)) return TextDirection::ltr;
  }
  return std::nullopt;
}

// ---- Paragraph ---------------------------------------------------------------------------------

namespace {

guint16 c16(int v) { return guint16(v * 257); }

void addAttr(PangoAttrList* list, PangoAttribute* a, int start, int end) {
  a->start_index = guint(start);
  a->end_index = guint(end);
  pango_attr_list_insert(list, a);
}

// Attributes of one style over a byte range (only what the style sets).
void styleAttrs(PangoAttrList* list, const TextStyle& s, int start, int end, double textScale) {
  if (s.color) {
    addAttr(list, pango_attr_foreground_new(c16(s.color->red()), c16(s.color->green()), c16(s.color->blue())), start,
            end);
    addAttr(list, pango_attr_foreground_alpha_new(c16(s.color->alpha())), start, end);
  }
  if (s.fontSize) addAttr(list, pango_attr_size_new_absolute(int(std::lround(*s.fontSize * textScale * PANGO_SCALE))), start, end);
  if (s.fontWeight) addAttr(list, pango_attr_weight_new(PangoWeight(std::clamp(*s.fontWeight, 100, 1000))), start, end);
  if (s.fontStyle) {
    addAttr(list, pango_attr_style_new(*s.fontStyle == FontStyle::italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL),
            start, end);
  }
  if (s.letterSpacing) {
    addAttr(list, pango_attr_letter_spacing_new(int(std::lround(*s.letterSpacing * textScale * PANGO_SCALE))), start,
            end);
  }
  if (s.lineBox) {
    addAttr(list, pango_attr_line_height_new_absolute(int(std::lround(*s.lineBox * textScale * PANGO_SCALE))), start,
            end);
  } else if (s.height) {
    addAttr(list, pango_attr_line_height_new(*s.height), start, end);
  }
  if (s.fontFamily || s.fontFamilyFallback) {
    const std::string fams =
        fonts::resolveFamilies(s.fontFamily.value_or(""), s.fontFamilyFallback.value_or(std::vector<std::string>{}));
    addAttr(list, pango_attr_family_new(fams.c_str()), start, end);
  }
  if (s.fontVariations) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_variations(d, s.fontVariations->c_str());
    addAttr(list, pango_attr_font_desc_new(d), start, end);
    pango_font_description_free(d);
  }
  if (s.decoration) {
    addAttr(list, pango_attr_underline_new(s.decoration->underline ? PANGO_UNDERLINE_SINGLE : PANGO_UNDERLINE_NONE),
            start, end);
    addAttr(list, pango_attr_strikethrough_new(s.decoration->lineThrough ? TRUE : FALSE), start, end);
    if (s.decoration->overline) addAttr(list, pango_attr_overline_new(PANGO_OVERLINE_SINGLE), start, end);
  }
  if (s.decorationColor) {
    const Color c = *s.decorationColor;
    addAttr(list, pango_attr_underline_color_new(c16(c.red()), c16(c.green()), c16(c.blue())), start, end);
    addAttr(list, pango_attr_strikethrough_color_new(c16(c.red()), c16(c.green()), c16(c.blue())), start, end);
  }
  if (s.backgroundColor) {
    const Color c = *s.backgroundColor;
    addAttr(list, pango_attr_background_new(c16(c.red()), c16(c.green()), c16(c.blue())), start, end);
    addAttr(list, pango_attr_background_alpha_new(c16(c.alpha())), start, end);
  }
}

double px(int pangoUnits) { return double(pangoUnits) / PANGO_SCALE; }

}  // namespace

Paragraph::Paragraph(const TextSpan& root, const TextStyle& base, const ParagraphStyle& ps, std::vector<Size> slots)
    : ps_(ps), slots_(std::move(slots)) {
  layout_ = pango_layout_new(fonts::context(ps.direction == TextDirection::rtl));
  pango_layout_set_auto_dir(layout_, FALSE);
  build(root, base);
}

Paragraph::~Paragraph() {
  if (layout_) g_object_unref(layout_);
}

void Paragraph::build(const TextSpan& root, const TextStyle& base) {
  PangoAttrList* list = pango_attr_list_new();
  baseColor_ = base.colorOr(Color(0xFF000000));
  // The base style as the paragraph's font description, so every run has a complete font.
  PangoFontDescription* desc = pango_font_description_new();
  const std::string fams = fonts::resolveFamilies(base.fontFamily.value_or(fonts::defaultFamily()),
                                                  base.fontFamilyFallback.value_or(std::vector<std::string>{}));
  pango_font_description_set_family(desc, fams.c_str());
  pango_font_description_set_absolute_size(desc, base.sizeOr(14) * ps_.textScale * PANGO_SCALE);
  pango_font_description_set_weight(desc, PangoWeight(std::clamp(base.fontWeight.value_or(400), 100, 1000)));
  pango_font_description_set_style(desc, base.fontStyle.value_or(FontStyle::normal) == FontStyle::italic
                                             ? PANGO_STYLE_ITALIC
                                             : PANGO_STYLE_NORMAL);
  if (base.fontVariations) pango_font_description_set_variations(desc, base.fontVariations->c_str());
  pango_layout_set_font_description(layout_, desc);
  pango_font_description_free(desc);

  // Flatten the spans: each span's own text gets the merged style of its path.
  std::function<void(const TextSpan&, const TextStyle&)> walk = [&](const TextSpan& s, const TextStyle& inherited) {
    const TextStyle merged = inherited.merge(s.style);
    if (!s.text.empty()) {
      const std::string piece = validUtf8(s.text);
      const int start = int(text_.size());
      text_ += piece;
      const int end = int(text_.size());
      runs_.push_back({start, end, &s});
      TextStyle own = merged;
      styleAttrs(list, own, start, end, ps_.textScale);
    }
    for (const auto& c : s.children) walk(c, merged);
  };
  TextStyle rootStyle;  // base is the layout's default; spans add what they set
  if (base.letterSpacing) rootStyle.letterSpacing = base.letterSpacing;
  if (base.height) rootStyle.height = base.height;
  if (base.lineBox) rootStyle.lineBox = base.lineBox;
  if (base.decoration) rootStyle.decoration = base.decoration;
  if (base.decorationColor) rootStyle.decorationColor = base.decorationColor;
  if (base.backgroundColor) rootStyle.backgroundColor = base.backgroundColor;
  walk(root, rootStyle);

  // Inline slots: a shape of the slot's size, centred on the text's middle.
  std::size_t slot = 0;
  for (std::size_t pos = text_.find(kInlineSlot); pos != std::string::npos; pos = text_.find(kInlineSlot, pos + 3)) {
    const Size sz = slot < slots_.size() ? slots_[slot] : Size{};
    const double fontPx = base.sizeOr(14) * ps_.textScale;
    PangoRectangle r{0, int(std::lround((-sz.height / 2 - fontPx * 0.3) * PANGO_SCALE)),
                     int(std::lround(sz.width * PANGO_SCALE)), int(std::lround(sz.height * PANGO_SCALE))};
    addAttr(list, pango_attr_shape_new(&r, &r), int(pos), int(pos) + 3);
    slotBytes_.push_back(int(pos));
    slotTops_.push_back(px(r.y));
    ++slot;
  }

  pango_layout_set_text(layout_, text_.c_str(), int(text_.size()));
  pango_layout_set_attributes(layout_, list);
  pango_attr_list_unref(list);

  const bool rtl = ps_.direction == TextDirection::rtl;
  PangoAlignment a = PANGO_ALIGN_LEFT;
  switch (ps_.align) {
    case TextAlign::start:
    case TextAlign::justify:
      a = rtl ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
      break;
    case TextAlign::end:
      a = rtl ? PANGO_ALIGN_LEFT : PANGO_ALIGN_RIGHT;
      break;
    case TextAlign::left:
      a = PANGO_ALIGN_LEFT;
      break;
    case TextAlign::right:
      a = PANGO_ALIGN_RIGHT;
      break;
    case TextAlign::center:
      a = PANGO_ALIGN_CENTER;
      break;
  }
  pango_layout_set_alignment(layout_, a);
  pangoAlign_ = a;
  pango_layout_set_justify(layout_, ps_.align == TextAlign::justify);
  pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
}

void Paragraph::layout(double maxWidth, double minWidth) {
  maxWidth_ = maxWidth;
  const bool ellipsis = ps_.overflow == TextOverflow::ellipsis;
  const bool wraps = ps_.softWrap && std::isfinite(maxWidth);
  pango_layout_set_ellipsize(layout_, ellipsis && std::isfinite(maxWidth) ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
  if (!ps_.softWrap) {
    pango_layout_set_height(layout_, -1);
    pango_layout_set_width(layout_, ellipsis && std::isfinite(maxWidth) ? int(maxWidth * PANGO_SCALE) : -1);
  } else {
    pango_layout_set_width(layout_, wraps ? int(std::max(0.0, maxWidth) * PANGO_SCALE) : -1);
    pango_layout_set_height(layout_, ellipsis && ps_.maxLines > 0 ? -ps_.maxLines : -1);
  }
  measure();
  // The box is as wide as the widest line; lines stay where the alignment put
  // them within maxWidth, shifted by dx_ so that they sit the same way in the box.
  const bool boxed = std::isfinite(maxWidth) && (wraps || (ellipsis && !ps_.softWrap) || (ellipsis && wraps));
  const double factor = pangoAlign_ == PANGO_ALIGN_CENTER ? 0.5 : pangoAlign_ == PANGO_ALIGN_RIGHT ? 1.0 : 0.0;
  if (boxed) {
    width_ = ps_.align == TextAlign::justify ? maxWidth : std::max(minWidth, std::min(maxWidth, longest_));
    dx_ = -(maxWidth - width_) * factor;
  } else {
    width_ = std::max(minWidth, longest_);
    dx_ = (width_ - longest_) * factor;
  }
}

void Paragraph::measure() {
  // Only the logical box: the ink box would measure every glyph's outline.
  PangoRectangle logical;
  pango_layout_get_extents(layout_, nullptr, &logical);
  longest_ = px(logical.width);
  height_ = px(logical.height);
  lines_ = pango_layout_get_line_count(layout_);
  baseline_ = px(pango_layout_get_baseline(layout_));
  exceeded_ = pango_layout_is_ellipsized(layout_) != FALSE;
  clipHeight_ = -1;
  if (ps_.maxLines > 0 && lines_ > ps_.maxLines) {
    // Without an ellipsis the lines past the limit are cut off.
    exceeded_ = true;
    PangoLayoutIter* it = pango_layout_get_iter(layout_);
    int index = 0;
    double bottom = 0;
    do {
      int y0 = 0, y1 = 0;
      pango_layout_iter_get_line_yrange(it, &y0, &y1);
      bottom = px(y1);
      ++index;
    } while (index < ps_.maxLines && pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    height_ = bottom;
    clipHeight_ = bottom;
    lines_ = ps_.maxLines;
  }
}

double Paragraph::maxIntrinsicWidth() {
  if (!maxIntrinsic_) {
    PangoLayout* copy = pango_layout_copy(layout_);
    pango_layout_set_width(copy, -1);
    pango_layout_set_height(copy, -1);
    pango_layout_set_ellipsize(copy, PANGO_ELLIPSIZE_NONE);
    PangoRectangle logical;
    pango_layout_get_extents(copy, nullptr, &logical);
    maxIntrinsic_ = std::ceil(px(logical.width) * 100) / 100;
    g_object_unref(copy);
  }
  return *maxIntrinsic_;
}

double Paragraph::minIntrinsicWidth() {
  if (!minIntrinsic_) {
    if (!ps_.softWrap) return maxIntrinsicWidth();
    PangoLayout* copy = pango_layout_copy(layout_);
    pango_layout_set_width(copy, 0);
    pango_layout_set_height(copy, -1);
    pango_layout_set_wrap(copy, PANGO_WRAP_WORD);
    pango_layout_set_ellipsize(copy, PANGO_ELLIPSIZE_NONE);
    PangoRectangle logical;
    pango_layout_get_extents(copy, nullptr, &logical);
    minIntrinsic_ = std::ceil(px(logical.width) * 100) / 100;
    g_object_unref(copy);
  }
  return *minIntrinsic_;
}

void Paragraph::paint(cairo_t* cr, Offset at) const {
  cairo_save(cr);
  if (clipHeight_ >= 0) {
    cairo_rectangle(cr, at.dx - 4, at.dy - 4, width_ + 8, clipHeight_ + 4);
    cairo_clip(cr);
  }
  setSourceColor(cr, baseColor_);
  cairo_move_to(cr, at.dx + dx_, at.dy);
  pango_cairo_show_layout(cr, layout_);
  cairo_restore(cr);
}

int Paragraph::byteIndexAt(Offset p) const {
  p.dx -= dx_;
  int index = 0, trailing = 0;
  pango_layout_xy_to_index(layout_, int(p.dx * PANGO_SCALE), int(p.dy * PANGO_SCALE), &index, &trailing);
  if (trailing > 0) {
    const char* s = text_.c_str() + index;
    for (int i = 0; i < trailing && *s; ++i) s = g_utf8_next_char(s);
    index = int(s - text_.c_str());
  }
  return index;
}

std::optional<std::size_t> Paragraph::spanAt(Offset p) const {
  if (p.dx < 0 || p.dy < 0 || p.dx > width_ || p.dy > height_) return std::nullopt;
  p.dx -= dx_;
  int index = 0, trailing = 0;
  if (!pango_layout_xy_to_index(layout_, int(p.dx * PANGO_SCALE), int(p.dy * PANGO_SCALE), &index, &trailing)) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    if (index >= runs_[i].start && index < runs_[i].end) return i;
  }
  return std::nullopt;
}

Rect Paragraph::caretRect(int byteIndex) const {
  byteIndex = std::clamp(byteIndex, 0, int(text_.size()));
  PangoRectangle strong{};
  pango_layout_get_cursor_pos(layout_, byteIndex, &strong, nullptr);
  const double x = px(strong.x) + dx_;
  return Rect::fromLTWH(x, px(strong.y), 0, px(strong.height));
}

std::vector<Rect> Paragraph::boxesFor(int byteStart, int byteEnd) const {
  std::vector<Rect> out;
  if (byteEnd <= byteStart) return out;
  PangoLayoutIter* it = pango_layout_get_iter(layout_);
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
    const int ls = line->start_index, le = line->start_index + line->length;
    const int s = std::max(byteStart, ls), e = std::min(byteEnd, le);
    if (s < e || (s == e && byteStart == byteEnd)) {
      int* ranges = nullptr;
      int n = 0;
      pango_layout_line_get_x_ranges(line, s, e, &ranges, &n);
      int y0 = 0, y1 = 0;
      pango_layout_iter_get_line_yrange(it, &y0, &y1);
      for (int i = 0; i < n; ++i) {
        out.push_back(Rect::fromLTRB(px(ranges[2 * i]) + dx_, px(y0), px(ranges[2 * i + 1]) + dx_, px(y1)));
      }
      g_free(ranges);
    }
  } while (pango_layout_iter_next_line(it));
  pango_layout_iter_free(it);
  return out;
}

Rect Paragraph::slotRect(std::size_t i) const {
  if (i >= slotBytes_.size()) return {};
  PangoRectangle pos;
  pango_layout_index_to_pos(layout_, slotBytes_[i], &pos);
  const Size sz = i < slots_.size() ? slots_[i] : Size{};
  int line = 0, x = 0;
  pango_layout_index_to_line_x(layout_, slotBytes_[i], FALSE, &line, &x);
  PangoLayoutIter* it = pango_layout_get_iter(layout_);
  for (int l = 0; l < line && pango_layout_iter_next_line(it); ++l) {
  }
  const double baseline = px(pango_layout_iter_get_baseline(it));
  pango_layout_iter_free(it);
  double left = px(pos.x);
  if (pos.width < 0) left += px(pos.width);
  return Rect::fromLTWH(left + dx_, baseline + slotTops_[i], sz.width, sz.height);
}

// ---- Measuring ---------------------------------------------------------------------------------

namespace {
struct MeasureCache {
  struct Key {
    std::size_t spanHash;
    std::string text;
    std::size_t styleHash;
    ParagraphStyle ps;
    double width;
    bool operator==(const Key& o) const {
      return spanHash == o.spanHash && text == o.text && styleHash == o.styleHash && ps == o.ps &&
             (width == o.width || (std::isinf(width) && std::isinf(o.width)));
    }
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      std::size_t h = k.spanHash;
      hashMix(h, k.styleHash);
      hashMix(h, std::isinf(k.width) ? -1.0 : k.width);
      hashMix(h, k.ps.maxLines);
      hashMix(h, k.ps.textScale);
      hashMix(h, int(k.ps.direction) | int(k.ps.align) << 2 | int(k.ps.overflow) << 5 | int(k.ps.softWrap) << 7);
      return h;
    }
  };
  std::list<Key> order;
  std::unordered_map<Key, std::pair<TextMetrics, std::list<Key>::iterator>, KeyHash> map;
  std::size_t hits = 0, misses = 0;
  static constexpr std::size_t kMax = 1024;
};
MeasureCache& measureCache() {
  static auto* c = new MeasureCache();
  return *c;
}
}  // namespace

TextMetrics measureText(const TextSpan& text, const TextStyle& base, const ParagraphStyle& ps, double maxWidth) {
  auto& c = measureCache();
  MeasureCache::Key key{text.hash(), text.toPlainText(), base.hash(), ps, maxWidth};
  if (auto it = c.map.find(key); it != c.map.end()) {
    c.hits++;
    c.order.splice(c.order.begin(), c.order, it->second.second);
    return it->second.first;
  }
  c.misses++;
  Paragraph p(text, base, ps);
  p.layout(maxWidth);
  TextMetrics m{p.width(), p.height(), p.lineCount(), p.didExceedMaxLines(), p.firstBaseline(), p.longestLine()};
  if (c.map.size() >= MeasureCache::kMax) {
    c.map.erase(c.order.back());
    c.order.pop_back();
  }
  c.order.push_front(key);
  c.map.emplace(key, std::make_pair(m, c.order.begin()));
  return m;
}

TextMetrics measureText(const std::string& text, const TextStyle& style, const ParagraphStyle& ps, double maxWidth) {
  TextSpan span{text, {}};
  return measureText(span, style, ps, maxWidth);
}

MeasureCacheStats measureCacheStats() {
  auto& c = measureCache();
  return {c.map.size(), c.hits, c.misses};
}

}  // namespace velmo::ui

namespace velmo::ui {
void Canvas::drawParagraph(Paragraph& para, Offset at) { para.paint(cr_, at); }
}  // namespace velmo::ui

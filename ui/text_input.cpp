#include "ui/text_input.h"

#include <glib.h>
#include <pango/pango.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "runtime/secure.h"
#include "ui/basic.h"
#include "ui/clipboard.h"
#include "ui/view.h"

namespace velmo::ui {

// ---- Boundaries -----------------------------------------------------------------------------------------------

namespace {
// Whether a cluster boundary lies before byte p whatever the text around it:
// at the ends, around line breaks (except inside CR LF), and between two ASCII
// characters (none of which joins a cluster).
bool certainStop(std::string_view t, std::size_t p) {
  if (p == 0 || p >= t.size()) return true;
  const unsigned char a = static_cast<unsigned char>(t[p - 1]), b = static_cast<unsigned char>(t[p]);
  if (a == '\r' && b == '\n') return false;
  if (a == '\n' || a == '\r' || b == '\n' || b == '\r') return true;
  return a < 0x80 && b < 0x80;
}

// The cluster boundaries of t[from, to) (both certain stops), `from` excluded, `to` included.
void clusterStops(std::string_view t, std::size_t from, std::size_t to, std::vector<int>& out) {
  if (to - from == 1) {
    out.push_back(int(to));
    return;
  }
  const char* s = t.data() + from;
  const int len = int(to - from);
  const glong chars = g_utf8_strlen(s, len);
  std::vector<PangoLogAttr> attrs(std::size_t(chars) + 1);
  pango_get_log_attrs(s, len, -1, pango_language_get_default(), attrs.data(), int(attrs.size()));
  const char* p = s;
  for (glong i = 0; i < chars; ++i) {
    p = g_utf8_next_char(p);
    if (attrs[std::size_t(i) + 1].is_cursor_position || i + 1 == chars) out.push_back(int(from) + int(p - s));
  }
}

// The caret stops of t[a, b] (both certain stops), both ends included. Plain ASCII
// stretches stop at every byte; the rest is asked of Pango a stretch at a time.
std::vector<int> stopsBetween(std::string_view t, std::size_t a, std::size_t b) {
  std::vector<int> out{int(a)};
  std::size_t from = a;
  for (std::size_t p = a + 1; p <= b; ++p) {
    if (!certainStop(t, p)) continue;
    clusterStops(t, from, p, out);
    from = p;
  }
  return out;
}
}  // namespace

std::vector<int> caretStops(std::string_view text) {
  std::vector<int> out{0};
  if (!g_utf8_validate(text.data(), gssize(text.size()), nullptr)) {
    int at = 0;
    for (const auto& g : graphemeClusters(text)) {
      at += int(g.size());
      out.push_back(at);
    }
    if (out.back() != int(text.size())) out.push_back(int(text.size()));
    return out;
  }
  return stopsBetween(text, 0, text.size());
}

std::vector<int> wordBoundaries(const std::string& text) {
  std::vector<int> out{0};
  if (text.empty()) return out;
  const glong chars = g_utf8_strlen(text.c_str(), glong(text.size()));
  std::vector<PangoLogAttr> attrs(std::size_t(chars) + 1);
  pango_get_log_attrs(text.c_str(), int(text.size()), -1, pango_language_get_default(), attrs.data(), int(attrs.size()));
  const char* p = text.c_str();
  for (glong i = 0; i <= chars; ++i) {
    const int byte = int(p - text.c_str());
    if ((attrs[std::size_t(i)].is_word_start || attrs[std::size_t(i)].is_word_end) && byte != out.back()) out.push_back(byte);
    if (i < chars) p = g_utf8_next_char(p);
  }
  if (out.back() != int(text.size())) out.push_back(int(text.size()));
  return out;
}

namespace {
int snapToStop(const std::vector<int>& stops, int i) {
  auto it = std::lower_bound(stops.begin(), stops.end(), i);
  if (it == stops.end()) return stops.back();
  return *it;
}
int prevStop(const std::vector<int>& stops, int i) {
  auto it = std::lower_bound(stops.begin(), stops.end(), i);
  return it == stops.begin() ? 0 : *(it - 1);
}
int nextStop(const std::vector<int>& stops, int i) {
  auto it = std::upper_bound(stops.begin(), stops.end(), i);
  return it == stops.end() ? stops.back() : *it;
}

// The caret stops around byte i, from the certain stop before it to the one
// after it: the stops of the whole text there, without reading all of it.
std::vector<int> stopsAround(std::string_view t, int i) {
  const int n = int(t.size());
  i = std::clamp(i, 0, n);
  int a = std::max(0, i - 1);
  while (a > 0 && !certainStop(t, std::size_t(a))) --a;
  int b = std::min(n, i + 1);
  while (b < n && !certainStop(t, std::size_t(b))) ++b;
  return stopsBetween(t, std::size_t(a), std::size_t(b));
}
int snapAround(std::string_view t, int i) { return snapToStop(stopsAround(t, i), i); }
int prevAround(std::string_view t, int i) { return prevStop(stopsAround(t, i), i); }
int nextAround(std::string_view t, int i) { return nextStop(stopsAround(t, i), i); }

// Keeps the code points `keep` accepts; offsets move with the text.
TextEditingValue filterValue(const TextEditingValue& v, const std::function<bool(gunichar)>& keep) {
  TextEditingValue out;
  std::vector<int> map(v.text.size() + 1, 0);
  const char* s = v.text.c_str();
  const char* end = s + v.text.size();
  while (s < end) {
    const char* next = g_utf8_next_char(s);
    if (next > end) next = end;
    const gunichar c = g_utf8_get_char_validated(s, end - s);
    const int from = int(s - v.text.c_str());
    for (int k = from; k < int(next - v.text.c_str()); ++k) map[std::size_t(k)] = int(out.text.size());
    if (c != gunichar(-1) && c != gunichar(-2) && keep(c)) out.text.append(s, std::size_t(next - s));
    s = next;
  }
  map[v.text.size()] = int(out.text.size());
  auto m = [&](int i) { return i < 0 ? i : map[std::size_t(std::clamp(i, 0, int(v.text.size())))]; };
  out.selection = {m(v.selection.base), m(v.selection.extent)};
  out.composing = v.composing.valid() ? TextRange{m(v.composing.start), m(v.composing.end)} : TextRange{};
  return out;
}
}  // namespace

namespace formatters {
TextInputFormatter stripControls(bool keepNewlines) {
  return [keepNewlines](const TextEditingValue&, const TextEditingValue& next) -> std::optional<TextEditingValue> {
    return filterValue(next, [keepNewlines](gunichar c) {
      if (c == '\n') return keepNewlines;
      return !(c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0));
    });
  };
}
TextInputFormatter stripBidiControls() { return UnmarkedInput{}; }
TextInputFormatter lengthLimit(int n) {
  return [n](const TextEditingValue& old, const TextEditingValue& next) -> std::optional<TextEditingValue> {
    const auto len = graphemeClusters(next.text).size();
    if (int(len) > n && len > graphemeClusters(old.text).size()) return std::nullopt;
    return next;
  };
}
TextInputFormatter digitsOnly() {
  return [](const TextEditingValue&, const TextEditingValue& next) -> std::optional<TextEditingValue> {
    for (char c : next.text) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    return next;
  };
}
}  // namespace formatters

namespace {
bool unmarkedControl(gunichar c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}
}  // namespace

std::optional<TextEditingValue> UnmarkedInput::operator()(const TextEditingValue&,
                                                          const TextEditingValue& next) const {
  bool marked = false;
  const char* s = next.text.c_str();
  const char* end = s + next.text.size();
  for (; s < end && !marked; s = g_utf8_next_char(s)) {
    // Every control of the set begins with the byte 0xD8 or 0xE2; other characters are passed quickly.
    const auto b = static_cast<unsigned char>(*s);
    if (b != 0xD8 && b != 0xE2) continue;
    marked = unmarkedControl(g_utf8_get_char_validated(s, end - s));
  }
  if (!marked) return next;
  return filterValue(next, [](gunichar c) { return !unmarkedControl(c); });
}

std::optional<TextEditingValue> CodePointLimit::operator()(const TextEditingValue& old,
                                                           const TextEditingValue& next) const {
  const auto count = [](const std::string& t) { return g_utf8_strlen(t.c_str(), gssize(t.size())); };
  if (count(next.text) <= max) return next;
  if (count(old.text) > max) return std::nullopt;
  const char* cut = g_utf8_offset_to_pointer(next.text.c_str(), glong(std::max(max, 0)));
  TextEditingValue out;
  out.text = next.text.substr(0, std::size_t(cut - next.text.c_str()));
  out.selection = TextSelection::collapsed(int(out.text.size()));
  return out;
}

// ---- Controller -------------------------------------------------------------------------------------------------

TextEditingController::TextEditingController(std::string text) {
  value_.text = validUtf8(text);
  value_.selection = TextSelection::collapsed(int(value_.text.size()));
}

void TextEditingController::setValue(TextEditingValue v) {
  v.text = validUtf8(v.text);
  v.selection.base = snapAround(v.text, std::clamp(v.selection.base, 0, int(v.text.size())));
  v.selection.extent = snapAround(v.text, std::clamp(v.selection.extent, 0, int(v.text.size())));
  if (v.composing.valid() && v.composing.end > int(v.text.size())) v.composing = {};
  if (v == value_) return;
  value_ = std::move(v);
  notifyListeners();
}

void TextEditingController::setText(std::string t) {
  TextEditingValue v;
  v.text = std::move(t);
  v.selection = TextSelection::collapsed(int(v.text.size()));
  undo_.clear();
  redo_.clear();
  setValue(std::move(v));
}

void TextEditingController::wipe() {
  auto zero = [](std::string& t) { rt::secureZero(t.data(), t.size()); };
  zero(value_.text);
  for (auto& v : undo_) zero(v.text);
  for (auto& v : redo_) zero(v.text);
  undo_.clear();
  redo_.clear();
  lastWasTyping_ = false;
  setText({});
}

void TextEditingController::setSelection(TextSelection s) {
  TextEditingValue v = value_;
  v.selection = s;
  setValue(std::move(v));
}

void TextEditingController::edit(TextEditingValue v, bool typing) {
  if (v.text != value_.text) {
    if (!(typing && lastWasTyping_)) undo_.push_back(value_);
    if (undo_.size() > 200) undo_.erase(undo_.begin());
    redo_.clear();
  }
  lastWasTyping_ = typing;
  setValue(std::move(v));
}

void TextEditingController::undo() {
  if (undo_.empty()) return;
  redo_.push_back(value_);
  TextEditingValue v = undo_.back();
  undo_.pop_back();
  lastWasTyping_ = false;
  setValue(std::move(v));
}

void TextEditingController::redo() {
  if (redo_.empty()) return;
  undo_.push_back(value_);
  TextEditingValue v = redo_.back();
  redo_.pop_back();
  lastWasTyping_ = false;
  setValue(std::move(v));
}

// ---- Secret controller -----------------------------------------------------------------------------------------

// The text, then a NUL, then zeros up to the capacity: bytes past the text are
// always zero, so nothing of an earlier text lingers behind it.
struct SecretEditingController::Buffer {
  rt::SecureBytes bytes;
  std::size_t size = 0;
  std::uint64_t revision = 0;

  std::string_view view() const {
    return bytes.empty() ? std::string_view() : std::string_view(reinterpret_cast<const char*>(bytes.data()), size);
  }
  // Room for n bytes of text and the NUL; a larger buffer takes the text over
  // and the old one is zeroed as it is released.
  void reserve(std::size_t n) {
    if (n + 1 <= bytes.size()) return;
    std::size_t cap = std::max<std::size_t>(64, bytes.size());
    while (cap < n + 1) cap *= 2;
    rt::SecureBytes bigger(cap);
    if (size) std::memcpy(bigger.data(), bytes.data(), size);
    bytes = std::move(bigger);
  }
};

namespace {
// What of `in` may enter a secret field: valid UTF-8 (a bad byte becomes
// U+FFFD) without control characters. The result is a secret of its own.
rt::SecureString secretInput(std::string_view in) {
  rt::SecureString out;
  const char* c = in.data();
  const char* end = c + in.size();
  while (c < end) {
    const gunichar u = g_utf8_get_char_validated(c, end - c);
    if (u == gunichar(-1) || u == gunichar(-2)) {
      out.append("\xEF\xBF\xBD");
      ++c;
      continue;
    }
    const char* next = g_utf8_next_char(c);
    const bool control = u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029;
    if (!control) out.append(std::string_view(c, std::size_t(next - c)));
    c = next;
  }
  return out;
}
}  // namespace

SecretEditingController::SecretEditingController() : buf_(std::make_shared<Buffer>()) {}

SecretEditingController::~SecretEditingController() {
  // The buffer itself is zeroed when its last holder lets it go; this makes
  // sure of it now, whoever still holds it.
  if (!buf_->bytes.empty()) rt::secureZero(buf_->bytes.data(), buf_->bytes.size());
  buf_->size = 0;
}

std::string_view SecretEditingController::text() const { return buf_->view(); }

rt::SecureString SecretEditingController::secret() const { return rt::SecureString(text()); }

std::uint64_t SecretEditingController::revision() const { return buf_->revision; }

void SecretEditingController::setSelection(TextSelection s) {
  const std::string_view t = text();
  const int n = int(t.size());
  s.base = snapAround(t, std::clamp(s.base, 0, n));
  s.extent = snapAround(t, std::clamp(s.extent, 0, n));
  if (s == selection_) return;
  selection_ = s;
  notifyListeners();
}

void SecretEditingController::setText(std::string_view t) { replace(0, int(text().size()), t); }

void SecretEditingController::replace(int start, int end, std::string_view with) {
  Buffer& b = *buf_;
  const int n = int(b.size);
  start = std::clamp(start, 0, n);
  end = std::clamp(end, start, n);
  const rt::SecureString put = secretInput(with);
  const std::size_t add = put.size(), cut = std::size_t(end - start);
  const std::size_t size = b.size - cut + add;
  b.reserve(size);
  char* d = reinterpret_cast<char*>(b.bytes.data());
  std::memmove(d + start + add, d + end, b.size - std::size_t(end));
  if (add) std::memcpy(d + start, put.c_str(), add);
  // The bytes the text no longer reaches (and its NUL) are zero again.
  if (size < b.size) rt::secureZero(d + size, b.size - size);
  d[size] = '\0';
  b.size = size;
  ++b.revision;
  clusters_ = int(caretStops(text()).size()) - 1;
  selection_ = TextSelection::collapsed(start + int(add));
  notifyListeners();
}

void SecretEditingController::wipe() {
  Buffer& b = *buf_;
  const bool had = b.size > 0 || !selection_.isCollapsed() || selection_.extent != 0;
  if (!b.bytes.empty()) rt::secureZero(b.bytes.data(), b.bytes.size());
  b.size = 0;
  ++b.revision;
  clusters_ = 0;
  selection_ = {};
  if (had) notifyListeners();
}

// ---- Render ------------------------------------------------------------------------------------------------------

namespace {

// What a secret field's render object knows of its text: how many bullets to
// draw, and only while the text is shown, where to read it for a moment.
struct SecretLook {
  int length = 0;  // grapheme clusters
  const void* id = nullptr;
  std::uint64_t revision = 0;
  std::weak_ptr<const SecretEditingController::Buffer> shown;
  bool operator==(const SecretLook& o) const {
    return length == o.length && id == o.id && revision == o.revision && shown.expired() == o.shown.expired();
  }
};

// A shown secret laid out for one use. Pango takes the text straight from the
// secret's buffer; the paragraph's own text is a stand-in with code points of
// the same byte lengths (so its offsets are the secret's), and Pango's copy is
// overwritten with zeros before the layout is let go.
class ShownSecret {
 public:
  ShownSecret(std::string_view text, const TextStyle& style, const ParagraphStyle& ps, double maxW)
      : stops(caretStops(text)), size_(text.size()) {
    std::string standIn;
    for (const char* c = text.data(), *end = c + text.size(); c < end; c = g_utf8_next_char(c)) {
      const auto n = g_utf8_next_char(c) - c;
      standIn += n == 1 ? "x" : n == 2 ? "\xC3\xA9" : n == 3 ? "\xE2\x80\xA2" : "\xF0\x90\x80\x80";
    }
    para = std::make_unique<Paragraph>(TextSpan{standIn}, style, ps);
    pango_layout_set_text(para->pangoLayout(), text.data(), int(text.size()));
    para->layout(kInfinity, std::isfinite(maxW) ? maxW : 0);
  }
  ~ShownSecret() {
    const char* laid = pango_layout_get_text(para->pangoLayout());
    if (laid && size_) rt::secureZero(const_cast<char*>(laid), size_);
  }
  ShownSecret(const ShownSecret&) = delete;
  ShownSecret& operator=(const ShownSecret&) = delete;

  // The cluster (caret stop index) under a local point.
  int clusterAt(Offset p) const {
    const int at = para->byteIndexAt(p);
    auto it = std::lower_bound(stops.begin(), stops.end(), at);
    return int(std::min<long>(it - stops.begin(), long(stops.size()) - 1));
  }
  int byteOf(int cluster) const { return stops[std::size_t(std::clamp(cluster, 0, int(stops.size()) - 1))]; }

  std::unique_ptr<Paragraph> para;
  std::vector<int> stops;  // byte offsets of the clusters

 private:
  std::size_t size_;
};

struct EditLook {
  TextEditingValue value;  // a secret field: empty text, the selection in clusters
  std::optional<SecretLook> secret;
  TextStyle style, hintStyle;
  std::string hint, obscuring;
  Color cursorColor, selectionColor;
  double cursorWidth = 2;
  bool obscure = false, focused = false, showSelection = true;
  int minLines = 1, maxLines = 1;
  TextDirection direction = TextDirection::ltr;
  double textScale = 1;
  std::string label;
  bool readOnly = false;
  bool operator==(const EditLook&) const = default;
};

// The shown text laid out one paragraph at a time (paragraphs end at the line
// breaks, where Pango starts a new one anyway): an edit lays out again only the
// paragraphs it changed, and a paint draws only the paragraphs in view.
class TextColumn {
 public:
  struct Params {
    TextStyle style;
    ParagraphStyle ps;
    double layoutWidth = kInfinity;  // what each paragraph wraps at
    double minWidth = 0;
    bool operator==(const Params&) const = default;
  };

  // Lays out `shown` (with `composing` underlined), keeping the paragraphs that did not change.
  void set(const std::string& shown, TextRange composing, const Params& params) {
    if (params == params_) {
      for (auto& p : pieces_) cache_.emplace(Key{std::move(p.text), p.composing}, Laid{std::move(p.para), std::move(p.stops)});
    }
    params_ = params;
    std::vector<Piece> next;
    double top = 0, widest = 0;
    std::size_t at = 0;
    while (true) {
      std::size_t end = at;
      while (end < shown.size() && shown[end] != '\n' && shown[end] != '\r' && !isParagraphSeparator(shown, end)) ++end;
      Piece piece;
      piece.start = int(at);
      piece.text = shown.substr(at, end - at);
      if (composing.valid() && composing.end > composing.start && composing.start < int(end) &&
          composing.end > int(at)) {
        piece.composing = {std::max(composing.start, int(at)) - int(at), std::min(composing.end, int(end)) - int(at)};
      }
      auto it = cache_.find(Key{piece.text, piece.composing});
      if (it != cache_.end()) {
        piece.para = std::move(it->second.para);
        piece.stops = std::move(it->second.stops);
        cache_.erase(it);
      } else {
        piece.para = layOut(piece.text, piece.composing);
        piece.stops = ui::caretStops(piece.text);
      }
      piece.top = top;
      top += piece.para->height();
      widest = std::max(widest, piece.para->width());
      next.push_back(std::move(piece));
      if (end >= shown.size()) break;
      // The separator: CR LF, CR, LF or U+2029.
      if (shown[end] == '\r' && end + 1 < shown.size() && shown[end + 1] == '\n') at = end + 2;
      else if (shown[end] == '\r' || shown[end] == '\n') at = end + 1;
      else at = end + 3;
    }
    cache_.clear();
    pieces_ = std::move(next);
    height_ = top;
    // Without a width to wrap at, lines align within the widest line of the whole text.
    if (!std::isfinite(params_.layoutWidth)) {
      for (auto& p : pieces_) p.para->layout(params_.layoutWidth, std::max(params_.minWidth, widest));
    }
    width_ = widest;
  }

  double height() const { return height_; }
  double width() const { return width_; }
  // The caret stops of the whole text (the paragraphs' own and the ends of their separators).
  std::vector<int> caretStops() const {
    std::vector<int> out;
    for (const auto& p : pieces_) {
      for (int st : p.stops) {
        if (out.empty() || out.back() != p.start + st) out.push_back(p.start + st);
      }
    }
    return out;
  }

  int byteIndexAt(Offset p) const {
    const Piece& piece = pieceAtY(p.dy);
    return piece.start + piece.para->byteIndexAt({p.dx, p.dy - piece.top});
  }
  Rect caretRect(int byteIndex) const {
    const Piece& piece = pieceAtByte(byteIndex);
    return piece.para->caretRect(byteIndex - piece.start).shift({0, piece.top});
  }
  std::vector<Rect> boxesFor(int byteStart, int byteEnd) const {
    std::vector<Rect> out;
    for (const auto& p : pieces_) {
      const int s = std::max(byteStart, p.start), e = std::min(byteEnd, p.start + int(p.text.size()));
      if (s >= e) continue;
      for (const Rect& r : p.para->boxesFor(s - p.start, e - p.start)) out.push_back(r.shift({0, p.top}));
    }
    return out;
  }
  // Paints the paragraphs that reach into [visibleTop, visibleBottom) (local coordinates).
  void paint(cairo_t* cr, Offset at, double visibleTop, double visibleBottom) const {
    for (const auto& p : pieces_) {
      if (p.top >= visibleBottom) break;
      if (p.top + p.para->height() <= visibleTop) continue;
      const bool whole = p.top >= visibleTop && p.top + p.para->height() <= visibleBottom;
      if (whole || !std::isfinite(params_.layoutWidth)) {
        p.para->paint(cr, {at.dx, at.dy + p.top});
      } else {
        paintLines(cr, p, at, visibleTop, visibleBottom);
      }
    }
  }

 private:
  struct Piece {
    std::string text;
    TextRange composing;
    std::unique_ptr<Paragraph> para;
    std::vector<int> stops;  // within the paragraph
    int start = 0;
    double top = 0;
  };
  struct Key {
    std::string text;
    TextRange composing;
    bool operator==(const Key&) const = default;
  };
  struct Laid {
    std::unique_ptr<Paragraph> para;
    std::vector<int> stops;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      return std::hash<std::string>()(k.text) ^ (std::size_t(k.composing.start + 1) * 31 + std::size_t(k.composing.end + 1));
    }
  };

  // A long paragraph partly in view: only its lines in view are drawn, each where
  // the whole paragraph would draw it (lines sit at their place in the wrap width).
  void paintLines(cairo_t* cr, const Piece& p, Offset at, double visibleTop, double visibleBottom) const {
    const auto px = [](int v) { return double(v) / PANGO_SCALE; };
    cairo_save(cr);
    setSourceColor(cr, params_.style.colorOr(Color(0xFF000000)));
    PangoLayoutIter* it = pango_layout_get_iter(p.para->pangoLayout());
    do {
      int y0 = 0, y1 = 0;
      pango_layout_iter_get_line_yrange(it, &y0, &y1);
      if (p.top + px(y1) <= visibleTop) continue;
      if (p.top + px(y0) >= visibleBottom) break;
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(it, nullptr, &logical);
      cairo_move_to(cr, at.dx + px(logical.x), at.dy + p.top + px(pango_layout_iter_get_baseline(it)));
      pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(it));
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    cairo_restore(cr);
  }

  static bool isParagraphSeparator(const std::string& t, std::size_t i) {
    return i + 3 <= t.size() && t.compare(i, 3, "\xE2\x80\xA9") == 0;
  }
  std::unique_ptr<Paragraph> layOut(const std::string& text, TextRange comp) const {
    TextSpan root;
    if (comp.valid() && comp.end > comp.start) {
      root.children.push_back(TextSpan{text.substr(0, std::size_t(comp.start))});
      TextSpan u{text.substr(std::size_t(comp.start), std::size_t(comp.end - comp.start))};
      u.style.decoration = TextDecoration::underlined();
      root.children.push_back(u);
      root.children.push_back(TextSpan{text.substr(std::size_t(comp.end))});
    } else {
      root.text = text;
    }
    auto para = std::make_unique<Paragraph>(root, params_.style, params_.ps);
    para->layout(params_.layoutWidth, params_.minWidth);
    return para;
  }
  const Piece& pieceAtY(double y) const {
    for (const auto& p : pieces_) {
      if (y < p.top + p.para->height()) return p;
    }
    return pieces_.back();
  }
  const Piece& pieceAtByte(int i) const {
    auto it = std::upper_bound(pieces_.begin(), pieces_.end(), i, [](int v, const Piece& p) { return v < p.start; });
    return it == pieces_.begin() ? pieces_.front() : *(it - 1);
  }

  Params params_;
  std::vector<Piece> pieces_;
  std::unordered_multimap<Key, Laid, KeyHash> cache_;
  double height_ = 0, width_ = 0;
};

class RenderEditable final : public RenderBox {
 public:
  explicit RenderEditable(EditLook l) : look_(std::move(l)) {}
  void set(EditLook l) {
    if (l == look_) return;
    const bool relayout = l.value.text != look_.value.text || !(l.style == look_.style) || l.hint != look_.hint ||
                          l.minLines != look_.minLines || l.maxLines != look_.maxLines || l.obscure != look_.obscure ||
                          l.direction != look_.direction || l.value.composing != look_.value.composing ||
                          l.textScale != look_.textScale || l.value.selection != look_.value.selection ||
                          l.secret != look_.secret;
    look_ = std::move(l);
    if (relayout) {
      dirty_ = true;
      markNeedsLayout();
    }
    markNeedsPaint();
  }
  std::string debugName() const override { return "RenderEditable"; }
  // The caret may stand just outside the box at either end.
  Rect paintBounds() const override {
    return Rect::fromOriginSize({}, size()).inflate(look_.cursorWidth);
  }
  bool hitTestSelf(Offset) override { return true; }
  void describeSemantics(SemanticsInfo& s) const override {
    s.isTextField = true;
    // A field without a label of its own is named by its hint.
    s.label = look_.label.empty() ? look_.hint : look_.label;
    s.hint = look_.hint;
    if (look_.obscure) {
      s.value.clear();
    } else if (look_.secret) {
      // A shown secret reads out what it shows.
      if (auto b = look_.secret->shown.lock()) s.value = std::string(b->view());
    } else {
      s.value = look_.value.text;
    }
    s.obscured = look_.obscure;
    s.readOnly = look_.readOnly;
  }

  // Text byte index under a local point (a secret field: the cluster).
  int indexAt(Offset local) {
    ensure();
    if (auto shown = shownSecret()) return shown->clusterAt(local);
    const int d = column_.byteIndexAt({local.dx, local.dy + scrollY_});
    return toText(d);
  }
  Rect caretLocal(int textIndex) {
    ensure();
    if (auto shown = shownSecret()) return shown->para->caretRect(shown->byteOf(textIndex));
    Rect r = column_.caretRect(toDisplay(textIndex));
    return r.shift({0, -scrollY_});
  }
  double lineHeight() {
    ensure();
    return lineH_;
  }

 protected:
  void performLayout() override {
    ensure();
    const BoxConstraints c = constraints();
    if (look_.secret && !look_.obscure) {
      // One line; only an unbounded field lays the text out for its width.
      double w = c.hasBoundedWidth() ? c.maxWidth : look_.cursorWidth;
      if (!c.hasBoundedWidth()) {
        if (auto shown = shownSecret()) w += shown->para->width();
      }
      scrollY_ = 0;
      setSize(c.constrain({w, std::max(column_.height(), lineH_)}));
      return;
    }
    const double lines = column_.height();
    double h = std::max(lines, lineH_ * look_.minLines);
    if (look_.maxLines > 0) h = std::min(h, lineH_ * look_.maxLines);
    const double w = c.hasBoundedWidth() ? c.maxWidth : column_.width() + look_.cursorWidth;
    setSize(c.constrain({w, h}));
    // Keep the caret inside the box.
    const Rect caret = column_.caretRect(toDisplay(look_.value.selection.extent));
    if (caret.bottom - scrollY_ > size().height) scrollY_ = caret.bottom - size().height;
    if (caret.top - scrollY_ < 0) scrollY_ = caret.top;
    scrollY_ = std::clamp(scrollY_, 0.0, std::max(0.0, lines - size().height));
  }
  void paint(PaintContext& ctx, Offset offset) override {
    ensure();
    cairo_t* cr = ctx.cr();
    cairo_save(cr);
    cairo_rectangle(cr, offset.dx - look_.cursorWidth, offset.dy, size().width + 2 * look_.cursorWidth, size().height);
    cairo_clip(cr);
    const Offset at{offset.dx, offset.dy - scrollY_};
    const auto& sel = look_.value.selection;
    const bool empty = look_.secret ? look_.secret->length == 0 : look_.value.text.empty();
    if (empty && !look_.hint.empty()) {
      hint_->paint(cr, at);
      paintCaret(cr, column_.caretRect(0).shift(at));
    } else if (auto shown = shownSecret()) {
      paintShown(cr, *shown, at);
    } else {
      if (!sel.isCollapsed() && look_.showSelection) {
        for (const Rect& r : column_.boxesFor(toDisplay(sel.start()), toDisplay(sel.end()))) {
          paintSelectionBox(cr, r.shift(at));
        }
      }
      column_.paint(cr, at, scrollY_, scrollY_ + size().height);
      paintCaret(cr, column_.caretRect(toDisplay(sel.extent)).shift(at));
    }
    cairo_restore(cr);
  }

 private:
  void paintSelectionBox(cairo_t* cr, const Rect& b) const {
    cairo_rectangle(cr, b.left, b.top, b.width(), b.height());
    cairo_set_source_rgba(cr, look_.selectionColor.red() / 255.0, look_.selectionColor.green() / 255.0,
                          look_.selectionColor.blue() / 255.0, look_.selectionColor.opacity());
    cairo_fill(cr);
  }
  void paintCaret(cairo_t* cr, const Rect& r) const {
    if (!look_.focused || !look_.value.selection.isCollapsed() || look_.readOnly) return;
    cairo_rectangle(cr, r.left, r.top, look_.cursorWidth, r.height());
    const Color c = look_.cursorColor;
    cairo_set_source_rgba(cr, c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0, c.opacity());
    cairo_fill(cr);
  }
  void paintShown(cairo_t* cr, const ShownSecret& shown, Offset at) const {
    const auto& sel = look_.value.selection;
    if (!sel.isCollapsed() && look_.showSelection) {
      for (const Rect& r : shown.para->boxesFor(shown.byteOf(sel.start()), shown.byteOf(sel.end()))) {
        paintSelectionBox(cr, r.shift(at));
      }
    }
    shown.para->paint(cr, at);
    paintCaret(cr, shown.para->caretRect(shown.byteOf(sel.extent)).shift(at));
  }
  // The shown secret laid out for this one use; none unless this is a shown secret field.
  std::unique_ptr<ShownSecret> shownSecret() const {
    if (!look_.secret || look_.obscure) return nullptr;
    auto b = look_.secret->shown.lock();
    if (!b || b->size == 0) return nullptr;
    return std::make_unique<ShownSecret>(b->view(), look_.style, paragraphStyle(), secretWidth_);
  }
  ParagraphStyle paragraphStyle() const {
    ParagraphStyle ps;
    ps.direction = look_.direction;
    ps.textScale = look_.textScale;
    ps.softWrap = look_.maxLines != 1 && !look_.secret;
    return ps;
  }

  void ensure() {
    const double maxW = constraints().hasBoundedWidth() ? std::max(0.0, constraints().maxWidth - look_.cursorWidth) : kInfinity;
    if (!dirty_ && maxW == laidOutWidth_) return;
    dirty_ = false;
    laidOutWidth_ = maxW;
    // What is shown: the text (or bullets), with the composing range underlined.
    const std::string& t = look_.value.text;
    std::string shown;
    displayStops_.clear();
    secretWidth_ = maxW;
    if (look_.secret) {
      // Clusters are the text's positions; bullets (or, shown, nothing kept here) are drawn for them.
      textStops_.clear();
      for (int i = 0; i <= look_.secret->length; ++i) {
        textStops_.push_back(i);
        displayStops_.push_back(int(shown.size()));
        if (look_.obscure && i < look_.secret->length) shown += look_.obscuring;
      }
    } else if (look_.obscure) {
      textStops_ = caretStops(t);
      for (std::size_t i = 0; i < textStops_.size(); ++i) {
        displayStops_.push_back(int(shown.size()));
        if (i + 1 < textStops_.size()) shown += look_.obscuring;
      }
    }
    const auto& comp = look_.value.composing;
    const bool underline = !look_.obscure && !look_.secret && comp.valid() && comp.end <= int(t.size()) &&
                           comp.end > comp.start;
    const ParagraphStyle ps = paragraphStyle();
    column_.set(look_.obscure || look_.secret ? shown : t, underline ? comp : TextRange{},
                {look_.style, ps, ps.softWrap ? maxW : kInfinity, std::isfinite(maxW) ? maxW : 0});
    if (!look_.obscure && !look_.secret) {
      textStops_ = column_.caretStops();
      displayStops_ = textStops_;
    }
    // The hint and the line height change only with the look.
    HintKey key{look_.hint, look_.style, look_.hintStyle, ps, maxW};
    if (!hint_ || !(key == hintKey_)) {
      hintKey_ = key;
      TextSpan h{look_.hint};
      hint_ = std::make_unique<Paragraph>(h, look_.style.merge(look_.hintStyle), ps);
      hint_->layout(maxW, std::isfinite(maxW) ? maxW : 0);
      auto probe = std::make_unique<Paragraph>(TextSpan{"M"}, look_.style, ps);
      probe->layout(kInfinity);
      lineH_ = probe->height();
    }
  }
  struct HintKey {
    std::string hint;
    TextStyle style, hintStyle;
    ParagraphStyle ps;
    double width = 0;
    bool operator==(const HintKey&) const = default;
  };
  int toDisplay(int textIndex) const {
    auto it = std::lower_bound(textStops_.begin(), textStops_.end(), textIndex);
    const std::size_t i = std::size_t(std::min<long>(it - textStops_.begin(), long(textStops_.size()) - 1));
    return displayStops_[i];
  }
  int toText(int displayIndex) const {
    auto it = std::lower_bound(displayStops_.begin(), displayStops_.end(), displayIndex);
    const std::size_t i = std::size_t(std::min<long>(it - displayStops_.begin(), long(displayStops_.size()) - 1));
    return textStops_[i];
  }
  EditLook look_;
  double secretWidth_ = kInfinity;
  TextColumn column_;
  std::unique_ptr<Paragraph> hint_;
  HintKey hintKey_;
  bool dirty_ = true;
  double laidOutWidth_ = -1;
  std::vector<int> textStops_, displayStops_;
  double lineH_ = 16;
  double scrollY_ = 0;
};

class EditableBox final : public LeafRenderElement {
 public:
  explicit EditableBox(EditLook l) : look(std::move(l)) {}
  EditLook look;
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override {
    return std::make_unique<RenderEditable>(look);
  }
  void updateRenderObject(BuildContext&, RenderObject& ro) const override { static_cast<RenderEditable&>(ro).set(look); }
};

class EditableTextState final : public State<EditableText>, public TextInputClient {
 public:
  void initState() override {
    bind();
  }
  void didUpdateElement(const EditableText& old) override {
    if (old.props.controller != element().props.controller || old.props.secret != element().props.secret ||
        old.props.focusNode != element().props.focusNode) {
      bind();
    }
  }
  void dispose() override {
    ctrlListen_.reset();
    if (View* v = context().view(); v && v->textInputClient() == this) v->setTextInputClient(nullptr);
  }

  El build(BuildContext& ctx) override {
    const auto& p = element().props;
    EditLook l;
    if (SecretEditingController* s = secret()) {
      // Only the count of clusters and the caret's place among them.
      const auto stops = caretStops(s->text());
      l.value.selection = {clusterOf(stops, s->selection().base), clusterOf(stops, s->selection().extent)};
      SecretLook sl;
      sl.length = s->length();
      sl.id = s;
      sl.revision = s->revision();
      if (!p.obscure) sl.shown = s->buffer();
      l.secret = std::move(sl);
    } else {
      l.value = ctrl().value();
    }
    l.style = p.style;
    l.hintStyle = p.hintStyle;
    l.hint = p.hint;
    l.obscuring = p.obscuringCharacter;
    l.cursorColor = p.cursorColor;
    l.selectionColor = p.selectionColor;
    l.cursorWidth = p.cursorWidth;
    l.obscure = p.obscure;
    l.focused = focus().hasFocus();
    l.showSelection = p.enableSelection;
    l.minLines = std::max(1, p.minLines);
    l.maxLines = p.maxLines;
    // A secret field does not let its text decide the direction.
    l.direction = p.direction ? *p.direction
                  : secret()  ? directionOf(ctx)
                              : firstStrongDirection(l.value.text).value_or(directionOf(ctx));
    secretRtl_ = l.direction == TextDirection::rtl;
    l.textScale = screenInfoOf(ctx).textScaleFactor;
    l.label = p.semanticsLabel;
    l.readOnly = p.readOnly;
    El box = keyed(boxKey_, create<EditableBox>(std::move(l)));
    Listener::Props lp;
    lp.behavior = HitTestBehavior::opaque;
    lp.onPointerDown = [this](const PointerEvent& e) { pointerDown(e); };
    lp.onPointerMove = [this](const PointerEvent& e) { pointerMove(e); };
    lp.child = make<MouseRegion>({.cursor = MouseCursor::text(), .child = box});
    Focus::Props f;
    f.focusNode = &focus();
    f.autofocus = p.autofocus;
    f.onKeyEvent = [this](FocusNode&, const KeyEvent& e) { return handleKey(e); };
    f.onFocusChange = [this](bool on) { focusChanged(on); };
    f.child = make<Listener>(std::move(lp));
    return make<Focus>(std::move(f));
  }

  // --- input methods
  void imeCommit(const std::string& text) override {
    if (secret()) {
      insertSecret(text);
      return;
    }
    TextEditingValue v = ctrl().value();
    const TextRange r = v.composing.valid() ? v.composing : TextRange{v.selection.start(), v.selection.end()};
    v.composing = {};
    replace(v, r, text, true);
  }
  void imePreedit(const std::string& text, int cursor) override {
    // A secret field keeps no composition: only what the input method commits enters it.
    if (element().props.readOnly || secret()) return;
    TextEditingValue v = ctrl().value();
    const TextRange r = v.composing.valid() ? v.composing : TextRange{v.selection.start(), v.selection.end()};
    v.text.replace(std::size_t(r.start), std::size_t(r.end - r.start), text);
    if (text.empty()) {
      v.composing = {};
      v.selection = TextSelection::collapsed(r.start);
    } else {
      v.composing = {r.start, r.start + int(text.size())};
      v.selection = TextSelection::collapsed(r.start + std::clamp(cursor, 0, int(text.size())));
    }
    ctrl().setValue(std::move(v));
  }
  Rect imeCaretRect() const override {
    auto* r = const_cast<EditableTextState*>(this)->render();
    if (!r || !r->hasSize()) return {};
    Rect c = r->caretLocal(secret() ? clusterOf(caretStops(secret()->text()), secret()->selection().extent)
                                    : ctrl().selection().extent);
    c = Rect::fromLTWH(c.left, c.top, std::max(1.0, element().props.cursorWidth), c.height());
    return r->localToWindow().apply(c);
  }

 private:
  TextEditingController& ctrl() const { return element().props.controller ? *element().props.controller : *own_; }
  SecretEditingController* secret() const { return element().props.secret; }
  static int clusterOf(const std::vector<int>& stops, int byte) {
    auto it = std::lower_bound(stops.begin(), stops.end(), byte);
    return int(std::min<long>(it - stops.begin(), long(stops.size()) - 1));
  }
  FocusNode& focus() const { return element().props.focusNode ? *element().props.focusNode : *ownFocus_; }
  RenderEditable* render() { return dynamic_cast<RenderEditable*>(boxKey_.currentRenderObject()); }

  void bind() {
    if (!element().props.focusNode && !ownFocus_) ownFocus_ = std::make_unique<FocusNode>("text field");
    if (SecretEditingController* s = secret()) {
      lastText_.clear();
      ctrlListen_ = rt::listen(*s, [this] { setState(); });
      return;
    }
    if (!element().props.controller && !own_) own_ = std::make_unique<TextEditingController>();
    ctrlListen_ = rt::listen(ctrl(), [this] {
      if (ctrl().text() != lastText_) {
        lastText_ = ctrl().text();
        if (userEdit_ && element().props.onChanged) element().props.onChanged(lastText_);
      }
      setState();
    });
    lastText_ = ctrl().text();
  }
  void focusChanged(bool on) {
    View* view = context().view();
    if (view) {
      if (on) view->setTextInputClient(this);
      else if (view->textInputClient() == this) view->setTextInputClient(nullptr);
    }
    if (!on && !secret() && ctrl().composing().valid()) {
      TextEditingValue v = ctrl().value();
      v.composing = {};
      ctrl().setValue(v);
    }
    // The focus may come while this field's own subtree is being built (a
    // focused node arriving at its new place): the caret shows after that build.
    if (view && view->inBuild()) {
      auto alive = alive_;
      view->addPostFrameCallback([this, alive] {
        if (*alive && mounted()) setState();
      });
    } else {
      setState();
    }
  }

  // --- secret fields
  void secretEdited() {
    if (element().props.onChanged) element().props.onChanged(std::string());
  }
  void insertSecret(std::string_view s) {
    SecretEditingController& c = *secret();
    if (element().props.readOnly) return;
    const TextSelection sel = c.selection();
    c.replace(sel.start(), sel.end(), s);
    secretEdited();
  }
  bool handleSecretKey(const KeyEvent& e) {
    if (e.action == KeyAction::up) return false;
    const auto& p = element().props;
    SecretEditingController& c = *secret();
    const bool shift = e.modifiers & kShift, ctrlKey = e.modifiers & kControl, alt = e.modifiers & kAlt;
    const TextSelection sel = c.selection();
    const int caret = sel.extent, end = int(c.text().size());
    const bool extend = shift && p.enableSelection;
    auto moveTo = [&](int to) { c.setSelection(extend ? TextSelection{sel.base, to} : TextSelection::collapsed(to)); };
    auto erase = [&](int a, int b) {
      if (p.readOnly || a == b) return;
      c.replace(std::min(a, b), std::max(a, b), {});
      secretEdited();
    };
    if (ctrlKey && !alt) {
      switch (e.logicalKey) {
        case 'a': case 'A':
          if (p.enableSelection) c.setSelection({0, end});
          return true;
        case 'c': case 'C': copySelection(); return true;
        case 'x': case 'X':
          if (!sel.isCollapsed() && p.enableSelection && !p.obscure && !p.readOnly) {
            copySelection();
            erase(sel.start(), sel.end());
          }
          return true;
        case 'v': case 'V': paste(); return true;
        // No history to go back or forth in.
        case 'z': case 'Z': case 'y': case 'Y': return true;
        default: break;
      }
    }
    // Words would tell where the spaces are: Ctrl moves and deletes to the ends.
    switch (e.logicalKey) {
      case keys::BackSpace:
      case keys::Delete: {
        if (!sel.isCollapsed()) {
          erase(sel.start(), sel.end());
          return true;
        }
        const auto stops = caretStops(c.text());
        const bool back = e.logicalKey == keys::BackSpace;
        erase(caret, back ? (ctrlKey ? 0 : prevStop(stops, caret)) : (ctrlKey ? end : nextStop(stops, caret)));
        return true;
      }
      case keys::Left:
      case keys::Right: {
        if (alt) return false;
        const bool forward = (e.logicalKey == keys::Right) != secretRtl_;
        if (!shift && !sel.isCollapsed() && !ctrlKey) {
          c.setSelection(TextSelection::collapsed(forward ? sel.end() : sel.start()));
          return true;
        }
        const auto stops = caretStops(c.text());
        moveTo(forward ? (ctrlKey ? end : nextStop(stops, caret)) : (ctrlKey ? 0 : prevStop(stops, caret)));
        return true;
      }
      case keys::Home:
      case keys::End: moveTo(e.logicalKey == keys::Home ? 0 : end); return true;
      case keys::Return:
      case keys::KP_Enter: submit(); return true;
      default: break;
    }
    if (!e.character.empty() && !ctrlKey && !alt) {
      if (p.readOnly) return false;
      insertSecret(e.character);
      return true;
    }
    return false;
  }

  // Applies an edit through the formatters; answers whether it was taken.
  bool apply(TextEditingValue next, bool typing) {
    const TextEditingValue old = ctrl().value();
    for (const auto& f : element().props.inputFormatters) {
      auto r = f(old, next);
      if (!r) return false;
      next = std::move(*r);
    }
    userEdit_ = true;
    ctrl().edit(std::move(next), typing);
    userEdit_ = false;
    return true;
  }
  bool replace(TextEditingValue v, TextRange r, const std::string& with, bool typing) {
    if (element().props.readOnly) return false;
    v.text.replace(std::size_t(r.start), std::size_t(r.end - r.start), with);
    v.selection = TextSelection::collapsed(r.start + int(with.size()));
    return apply(std::move(v), typing);
  }
  void insert(const std::string& s, bool typing = true) {
    TextEditingValue v = ctrl().value();
    v.composing = {};
    replace(v, {v.selection.start(), v.selection.end()}, s, typing);
  }
  void moveTo(int to, bool extend) {
    TextSelection s = ctrl().selection();
    if (extend) s.extent = to;
    else s = TextSelection::collapsed(to);
    ctrl().setSelection(s);
  }
  void copySelection() {
    if (element().props.obscure || !element().props.enableSelection) return;
    // A shown secret copies what the user chose to copy.
    const std::string_view t = secret() ? secret()->text() : std::string_view(ctrl().text());
    const TextSelection sel = secret() ? secret()->selection() : ctrl().selection();
    if (sel.isCollapsed()) return;
    std::string chosen(t.substr(std::size_t(sel.start()), std::size_t(sel.end() - sel.start())));
    if (element().props.onCopy) {
      element().props.onCopy(std::move(chosen));
      return;
    }
    clipboard::setText(std::move(chosen));
  }
  void paste() {
    if (element().props.readOnly) return;
    auto alive = alive_;
    clipboard::requestText([this, alive](std::optional<std::string> t) {
      if (!*alive || !mounted() || !t) return;
      if (secret()) {
        // Line breaks become spaces; the rest is cleaned as it enters the secret's buffer.
        std::replace(t->begin(), t->end(), '\n', ' ');
        insertSecret(*t);
        rt::secureZero(*t);
        return;
      }
      std::string s = validUtf8(*t);
      if (element().props.maxLines == 1) std::replace(s.begin(), s.end(), '\n', ' ');
      insert(s, false);
    });
  }
  void submit() {
    if (element().props.onSubmitted) element().props.onSubmitted(secret() ? std::string() : ctrl().text());
  }

  bool handleKey(const KeyEvent& e) {
    if (secret()) return handleSecretKey(e);
    if (e.action == KeyAction::up) return false;
    const auto& p = element().props;
    const bool shift = e.modifiers & kShift, ctrlKey = e.modifiers & kControl, alt = e.modifiers & kAlt;
    const TextEditingValue v = ctrl().value();
    const std::string& t = v.text;
    const int caret = v.selection.extent;
    const bool rtl = (p.direction ? *p.direction : firstStrongDirection(t).value_or(TextDirection::ltr)) == TextDirection::rtl;
    auto wordPrev = [&](int i) { return prevStop(wordBoundaries(t), i); };
    auto wordNext = [&](int i) { return nextStop(wordBoundaries(t), i); };
    if (ctrlKey && !alt) {
      switch (e.logicalKey) {
        case 'a': case 'A':
          if (p.enableSelection) ctrl().setSelection({0, int(t.size())});
          return true;
        case 'c': case 'C': copySelection(); return true;
        case 'x': case 'X':
          if (!v.selection.isCollapsed() && !p.readOnly && p.enableSelection && !p.obscure) {
            copySelection();
            replace(v, {v.selection.start(), v.selection.end()}, "", false);
          }
          return true;
        case 'v': case 'V': paste(); return true;
        case 'z': case 'Z':
          if (p.readOnly) return true;
          if (shift) ctrl().redo(); else ctrl().undo();
          userEdit_ = true;
          if (element().props.onChanged && ctrl().text() != lastText_) {}
          userEdit_ = false;
          return true;
        case 'y': case 'Y':
          if (!p.readOnly) ctrl().redo();
          return true;
        default: break;
      }
    }
    switch (e.logicalKey) {
      case keys::BackSpace:
      case keys::Delete: {
        if (!v.selection.isCollapsed()) return replace(v, {v.selection.start(), v.selection.end()}, "", false) || true;
        const bool back = e.logicalKey == keys::BackSpace;
        const int other = back ? (ctrlKey ? wordPrev(caret) : prevAround(t, caret))
                               : (ctrlKey ? wordNext(caret) : nextAround(t, caret));
        if (other == caret) return true;
        replace(v, {std::min(caret, other), std::max(caret, other)}, "", false);
        return true;
      }
      case keys::Left:
      case keys::Right: {
        if (alt) return false;
        const bool forward = (e.logicalKey == keys::Right) != rtl;
        if (!shift && !v.selection.isCollapsed() && !ctrlKey) {
          moveTo(forward ? v.selection.end() : v.selection.start(), false);
          return true;
        }
        const int to = forward ? (ctrlKey ? wordNext(caret) : nextAround(t, caret))
                               : (ctrlKey ? wordPrev(caret) : prevAround(t, caret));
        moveTo(to, shift && p.enableSelection);
        return true;
      }
      case keys::Home:
      case keys::End: {
        int to;
        if (ctrlKey || p.maxLines == 1) {
          to = e.logicalKey == keys::Home ? 0 : int(t.size());
        } else if (e.logicalKey == keys::Home) {
          const auto nl = caret > 0 ? t.rfind('\n', std::size_t(caret - 1)) : std::string::npos;
          to = nl == std::string::npos ? 0 : int(nl) + 1;
        } else {
          const auto nl = t.find('\n', std::size_t(caret));
          to = nl == std::string::npos ? int(t.size()) : int(nl);
        }
        moveTo(to, shift && p.enableSelection);
        return true;
      }
      case keys::Up:
      case keys::Down: {
        if (p.maxLines == 1) return false;
        RenderEditable* r = render();
        if (!r) return false;
        const Rect c = r->caretLocal(caret);
        const double dy = e.logicalKey == keys::Up ? -r->lineHeight() : r->lineHeight();
        const double y = c.center().dy + dy;
        int to = r->indexAt({c.left, y});
        if (y < 0) to = 0;
        moveTo(to, shift && p.enableSelection);
        return true;
      }
      case keys::Return:
      case keys::KP_Enter: {
        const bool multi = p.maxLines != 1;
        if (multi && (!p.submitOnEnter || shift)) {
          insert("\n", false);
        } else {
          submit();
        }
        return true;
      }
      default: break;
    }
    if (!e.character.empty() && !ctrlKey && !alt) {
      if (p.readOnly) return false;
      insert(e.character, true);
      return true;
    }
    return false;
  }

  void pointerDown(const PointerEvent& e) {
    if (e.device == PointerDevice::mouse && !(e.buttons & kPrimaryButton)) return;
    focus().requestFocus();
    RenderEditable* r = render();
    if (!r) return;
    const Offset local = r->localToWindow().inverted().value_or(Matrix::identity()).apply(e.position);
    const int at = r->indexAt(local);
    const double now = e.timeMs;
    if (now - lastDownMs_ <= kDoubleTapTimeoutMs && (e.position - lastDownAt_).distance() <= 4) {
      clicks_ = clicks_ % 3 + 1;
    } else {
      clicks_ = 1;
    }
    lastDownMs_ = now;
    lastDownAt_ = e.position;
    const auto& p = element().props;
    if (SecretEditingController* s = secret()) {
      // `at` is a cluster; more than one click selects everything.
      const auto stops = caretStops(s->text());
      const int byte = stops[std::size_t(std::clamp(at, 0, int(stops.size()) - 1))];
      if (!p.enableSelection) {
        s->setSelection(TextSelection::collapsed(byte));
        clicks_ = 1;
      } else if (clicks_ > 1) {
        s->setSelection({0, int(s->text().size())});
      } else if (e.modifiers & kShift) {
        s->setSelection({s->selection().base, byte});
      } else {
        s->setSelection(TextSelection::collapsed(byte));
      }
      dragBase_ = s->selection().base;
      return;
    }
    const std::string& t = ctrl().text();
    if (!p.enableSelection || p.obscure) {
      ctrl().setSelection(TextSelection::collapsed(at));
      clicks_ = 1;
      return;
    }
    if (clicks_ == 2) {
      const auto w = wordBoundaries(t);
      int s = prevStop(w, at + 1 > int(t.size()) ? at : at + 1), en = nextStop(w, at);
      if (s > at) s = at;
      ctrl().setSelection({s, en});
    } else if (clicks_ == 3) {
      ctrl().setSelection({0, int(t.size())});
    } else if (e.modifiers & kShift) {
      ctrl().setSelection({ctrl().selection().base, at});
    } else {
      ctrl().setSelection(TextSelection::collapsed(at));
    }
    dragBase_ = ctrl().selection().base;
  }
  void pointerMove(const PointerEvent& e) {
    if (e.device != PointerDevice::mouse || clicks_ != 1 || !element().props.enableSelection) return;
    RenderEditable* r = render();
    if (!r) return;
    const int at = r->indexAt(r->localToWindow().inverted().value_or(Matrix::identity()).apply(e.position));
    if (SecretEditingController* s = secret()) {
      const auto stops = caretStops(s->text());
      s->setSelection({dragBase_, stops[std::size_t(std::clamp(at, 0, int(stops.size()) - 1))]});
      return;
    }
    ctrl().setSelection({dragBase_, at});
  }

  std::unique_ptr<TextEditingController> own_;
  std::unique_ptr<FocusNode> ownFocus_;
  rt::ListenerHandle ctrlListen_;
  GlobalKey boxKey_{"editable"};
  std::string lastText_;
  bool userEdit_ = false;
  int clicks_ = 0;
  double lastDownMs_ = -1e9;
  Offset lastDownAt_;
  int dragBase_ = 0;
  bool secretRtl_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

 public:
  ~EditableTextState() override { *alive_ = false; }
};

}  // namespace

std::unique_ptr<StateBase> EditableText::createState() const { return std::make_unique<EditableTextState>(); }

}  // namespace velmo::ui

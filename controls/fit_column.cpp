#include "controls/fit_column.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "controls/fit_layout.h"
#include "controls/motion_theme.h"
#include "controls/theme_colors.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/paint.h"
#include "ui/view.h"

namespace velmo::controls {

using namespace ui;

// ---- FitColumn ---------------------------------------------------------------------------------------------

namespace {

// The rounded downward arrow (a chevron with round ends) in a square.
class MoreArrowPainter final : public CustomPainter {
 public:
  explicit MoreArrowPainter(Color c) : colour_(c) {}
  void paint(Canvas& canvas, Size size) override {
    const double u = size.width / fit::kMoreArrow;
    Path p;
    p.moveTo(9 * u, 11.5 * u);
    p.lineTo(14 * u, 16.5 * u);
    p.lineTo(19 * u, 11.5 * u);
    canvas.drawPath(p, Paint::stroke(colour_, 2.4 * u, StrokeCap::round, StrokeJoin::round));
  }
  bool shouldRepaint(const CustomPainter& old) const override {
    return static_cast<const MoreArrowPainter&>(old).colour_ != colour_;
  }

 private:
  Color colour_;
};

}  // namespace

bool FitColumnState::metrics(const ScrollNotification& n) {
  if (n.depth != 0) return false;
  if (n.kind != ScrollNotificationKind::metrics && n.kind != ScrollNotificationKind::update &&
      n.kind != ScrollNotificationKind::start && n.kind != ScrollNotificationKind::end &&
      n.kind != ScrollNotificationKind::overscroll) {
    return false;
  }
  want_ = n.metrics.extentAfter() > fit::kMoreThan;
  if (pending_ || want_ == more_) return false;
  // Notifications may come during layout: the change is applied after the frame.
  pending_ = true;
  std::weak_ptr<bool> alive = alive_;
  auto apply = [this, alive] {
    auto a = alive.lock();
    if (!a || !*a || !mounted()) return;
    pending_ = false;
    if (want_ != more_) setState([this] { more_ = want_; });
  };
  if (View* v = context().view()) {
    v->addPostFrameCallback(apply);
  } else {
    apply();
  }
  return false;
}

El FitColumnState::build(BuildContext&) {
  const FitColumn::Props& p = element().props;
  const EdgeInsets pad = p.padding;
  const CrossAxisAlignment cross = p.crossAlign;
  const std::vector<El> children = p.children;
  El content = make<LayoutBuilder>({[pad, cross, children](BuildContext&, const BoxConstraints& c) {
    const double minW = c.hasBoundedWidth() ? std::max(0.0, c.maxWidth - pad.left - pad.right) : 0;
    const double minH = c.hasBoundedHeight() ? std::max(0.0, c.maxHeight - pad.top - pad.bottom) : 0;
    return make<SingleChildScrollView>(
        {.padding = pad,
         .child = make<ConstrainedBox>(
             {{minW, kInfinity, minH, kInfinity},
              make<IntrinsicHeight>({Column({.crossAxisAlignment = cross, .children = children})})})});
  }});
  El scroll = make<ScrollNotificationListener>(
      {[this](const ScrollNotification& n) { return metrics(n); }, std::move(content)});
  El arrow = make<CustomPaint>({.painter = std::make_shared<MoreArrowPainter>(WremColors::amberText()),
                                .size = {fit::kMoreArrow, fit::kMoreArrow}});
  El more = make<Positioned>(
      {.left = 0,
       .right = 0,
       .bottom = fit::kMoreArrowBottom,
       .child = make<IgnorePointer>(
           {true, excludeSemantics(center(make<AnimatedOpacity>(
                      Key("fit-more"), {.opacity = more_ ? 1.0 : 0.0, .duration = motion::fitMore, .child = arrow})))})});
  return make<Stack>({.fit = StackFit::expand, .children = {make<EdgeFade>({more_, std::move(scroll)}), std::move(more)}});
}

std::unique_ptr<StateBase> FitColumn::createState() const { return std::make_unique<FitColumnState>(); }

// ---- Pill fitting ------------------------------------------------------------------------------------------

namespace {

// The cache's key; a lookup compares a view of the text, so a cached fit copies nothing.
struct PillFitKey {
  std::string text;
  double width;
  double userScale;
  TextDirection direction;
  std::size_t style;
};
struct PillFitProbe {
  std::string_view text;
  double width;
  double userScale;
  TextDirection direction;
  std::size_t style;
};
std::size_t pillFitHash(std::string_view text, double width, double userScale, TextDirection d, std::size_t style) {
  std::size_t h = std::hash<std::string_view>()(text);
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(std::hash<double>()(width));
  mix(std::hash<double>()(userScale));
  mix(std::size_t(d));
  mix(style);
  return h;
}
struct PillFitKeyHash {
  using is_transparent = void;
  std::size_t operator()(const PillFitKey& k) const {
    return pillFitHash(k.text, k.width, k.userScale, k.direction, k.style);
  }
  std::size_t operator()(const PillFitProbe& k) const {
    return pillFitHash(k.text, k.width, k.userScale, k.direction, k.style);
  }
};
struct PillFitKeyEq {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return a.width == b.width && a.userScale == b.userScale && a.direction == b.direction && a.style == b.style &&
           std::string_view(a.text) == std::string_view(b.text);
  }
};
std::unordered_map<PillFitKey, PillFit, PillFitKeyHash, PillFitKeyEq>& pillFits() {
  static auto* m = new std::unordered_map<PillFitKey, PillFit, PillFitKeyHash, PillFitKeyEq>();
  return *m;
}

}  // namespace

bool pillFitsAt(TextDirection direction, const TextStyle& style, const std::string& text, double width, double s) {
  ParagraphStyle one;
  one.direction = direction;
  one.textScale = s;
  one.softWrap = false;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t sp = text.find(' ', at);
    if (sp == std::string::npos) sp = text.size();
    if (sp > at && measureText(text.substr(at, sp - at), style, one).width > width) return false;
    at = sp + 1;
  }
  ParagraphStyle whole;
  whole.direction = direction;
  whole.textScale = s;
  whole.maxLines = fit::kPillLines;
  const TextMetrics m = measureText(text, style, whole, width);
  return !m.didExceedMaxLines && m.lineCount <= fit::kPillLines;
}

PillFit fitPill(TextDirection direction, const TextStyle& style, const std::string& text, double width,
                double userScale) {
  auto& cache = pillFits();
  const std::size_t styleHash = style.hash();
  if (auto it = cache.find(PillFitProbe{text, width, userScale, direction, styleHash}); it != cache.end()) {
    return it->second;
  }
  PillFitKey key{text, width, userScale, direction, styleHash};
  if (cache.size() > fit::kPillCacheMax) cache.clear();
  PillFit out{text, fit::kPillScaleFloor};
  for (double s = std::clamp(userScale, fit::kPillScaleLow, fit::kPillScaleHigh); s >= fit::kPillScaleLast;
       s -= fit::kPillScaleStep) {
    if (pillFitsAt(direction, style, text, width, s)) {
      out.scale = s;
      break;
    }
  }
  cache.emplace(std::move(key), out);
  return out;
}

std::size_t pillFitCacheSize() { return pillFits().size(); }
void clearPillFits() { pillFits().clear(); }

}  // namespace velmo::controls

#include "controls/burn_fade.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "controls/chat_theme.h"
#include "controls/fold_box.h"
#include "controls/motion.h"
#include "controls/stroke_icon.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::controls {

namespace {

// x (fraction of the width), start (fraction of the burn), size, drift (+1 towards larger x).
struct EmberRow {
  double x, start, size, drift;
};
constexpr EmberRow kEmberTable[EmberPainter::kEmbers] = {
    {0.12, 0.0, 1.0, +1}, {0.24, 0.22, 0.7, -1}, {0.34, 0.08, 1.1, +1}, {0.46, 0.4, 0.65, -1},
    {0.55, 0.15, 1.0, +1}, {0.64, 0.55, 0.8, -1}, {0.73, 0.3, 1.05, +1}, {0.82, 0.62, 0.6, -1},
    {0.9, 0.45, 0.85, +1}, {0.3, 0.7, 0.7, -1},   {0.6, 0.8, 0.6, +1},  {0.18, 0.5, 0.75, -1},
};

// Blurred alpha shapes in device pixels, kept per shape and size: a burning
// bubble repaints every frame, and its embers and edge are drawn from these
// instead of being blurred anew.
class EmberSprites {
 public:
  ~EmberSprites() { drop(); }
  // A disc of radius r (user units) blurred by sigma, centred at c.
  void disc(cairo_t* cr, ui::Offset c, double r, double sigma, ui::Color color) {
    const double k = scaleOf(cr);
    const double rq = std::max(0.25, std::round(r * k * 4) / 4);
    const double sg = sigma * k;
    const double pad = std::ceil(3 * sg + 2);
    const int side = int(std::ceil(2 * (rq + pad)));
    char key[96];
    std::snprintf(key, sizeof key, "d%.2f/%.2f/%.3f", rq, sg, k);
    cairo_surface_t* s = find(key);
    if (!s) {
      s = cairo_image_surface_create(CAIRO_FORMAT_A8, side, side);
      cairo_t* m = cairo_create(s);
      cairo_arc(m, side / 2.0, side / 2.0, rq, 0, 2 * M_PI);
      cairo_fill(m);
      cairo_destroy(m);
      ui::blurSurface(s, sg);
      cairo_surface_set_device_scale(s, k, k);
      keep(key, s);
    }
    paintThrough(cr, s, c.dx - side / (2 * k), c.dy - side / (2 * k), color);
  }
  // The edge strip across a canvas of width w, its middle at y.
  void edge(cairo_t* cr, double w, double y, ui::Color color) {
    const double k = scaleOf(cr);
    const double sw = std::max(0.0, w - 2 * chat::burnEdgeInset);
    const double sg = chat::burnEdgeBlur * k;
    const double pad = std::ceil(3 * sg + 2);
    const double pw = std::round(sw * k), ph = std::round(2 * chat::burnEdgeHalf * k);
    char key[96];
    std::snprintf(key, sizeof key, "e%.0f/%.3f", pw, k);
    cairo_surface_t* s = find(key);
    if (!s) {
      s = cairo_image_surface_create(CAIRO_FORMAT_A8, int(pw + 2 * pad), int(ph + 2 * pad));
      cairo_t* m = cairo_create(s);
      const double r = std::min(chat::burnEdgeRadius * k, std::min(pw, ph) / 2);
      cairo_new_sub_path(m);
      cairo_arc(m, pad + pw - r, pad + r, r, -M_PI / 2, 0);
      cairo_arc(m, pad + pw - r, pad + ph - r, r, 0, M_PI / 2);
      cairo_arc(m, pad + r, pad + ph - r, r, M_PI / 2, M_PI);
      cairo_arc(m, pad + r, pad + r, r, M_PI, 3 * M_PI / 2);
      cairo_close_path(m);
      cairo_fill(m);
      cairo_destroy(m);
      ui::blurSurface(s, sg);
      cairo_surface_set_device_scale(s, k, k);
      keep(key, s);
    }
    paintThrough(cr, s, chat::burnEdgeInset - pad / k, y - chat::burnEdgeHalf - pad / k, color);
  }
  std::size_t size() const { return sprites_.size(); }
  void drop() {
    for (auto& [k, s] : sprites_) cairo_surface_destroy(s);
    sprites_.clear();
  }

 private:
  static double scaleOf(cairo_t* cr) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    const double linear = std::sqrt(std::abs(m.xx * m.yy - m.xy * m.yx));
    return ui::deviceScaleOf(cr) * (linear > 0 ? linear : 1);
  }
  cairo_surface_t* find(const std::string& key) {
    auto it = sprites_.find(key);
    return it == sprites_.end() ? nullptr : it->second;
  }
  void keep(const std::string& key, cairo_surface_t* s) {
    // Sizes come from a few bubble widths and ember radii; a flood of new ones starts afresh.
    if (sprites_.size() >= kMaxSprites) drop();
    sprites_[key] = s;
  }
  static void paintThrough(cairo_t* cr, cairo_surface_t* s, double x, double y, ui::Color color) {
    cairo_save(cr);
    ui::setSourceColor(cr, color);
    cairo_mask_surface(cr, s, x, y);
    cairo_restore(cr);
  }
  static constexpr std::size_t kMaxSprites = 512;
  std::map<std::string, cairo_surface_t*> sprites_;
};

EmberSprites& emberSprites() {
  static auto* s = new EmberSprites();
  return *s;
}

// The white the edge and the embers glow towards; the mask's full cover.
constexpr ui::Color kEmberWhite = artColor("emberWhite");

ui::Color withWhite(ui::Color c, double t) { return ui::lerp(c, kEmberWhite, t); }

}  // namespace

// ---- EmberPainter -------------------------------------------------------------------------------------------

bool EmberPainter::bandAt(double t) { return t < chat::burnBandUntil; }
bool EmberPainter::edgeAt(double t) { return t > chat::burnEdgeFrom && t < chat::burnEdgeUntil; }

EmberPainter::Ember EmberPainter::emberAt(int i, double t, ui::Size size) {
  Ember out;
  if (i < 0 || i >= kEmbers) return out;
  const EmberRow& r = kEmberTable[i];
  const double d = r.start * chat::emberBirth;
  const double e = (t - d) / chat::emberLife;
  if (e < 0 || e > 1) return out;
  const double m = 1 - e;
  out.shown = true;
  out.life = m;
  out.centre = {r.x * size.width + r.drift * e * chat::emberDrift * r.size,
                (1 - d) * size.height - e * size.height * chat::emberRise - chat::emberDrop};
  out.radius = (chat::emberRadiusLife * m + chat::emberRadiusFloor) * r.size;
  return out;
}

void EmberPainter::paint(ui::Canvas& canvas, ui::Size size) {
  const double t = progress, w = size.width, h = size.height;
  const ui::Color a = WremColors::amber();
  const double y = (1 - t) * h;
  cairo_t* cr = canvas.cr();
  if (bandAt(t)) {
    const ui::Rect band = ui::Rect::fromLTRB(0, y - chat::burnBandUp * h, w, y + chat::burnBandDown);
    ui::Paint p;
    p.shader = ui::Gradient::linear(ui::Alignment::topCenter, ui::Alignment::bottomCenter,
                                    {a.withOpacity(0), a.withOpacity((1 - 0.5 * t) * chat::burnBandAlpha)});
    canvas.drawRect(band, p);
  }
  EmberSprites& sprites = emberSprites();
  if (edgeAt(t)) {
    const ui::Color c = withWhite(a, chat::burnEdgeWhite);
    sprites.edge(cr, w, y, c.withOpacity((1 - 0.3 * t) * chat::burnEdgeAlpha));
  }
  for (int i = 0; i < kEmbers; ++i) {
    const Ember e = emberAt(i, t, size);
    if (!e.shown) continue;
    sprites.disc(cr, e.centre, chat::emberGlowGrow * e.radius, chat::emberGlowBlur,
                 a.withOpacity(chat::emberGlowAlpha * e.life));
    sprites.disc(cr, e.centre, e.radius, chat::emberCoreBlur,
                 withWhite(a, chat::emberCoreWhite * e.life).withOpacity(e.life));
  }
}

bool EmberPainter::shouldRepaint(const ui::CustomPainter& old) const {
  return static_cast<const EmberPainter&>(old).progress != progress;
}

std::size_t EmberPainter::spriteCount() { return emberSprites().size(); }
void EmberPainter::dropSprites() { emberSprites().drop(); }

// ---- BurnFade ----------------------------------------------------------------------------------------------------

BurnFade::MaskStops BurnFade::maskAt(double t) {
  return {std::clamp(1 - t - chat::burnSoftAbove, 0.0, 1.0), std::clamp(1 - t + chat::burnSoftBelow, 0.0, 1.0)};
}

namespace {

class BurnFadeState final : public ui::State<BurnFade> {
 public:
  void initState() override {
    clock_ = ui::AnimationController::create(
        vsync(), {0.0, chat::burnRun, std::nullopt, 0, 1, ui::AnimationBehavior::preserve, "burn"});
    tick_ = rt::listen(clock_->changes(), [this] { setState(); });
  }
  void didChangeDependencies() override {
    if (element().props.burning) start();
    ui::State<BurnFade>::didChangeDependencies();
  }
  void didUpdateElement(const BurnFade&) override {
    if (element().props.burning) {
      start();
    } else if (started_) {
      // Taken back: the child shows whole again.
      started_ = false;
      clock_->setValue(0);
    }
  }
  void dispose() override {
    tick_.reset();
    clock_->dispose();
  }
  ui::El build(ui::BuildContext&) override {
    using namespace ui;
    // One shape whether or not it burns, so the child keeps its state when the burn starts.
    const El& child = element().props.child;
    const double v = started_ ? clock_->value() : 0.0;
    const bool burn = started_ && !still_;
    const double t = burn ? curves::easeIn->transform(v) : 0.0;
    const BurnFade::MaskStops m = BurnFade::maskAt(t);
    const Color on = kEmberWhite;
    std::vector<El> layers{make<ShaderMask>({.gradient = Gradient::linear(Alignment::topCenter, Alignment::bottomCenter,
                                                                          {on, on, on.withOpacity(0), on.withOpacity(0)},
                                                                          {0, m.whole, m.gone, 1}),
                                             .enabled = burn,
                                             .child = child})};
    if (burn) {
      auto painter = std::make_shared<EmberPainter>(t);
      painter->overflow = chat::emberGlowBlur * 3 + chat::emberGlowGrow * 3;
      layers.push_back(Positioned::fill(make<IgnorePointer>({.child = make<CustomPaint>({.painter = painter})})));
    }
    return opacity(started_ && still_ ? 1 - v : 1.0, make<Stack>({.children = std::move(layers)}));
  }

 private:
  void start() {
    if (started_) return;
    started_ = true;
    still_ = ui::motionStill(context());
    clock_->duration = still_ ? chat::burnStill : chat::burnRun;
    clock_->forward(0.0);
  }
  ui::Controller clock_;
  rt::ListenerHandle tick_;
  bool started_ = false;
  bool still_ = false;
};

}  // namespace

std::unique_ptr<ui::StateBase> BurnFade::createState() const { return std::make_unique<BurnFadeState>(); }

// ---- Flame and countdown ---------------------------------------------------------------------------------------

ui::El burnFlameIcon(double size, ui::Color color) {
  static const StrokePaths flame = strokePaths(
      {"M12 3c.5 3.2 4.5 5.2 4.5 9.6A4.5 4.5 0 0 1 12 17a4.5 4.5 0 0 1-4.5-4.4c0-1.9 1-3.3 1.9-4.3.2 1.6 1 2.5 1.9 "
       "2.9C11.6 8.6 11.2 5.6 12 3z",
       "M8.5 20.5h7"});
  return ui::make<StrokeIcon>({.paths = flame, .size = size, .colour = color});
}

ui::El BurnFlame::build(ui::BuildContext& ctx) const {
  using namespace ui;
  const bool still = motionStill(ctx);
  El icon = props.icon;
  if (!still) {
    icon = make<AnimatedScale>({.scale = props.waits ? chat::flameWaitScale : 1.0,
                                .duration = chat::flameRun,
                                .curve = houseCurve(),
                                .child = icon});
  }
  return make<AnimatedOpacity>({.opacity = props.waits ? chat::flameWaitAlpha : 1.0,
                                .duration = chat::flameRun,
                                .curve = curves::easeOut,
                                .child = icon});
}

ui::El BurnLine::build(ui::BuildContext&) const {
  using namespace ui;
  return Row({.mainAxisSize = MainAxisSize::min,
              .children = {make<BurnFlame>({.waits = props.waits, .icon = burnFlameIcon(chat::burnLineIcon, props.color)}),
                           sizedBox(chat::burnLineGap, std::nullopt),
                           make<Text>({.text = props.label,
                                       .style = WremType::mono(chat::burnLineText, {.color = props.color,
                                                                                    .letter = chat::burnLineTrack,
                                                                                    .weight = FontWeight::semiBold}),
                                       .softWrap = false,
                                       .maxLines = 1})}});
}

// ---- LeaveFold -------------------------------------------------------------------------------------------------

ui::Duration LeaveFold::runOf(ui::Duration delay, bool still) { return still ? chat::leaveStill : delay + chat::leaveFold; }

double LeaveFold::foldAt(double v, ui::Duration delay, bool still) {
  const double x = still ? 0.0 : delay.count() / runOf(delay, still).count();
  if (x >= 1) return 0;
  return std::clamp((v - x) / (1 - x), 0.0, 1.0);
}

double LeaveFold::heightAt(double p, bool still) { return still ? 1.0 : 1 - ui::curves::easeInOutCubic->transform(p); }

namespace {

class LeaveFoldState final : public ui::State<LeaveFold> {
 public:
  void initState() override {
    clock_ = ui::AnimationController::create(
        vsync(), {0.0, chat::leaveFold, std::nullopt, 0, 1, ui::AnimationBehavior::preserve, "leave fold"});
    tick_ = rt::listen(clock_->changes(), [this] { setState(); });
  }
  void didChangeDependencies() override {
    follow();
    ui::State<LeaveFold>::didChangeDependencies();
  }
  void didUpdateElement(const LeaveFold&) override { follow(); }
  void dispose() override {
    tick_.reset();
    clock_->dispose();
  }
  ui::El build(ui::BuildContext& ctx) override {
    using namespace ui;
    const bool still = motionStill(ctx);
    const double p = LeaveFold::foldAt(clock_->value(), element().props.delay, still);
    return opacity(1 - p, make<FoldBox>({.heightFactor = LeaveFold::heightAt(p, still),
                                         .clip = p > 0 && !still,
                                         .child = element().props.child}));
  }

 private:
  void follow() {
    const bool leaving = element().props.leaving;
    if (leaving == going_) return;
    going_ = leaving;
    if (leaving) {
      clock_->duration = LeaveFold::runOf(element().props.delay, ui::motionStill(context()));
      clock_->forward(0.0);
    } else {
      clock_->setValue(0);
    }
  }
  ui::Controller clock_;
  rt::ListenerHandle tick_;
  bool going_ = false;
};

}  // namespace

std::unique_ptr<ui::StateBase> LeaveFold::createState() const { return std::make_unique<LeaveFoldState>(); }

}  // namespace velmo::controls

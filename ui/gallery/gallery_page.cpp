#include "ui/gallery/gallery_page.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>
#include <string>

#include "runtime/clock.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/overlays.h"
#include "ui/scroll.h"
#include "ui/text_input.h"
#include "ui/text_view.h"

namespace velmo::ui::gallery {

namespace {

// The gallery's own small palette.
constexpr Color kInk = 0xFF0D0B09;
constexpr Color kSurface = 0xFF201C17;
constexpr Color kSurface3 = 0xFF2A251F;
constexpr Color kLine = 0xFF3D3629;
constexpr Color kText = 0xFFF5F1EA;
constexpr Color kText2 = 0xFFC8C0B5;
constexpr Color kAmber = 0xFFF59E0B;
constexpr Color kGreen = 0xFF34D399;
constexpr Color kViolet = 0xFFA78BFA;
constexpr Color kRose = 0xFFF472B6;
constexpr Color kSky = 0xFF4BB8C9;

TextStyle face(const std::string& family, double size, Color c = kText, int weight = 400) {
  TextStyle s;
  s.fontFamily = family;
  s.fontFamilyFallback = std::vector<std::string>{"Noto Sans", "Noto Sans Arabic", "Noto Sans Devanagari",
                                                  "Noto Sans CJK SC"};
  s.fontSize = size;
  s.color = c;
  s.fontWeight = weight;
  return s;
}
TextStyle sans(double size, Color c = kText, int weight = 400) { return face("Instrument Sans", size, c, weight); }
TextStyle mono(double size, Color c = kText) {
  TextStyle s = face("JetBrains Mono", size, c, 500);
  s.letterSpacing = 1.2;
  return s;
}
TextStyle serif(double size, bool italic = false) {
  TextStyle s = face("Fraunces", size, kText, 400);
  s.letterSpacing = -0.015 * size;
  s.height = 1.05;
  if (italic) s.fontStyle = FontStyle::italic;
  return s;
}

El line(const std::string& t, TextStyle st, std::optional<TextDirection> dir = std::nullopt) {
  Text::Props p;
  p.text = t;
  p.style = std::move(st);
  p.direction = dir;
  return padding(EdgeInsets{.top = 3, .bottom = 3}, make<Text>(std::move(p)));
}

BoxDecoration card() {
  BoxDecoration d;
  d.color = kSurface;
  d.borderRadius = BorderRadius::circular(16);
  d.border = Border::all(kLine, 0.5);
  d.boxShadow = {BoxShadow{Color(0x59000000), {0, 6}, 18, 0}};
  return d;
}

El panel(const std::string& title, El content) {
  return make<Container>({.padding = EdgeInsets::all(18), .decoration = card(),
                          .child = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                                           .children = {semanticsLabel(title, text(title, mono(11, kAmber))), vgap(12),
                                                        Expanded(std::move(content))}})});
}

// ---- Painters ---------------------------------------------------------------------------------------

// A zig-zag line through three peaks, drawn twice: a blurred glow and a crisp line.
class ZigZag final : public CustomPainter {
 public:
  explicit ZigZag(Color c) : c_(c) { overflow = 12; }
  void paint(Canvas& canvas, Size size) override {
    Path p;
    const double w = size.width, h = size.height;
    p.moveTo(4, h * 0.7);
    p.cubicTo(w * 0.2, h * 0.7, w * 0.2, h * 0.3, w * 0.37, h * 0.3);
    p.cubicTo(w * 0.55, h * 0.3, w * 0.55, h * 0.7, w * 0.63, h * 0.7);
    p.cubicTo(w * 0.8, h * 0.7, w * 0.8, h * 0.2, w - 4, h * 0.2);
    Paint glow = Paint::stroke(c_.withOpacity(0.45), 3.5, StrokeCap::round);
    glow.blurSigma = 3;
    canvas.drawPath(p, glow);
    canvas.drawPath(p, Paint::stroke(c_, 1.2, StrokeCap::round));
    for (double x : {4.0, w * 0.37, w * 0.63, w - 4}) {
      const double y = x < 5 ? h * 0.7 : x < w * 0.5 ? h * 0.3 : x < w * 0.9 ? h * 0.7 : h * 0.2;
      Paint dot = Paint::fill(c_.withOpacity(0.5));
      dot.blurSigma = 4;
      canvas.drawCircle({x, y}, 5, dot);
      canvas.drawCircle({x, y}, 2, Paint::fill(c_));
    }
  }
  bool shouldRepaint(const CustomPainter& o) const override { return static_cast<const ZigZag&>(o).c_ != c_; }

 private:
  Color c_;
};

// A shape drawn stroke by stroke up to a share of its length (a waiting sign).
class Drawing final : public CustomPainter {
 public:
  explicit Drawing(Anim progress) : progress_(std::move(progress)) { repaint = &progress_->changes(); }
  void paint(Canvas& canvas, Size size) override {
    static const Path shape = parseSvgPath(
        "M60 50C40 52 26 70 26 96C26 120 42 134 60 134C78 134 94 120 94 96C94 70 80 52 60 50Z"
        "M57 50C51 38 48 28 50 16M59 49C58 34 59 24 63 13M61 50C67 37 75 28 83 21"
        "M52 58C38 70 34 94 42 122M68 58C82 70 86 94 78 122M60 60C59 86 59 108 60 128");
    static const PathMetrics metrics(shape);
    canvas.save();
    const double s = std::min(size.width / 120, size.height / 162);
    canvas.translate((size.width - 120 * s) / 2, (size.height - 162 * s) / 2);
    canvas.scale(s);
    canvas.drawPath(shape, Paint::stroke(kAmber.withOpacity(0.18), 1.5, StrokeCap::round, StrokeJoin::round));
    const double steps = std::floor(progress_->value() * 64) / 64;
    canvas.drawPath(metrics.extractLeading(steps * metrics.totalLength()),
                    Paint::stroke(0xFFFFD27A, 2.2, StrokeCap::round, StrokeJoin::round));
    canvas.restore();
  }
  bool shouldRepaint(const CustomPainter&) const override { return true; }

 private:
  Anim progress_;
};

// A soft band sweeping along a track (unknown progress).
class Sweep final : public CustomPainter {
 public:
  explicit Sweep(Anim t) : t_(std::move(t)) { repaint = &t_->changes(); }
  void paint(Canvas& canvas, Size size) override {
    const RRect track = RRect::fromRect(Rect::fromOriginSize({}, size), BorderRadius::circular(size.height / 2));
    canvas.drawRRect(track, Paint::fill(kSurface3));
    canvas.save();
    canvas.clipRRect(track);
    const double band = 0.32 * size.width;
    const double s = curves::easeInOutSine->transform(t_->value());
    const double x = -band + (size.width + band) * s;
    Paint p;
    p.shader = Gradient::linear(Alignment::centerLeft, Alignment::centerRight, {kSky.withAlpha(0), kSky, kSky.withAlpha(0)});
    canvas.drawRect(Rect::fromLTWH(x, 0, band, size.height), p);
    canvas.restore();
  }
  bool shouldRepaint(const CustomPainter&) const override { return true; }

 private:
  Anim t_;
};

// ---- The page ---------------------------------------------------------------------------------------------

// A pressable pill with its label for screen readers.
El pill(const std::string& label, std::function<void()> onTap, Color c = kSurface3) {
  BoxDecoration d;
  d.color = c;
  d.borderRadius = BorderRadius::circular(13);
  d.border = Border::all(kLine, 0.5);
  GestureDetector::Props g;
  g.onTap = onTap;
  g.child = make<Container>({.padding = EdgeInsets::symmetric(18, 10), .decoration = d,
                             .child = text(label, sans(13, kText, 600))});
  return make<Semantics>({.label = label, .button = true, .onTap = std::move(onTap),
                          .child = make<MouseRegion>({.cursor = MouseCursor::click(),
                                                      .child = make<GestureDetector>(std::move(g))})});
}

class Page final : public StatefulElement {
 public:
  explicit Page(std::vector<GalleryLink> l) : links(std::move(l)) {}
  std::vector<GalleryLink> links;
  std::unique_ptr<StateBase> createState() const override;
};

class PageState final : public State<Page> {
 public:
  void initState() override {
    spring_ = AnimationController::unbounded(vsync(), 0);
    drawing_ = AnimationController::create(vsync(), {.duration = Duration(3200)});
    sweep_ = AnimationController::create(vsync(), {.duration = Duration(1300)});
    drawing_->repeat();
    sweep_->repeat();
    tick_ = rt::Timer::periodic(1500, [this] { step(); });
  }
  void dispose() override {
    tick_.cancel();
    spring_->dispose();
    drawing_->dispose();
    sweep_->dispose();
  }

  El build(BuildContext&) override {
    El header = Row({.crossAxisAlignment = CrossAxisAlignment::center,
                     .children = {Expanded(Column({.crossAxisAlignment = CrossAxisAlignment::start,
                                                   .children = {text("Velmo toolkit", serif(34, true)), vgap(6),
                                                                text("ELEMENTS · LAYOUT · PAINT · TEXT · MOTION · INPUT",
                                                                     mono(10.5, kText2))}})),
                                  pill(kOpenPageLabel, [this] { rt::detach(Navigator::of(context()).push(pageRoute(
                                                                    [](BuildContext&) { return navigationPage(); })),
                                                                "gallery page"); }),
                                  hgap(12), links(), button()}});
    El body = Row({.crossAxisAlignment = CrossAxisAlignment::stretch,
                   .spacing = 20,
                   .children = {Expanded(panel("TEXT", texts()), 5), Expanded(panel("SHADOWS AND EFFECTS", effects()), 4),
                                Expanded(panel("MOTION", motion()), 4)}});
    return semanticsLabel(kPageLabel, coloredBox(kInk, padding(EdgeInsets::all(28),
                                                               Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                                                                       .children = {header, vgap(22), Expanded(body)}}))));
  }

 private:
  // A pill for the first page of the layers above the toolkit (the design
  // system's, which lists its further pages itself); every page opens by
  // name at start too.
  El links() {
    std::vector<El> pills;
    for (const GalleryLink& l : element().links) {
      if (!pills.empty()) break;
      pills.push_back(pill(l.label, [this, open = l.page] {
        rt::detach(Navigator::of(context()).push(pageRoute([open](BuildContext&) { return open(); })), "gallery link");
      }));
      pills.push_back(hgap(12));
    }
    return Row({.mainAxisSize = MainAxisSize::min, .children = std::move(pills)});
  }

  void step() {
    if (!mounted()) return;
    setState([&] { ++count_; });
    const double target = (count_ % 2) ? 1.0 : 0.0;
    spring_->animateWith(std::make_shared<SpringSimulation>(SpringDescription{1, 520, 34}, spring_->value(), target,
                                                            spring_->velocity(), Tolerance{0.005, 0.001, 0.05}));
  }

  El button() {
    BoxDecoration d;
    d.color = hovered_ ? Color(0xFFFFB02E) : kAmber;
    d.borderRadius = BorderRadius::circular(13);
    El label = Column({.mainAxisSize = MainAxisSize::min,
                       .children = {text("Press me", sans(14, 0xFF1A0F04, 600)),
                                    text(presses_ == 0 ? "not yet pressed" : "Pressed " + std::to_string(presses_),
                                         sans(11, 0xFF1A0F04))}});
    El boxed = make<AnimatedContainer>(
        {.padding = EdgeInsets::symmetric(22, 10), .decoration = d, .duration = Duration(160), .child = label});
    El scaled = make<AnimatedScale>({.scale = pressed_ ? 0.96 : 1.0, .duration = Duration(120),
                                     .curve = curves::easeOut, .child = boxed});
    GestureDetector::Props g;
    g.onTap = [this] { setState([&] { ++presses_; }); };
    g.onTapDown = [this](const TapDetails&) { setState([&] { pressed_ = true; }); };
    g.onTapUp = [this](const TapDetails&) { setState([&] { pressed_ = false; }); };
    g.onTapCancel = [this] { setState([&] { pressed_ = false; }); };
    g.child = scaled;
    El region = make<MouseRegion>({[this](const PointerEvent&) { setState([&] { hovered_ = true; }); },
                                   [this](const PointerEvent&) { setState([&] { hovered_ = false; }); }, nullptr,
                                   MouseCursor::click(), true, make<GestureDetector>(std::move(g))});
    Semantics::Props s;
    s.label = kButtonLabel;
    s.button = true;
    s.child = make<Tooltip>({.message = "Presses are counted", .child = region});
    return make<Semantics>(std::move(s));
  }

  El texts() {
    TextSpan rich{"Rich text: ", {},
                  {TextSpan{"emphasis", TextStyle{.fontWeight = 700, .fontStyle = FontStyle::italic}},
                   TextSpan{", a "},
                   TextSpan{"highlight", TextStyle{.color = Color(0xFF1A0F04), .backgroundColor = kAmber}},
                   TextSpan{" and "},
                   TextSpan{"a link (" + std::to_string(links_) + ")",
                            TextStyle{.color = kSky, .decoration = TextDecoration::underlined()},
                            {},
                            [this] { setState([&] { ++links_; }); }}}};
    Text::Props richText;
    richText.span = rich;
    richText.style = sans(15);
    Text::Props clipped;
    clipped.text = "A line that is far too long for its box ends with an ellipsis instead of running on and on";
    clipped.style = sans(14, kText2);
    clipped.maxLines = 1;
    clipped.overflow = TextOverflow::ellipsis;
    return Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                   .children = {
                       line("The quick brown fox jumps over the lazy dog", sans(17)),
                       line("Fraunces, a soft serif for titles", serif(22, true)),
                       line("مرحبا بالعالم — نص يقرأ من اليمين", face("Noto Sans Arabic", 17), TextDirection::rtl),
                       line("नमस्ते दुनिया, यह देवनागरी लिपि है", face("Noto Sans Devanagari", 17)),
                       line("你好，世界。这是简体中文。", face("Noto Sans CJK SC", 17)),
                       line("Привет, мир · Xin chào thế giới", sans(16)),
                       line("\xF0\x9F\x98\x80 \xF0\x9F\x8E\x89 \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D"
                            "\xF0\x9F\x91\xA7 \xF0\x9F\x87\xA9\xF0\x9F\x87\xAA \xE2\x9D\xA4\xEF\xB8\x8F",
                            sans(22)),
                       line("JetBrains Mono 0123456789", mono(13, kGreen)),
                       padding(EdgeInsets{.top = 6}, make<Text>(std::move(richText))),
                       padding(EdgeInsets{.top = 6}, make<Text>(std::move(clipped))),
                   }});
  }

  El tile(El content) { return sizedBox(84, 84, center(std::move(content))); }

  El effects() {
    BoxDecoration shadowCard;
    shadowCard.color = kSurface3;
    shadowCard.borderRadius = BorderRadius::circular(12);
    shadowCard.boxShadow = {BoxShadow{kInk.withOpacity(0.9), {0, 6}, 18, 0}};
    BoxDecoration dot;
    dot.shape = BoxShape::circle;
    dot.color = kAmber;
    dot.boxShadow = {BoxShadow{kAmber.withOpacity(0.8), {}, 10, 2}};
    BoxDecoration grad;
    grad.gradient = Gradient::linear(Alignment::topLeft, Alignment::bottomRight, {kViolet, kSky});
    grad.borderRadius = BorderRadius::circular(14);
    BoxDecoration radial;
    radial.color = kInk;
    radial.gradient = Gradient::radial(Alignment{-0.6, -1}, 1.2, {kRose.withOpacity(0.6), kRose.withAlpha(0)});
    radial.borderRadius = BorderRadius::circular(14);
    BoxDecoration face;
    face.gradient = Gradient::linear(Alignment::topCenter, Alignment::bottomCenter, {0xFFFFB02E, 0xFFD97706});
    BoxDecoration avatar;
    avatar.shape = BoxShape::circle;
    avatar.color = kRose;
    El letter = center(text("A", sans(26, kInk, 700)));
    std::vector<El> lines;
    for (int i = 0; i < 6; ++i) lines.push_back(text("fading line " + std::to_string(i + 1), sans(12, kText2)));
    El fade = make<ShaderMask>({Gradient::linear(Alignment::topCenter, Alignment::bottomCenter,
                                                 {0xFF000000, 0xFF000000, 0x00000000}, {0, 0.55, 1}),
                                BlendMode::dstIn, true, sizedBox(84, 84, Column({.children = lines}))});
    Path chevron = parseSvgPath("M15 5l-7 7 7 7");
    class Stroke final : public CustomPainter {
     public:
      explicit Stroke(Path p) : p_(std::move(p)) {}
      void paint(Canvas& c, Size s) override {
        c.scale(s.width / 24);
        c.drawPath(p_, Paint::stroke(kText, 1.6, StrokeCap::round, StrokeJoin::round));
      }
      bool shouldRepaint(const CustomPainter&) const override { return false; }

     private:
      Path p_;
    };
    El icon = make<CustomPaint>({std::make_shared<Stroke>(chevron), nullptr, {32, 32}, nullptr});
    return make<Wrap>({.spacing = 10,
                       .runSpacing = 10,
                       .children = {
                           tile(make<DecoratedBox>({shadowCard, false, sizedBox(60, 60)})),
                           tile(make<DecoratedBox>({dot, false, sizedBox(16, 16)})),
                           tile(make<DecoratedBox>({grad, false, sizedBox(64, 64)})),
                           tile(make<DecoratedBox>({radial, false, sizedBox(64, 64)})),
                           tile(clipSuperellipse(19, make<DecoratedBox>({face, false, sizedBox(64, 64, letter)}))),
                           tile(make<ColorFiltered>(
                               {ColorFilter::greyscale(), make<DecoratedBox>({avatar, false, sizedBox(56, 56, letter)})})),
                           tile(fade),
                           tile(Row({.mainAxisAlignment = MainAxisAlignment::center,
                                     .children = {icon, Transform::flipHorizontally(icon)}})),
                           sizedBox(178, 84, make<CustomPaint>({std::make_shared<ZigZag>(kGreen), nullptr, {}, nullptr})),
                       }});
  }

  El motion() {
    // A counter that rises in and fades out every 1.5 s.
    El number = text(Key("n" + std::to_string(count_)), std::to_string(count_ % 100), serif(40));
    El swapper = make<AnimatedSwitcher>(
        {.child = number,
         .duration = Duration(220),
         .switchInCurve = curves::easeOutCubic,
         .switchOutCurve = curves::easeInCubic,
         .transitionBuilder = [](El child, Anim a) {
           auto rise = drive<Offset>(a, [](double v) { return Offset{0, 0.35 * (1 - v)}; });
           return make<FadeTransition>({a, make<SlideTransition>({rise, true, child})});
         }});
    // A ball that springs from one end to the other.
    El ball = make<AnimationWatch<double>>({spring_, [](BuildContext&, const double& v) {
                                              BoxDecoration d;
                                              d.shape = BoxShape::circle;
                                              d.color = kViolet;
                                              d.boxShadow = {BoxShadow{kViolet.withOpacity(0.6), {}, 12, 1}};
                                              return align(Alignment{-1 + 2 * v, 0},
                                                           make<DecoratedBox>({d, false, sizedBox(22, 22)}));
                                            }});
    BoxDecoration rail;
    rail.color = kSurface3;
    rail.borderRadius = BorderRadius::circular(15);
    return Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                   .children = {
                       Row({.children = {sizedBox(90, 60, clipRect(center(swapper))),
                                         Expanded(text("a switcher keeps the outgoing number while the new one rises in",
                                                       sans(12, kText2)))}}),
                       vgap(14),
                       make<Container>({.padding = EdgeInsets::all(4), .decoration = rail, .height = 30, .child = ball}),
                       vgap(6),
                       text("the house spring, started again every 1.5 s", sans(12, kText2)),
                       vgap(14),
                       sizedBox(std::nullopt, 120,
                                make<CustomPaint>({std::make_shared<Drawing>(drawing_), nullptr, {}, nullptr})),
                       vgap(14),
                       sizedBox(std::nullopt, 6, make<CustomPaint>({std::make_shared<Sweep>(sweep_), nullptr, {}, nullptr})),
                   }});
  }

  Controller spring_, drawing_, sweep_;
  rt::Timer tick_;
  int count_ = 0, presses_ = 0, links_ = 0;
  bool pressed_ = false, hovered_ = false;
};

std::unique_ptr<StateBase> Page::createState() const { return std::make_unique<PageState>(); }

// ---- The navigation page ------------------------------------------------------------------------------

class NavPage final : public StatefulElement {
 public:
  std::unique_ptr<StateBase> createState() const override;
};

class NavPageState final : public State<NavPage> {
 public:
  void initState() override {
    ids_.reserve(kListRows + 16);
    for (int i = kListRows; i >= 1; --i) ids_.push_back(i);  // ids_[0] is the newest, shown at the bottom
  }

  El build(BuildContext&) override {
    El header = Row({.crossAxisAlignment = CrossAxisAlignment::center,
                     .spacing = 12,
                     .children = {pill(kBackLabel, [this] { Navigator::of(context()).maybePop(); }),
                                  Expanded(make<Semantics>({.label = kNavPageLabel, .header = true,
                                                            .child = text(kNavPageLabel, serif(26, true))})),
                                  pill(kAddLabel, [this] { add("A new message"); }),
                                  pill(kToastLabel, [this] { toast("Hello from the toast"); }),
                                  pill(kSheetLabel, [this] { sheet(); }, kAmber.withOpacity(0.35))}});
    ListView::Props lp;
    lp.itemCount = int(ids_.size());
    lp.reverse = true;
    lp.controller = &list_;
    lp.estimatedItemExtent = 60;
    lp.padding = EdgeInsets::all(8);
    lp.itemBuilder = [this](BuildContext&, int i) { return row(ids_[std::size_t(i)]); };
    lp.findChildIndex = [this](const Key& k) -> std::optional<int> {
      // Rows are keyed by their id ("#id"), and ids count up from the oldest row: the newest is at 0.
      const std::string d = k.describe();
      if (d.size() < 2 || d[0] != '#') return std::nullopt;
      const int id = std::atoi(d.c_str() + 1);
      if (id < 1 || id > int(ids_.size())) return std::nullopt;
      return int(ids_.size()) - id;
    };
    El list = make<Container>({.decoration = card(),
                               .child = make<Semantics>({.label = "Messages", .container = true,
                                                         .child = clipRect(make<ListView>(std::move(lp)))})});
    EditableText::Props f;
    f.controller = &field_;
    f.hint = "Write a message (Enter sends, Shift+Enter breaks the line)";
    f.semanticsLabel = kFieldLabel;
    f.style = sans(15);
    f.hintStyle = sans(15, kText2);
    f.minLines = 1;
    f.maxLines = 5;
    f.submitOnEnter = true;
    f.onSubmitted = [this](const std::string& t) {
      if (t.empty()) return;
      add(t);
      field_.clear();
    };
    El field = make<Container>({.padding = EdgeInsets::all(12), .decoration = card(),
                                .child = make<EditableText>(std::move(f))});
    return semanticsLabel(kNavPageLabel + std::string(" page"),
                          coloredBox(kInk, padding(EdgeInsets::all(28),
                                                   Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                                                           .children = {header, vgap(18), Expanded(list), vgap(12),
                                                                        field}}))));
  }

 private:
  El row(int id) {
    BoxDecoration d;
    d.color = id % 3 == 0 ? kSurface3 : kSurface;
    d.borderRadius = BorderRadius::circular(12);
    Text::Props t;
    t.text = id > kListRows ? added_[std::size_t(id - kListRows - 1)] : messageText(id);
    t.style = sans(14);
    El bubble = make<Container>({.padding = EdgeInsets::symmetric(12, 8), .decoration = d,
                                 .child = make<Text>(std::move(t))});
    return keyed(Key::of(id), padding(EdgeInsets::symmetric(0, 3), align(id % 2 ? Alignment::centerLeft
                                                                                  : Alignment::centerRight,
                                                                         limitedWidth(bubble))));
  }
  static El limitedWidth(El child) {
    return make<ConstrainedBox>({.constraints = BoxConstraints{0, 560, 0, kInfinity}, .child = std::move(child)});
  }
  void add(const std::string& t) {
    added_.push_back(t);
    const int id = kListRows + int(added_.size());
    setState([&] { ids_.insert(ids_.begin(), id); });
  }
  void toast(const std::string& t) {
    NavigatorState& nav = Navigator::of(context(), true);
    if (OverlayState* ov = nav.overlay()) {
      BoxDecoration d;
      d.color = kSurface3;
      d.borderRadius = BorderRadius::circular(14);
      d.boxShadow = {BoxShadow{Color(0x80000000), {0, 6}, 18, 0}};
      showToast(*ov, {.content = make<Container>({.padding = EdgeInsets::symmetric(18, 12), .decoration = d,
                                                  .child = text(t, sans(14))}),
                      .announcement = t});
    }
  }
  void sheet() {
    SheetOptions o;
    o.barrierLabel = "Close the sheet";
    o.builder = [](BuildContext& ctx) {
      ListView::Props lp;
      lp.itemCount = 40;
      lp.controller = primaryScrollController(ctx);
      lp.itemBuilder = [](BuildContext&, int i) {
        return padding(EdgeInsets::symmetric(16, 10), text("Sheet row " + std::to_string(i + 1), sans(14)));
      };
      BoxDecoration d;
      d.color = kSurface;
      d.borderRadius = BorderRadius::vertical(Radius::circular(16), Radius::circular(0));
      return make<Container>(
          {.decoration = d,
           .child = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                            .children = {padding(EdgeInsets::all(16),
                                                 Row({.children = {Expanded(make<Semantics>(
                                                                       {.label = "A sheet", .header = true,
                                                                        .child = text("A sheet", serif(22))})),
                                                                   pill("Close", [&ctx] { Navigator::of(ctx).pop(); })}})),
                                         sizedBox(std::nullopt, 360, make<ListView>(std::move(lp)))}})});
    };
    rt::detach(showModalBottomSheet(context(), std::move(o)), "gallery sheet");
  }

  std::vector<int> ids_;
  std::vector<std::string> added_;
  ScrollController list_;
  TextEditingController field_;
};

std::unique_ptr<StateBase> NavPage::createState() const { return std::make_unique<NavPageState>(); }

}  // namespace

El galleryPage(std::vector<GalleryLink> links, const std::string& first) {
  std::vector<RoutePtr> routes;
  for (const GalleryLink& l : links) {
    if (!first.empty() && l.name == first) {
      routes.push_back(pageRoute([open = l.page](BuildContext&) { return open(); }, {l.name}));
    }
  }
  routes.insert(routes.begin(),
                pageRoute([links = std::move(links)](BuildContext&) { return std::make_shared<const Page>(links); },
                          {"gallery"}));
  return make<Navigator>({.initialRoutes = std::move(routes)});
}

El navigationPage() { return create<NavPage>(); }

// The text of a generated message: lengths vary so that rows have mixed heights.
std::string messageText(int id) {
  static const char* words[] = {"a", "sheet", "of", "paper", "folded", "twice", "keeps", "its", "secret", "well"};
  std::string t = "Message " + std::to_string(id) + ":";
  const int n = 2 + (id * 7919) % 37;
  for (int i = 0; i < n; ++i) t += std::string(" ") + words[(id + i * 3) % 10];
  return t;
}


}  // namespace velmo::ui::gallery

#include "screens/scan_screen.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "controls/press_scale.h"
#include "controls/sheet.h"
#include "controls/stroke_icon.h"
#include "controls/swaps.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/l10n.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/paint.h"
#include "ui/text_view.h"

namespace velmo::screens {

bool scanAccepts(ScanMode mode, const std::string& text, const std::function<bool(const std::string&)>& bridges) {
  if (text.empty()) return false;
  switch (mode) {
    case ScanMode::bridges: return bridges && bridges(text);
    case ScanMode::deviceLink: return text.rfind("velmo-link:", 0) == 0;
    case ScanMode::contact: return text.rfind("velmo://", 0) == 0;
  }
  return false;
}

double scanFrameSide(double width) {
  return std::clamp(width * ScanMetrics::frameShare, ScanMetrics::frameMin, ScanMetrics::frameMax);
}

namespace {

using namespace ui;
using controls::WremColors;
using controls::WremType;
using ScanM = ScanMetrics;

constexpr Color kChrome = controls::artColor("scanChrome");

const controls::StrokePaths& scanChevron() {
  static const auto p = controls::strokePaths({"M15 6l-6 6 6 6"});
  return p;
}
const controls::StrokePaths& scanTorch() {
  static const auto p = controls::strokePaths({"M8 2h8l-1 6H9z", "M9 8l1 14h4l1-14"});
  return p;
}
const controls::StrokePaths& scanNoCamera() {
  static const auto p = controls::strokePaths(
      {"M3 3l18 18", "M9.5 5H15l2 2h2a2 2 0 0 1 2 2v8", "M19 19H5a2 2 0 0 1-2-2V9a2 2 0 0 1 2-2h2",
       "M9.9 10a3 3 0 0 0 4.1 4.1"});
  return p;
}

// The whole page darkened but for a rounded square hole of the frame's side.
class ScanMaskPainter final : public CustomPainter {
 public:
  explicit ScanMaskPainter(double side) : side_(side) {}
  void paint(Canvas& canvas, Size size) override {
    Path p;
    p.addRect(Rect::fromLTWH(0, 0, size.width, size.height));
    const Rect hole = Rect::fromLTWH((size.width - side_) / 2, (size.height - side_) / 2, side_, side_);
    p.addRRect(RRect::fromRect(hole, BorderRadius::circular(ScanM::hole)));
    p.fillType = FillType::evenOdd;
    canvas.drawPath(p, Paint::fill(WremColors::black().withOpacity(ScanM::mask)));
  }
  bool shouldRepaint(const CustomPainter& old) const override {
    return static_cast<const ScanMaskPainter&>(old).side_ != side_;
  }

 private:
  double side_;
};

// The four L-shaped corners of the frame.
class ScanCornersPainter final : public CustomPainter {
 public:
  explicit ScanCornersPainter(Color colour) : colour_(colour) {}
  void paint(Canvas& canvas, Size size) override {
    const Paint p = Paint::stroke(colour_, ScanM::stroke, StrokeCap::round, StrokeJoin::round);
    const double w = size.width, h = size.height, a = ScanM::arm, o = ScanM::stroke / 2;
    for (int corner = 0; corner < 4; ++corner) {
      const bool right = corner & 1, bottom = corner & 2;
      const double x = right ? w - o : o, y = bottom ? h - o : o;
      const double dx = right ? -a : a, dy = bottom ? -a : a;
      Path path;
      path.moveTo(x + dx, y);
      path.lineTo(x, y);
      path.lineTo(x, y + dy);
      canvas.drawPath(path, p);
    }
  }
  bool shouldRepaint(const CustomPainter& old) const override {
    return !(static_cast<const ScanCornersPainter&>(old).colour_ == colour_);
  }

 private:
  Color colour_;
};

class ScanScreenState final : public State<ScanScreen> {
 public:
  void initState() override { rt::detach(checkCameras(), "scan cameras"); }
  void dispose() override { *alive_ = false; }

  El build(BuildContext&) override {
    const auto& l = loc::l10n();
    const ScanMode mode = element().props.mode;
    const std::string title = mode == ScanMode::bridges      ? l.bridgesScanABridgeCode()
                              : mode == ScanMode::deviceLink ? l.scanLinkTitle()
                                                             : l.scanScanAVelmoQr();
    const bool failed = failText_.has_value();
    std::weak_ptr<bool> alive = alive_;
    El back = make<controls::PressScale>(
        {.child = make<controls::StrokeIcon>({.paths = scanChevron(), .size = ScanM::chevron, .colour = kChrome, .stroke = ScanM::chevronStroke, .mirror = true}),
         .onTap = [this, alive] {
           if (auto a = alive.lock(); !a || !*a || !mounted()) return;
           if (NavigatorState* nav = Navigator::maybeOf(context())) nav->maybePop();
         },
         .label = l.commonBack()});
    // There is never a camera controller here, so the torch does nothing.
    El torch = make<controls::PressScale>(
        {.child = make<controls::StrokeIcon>({.paths = scanTorch(), .size = ScanM::torch, .colour = kChrome}),
         .onTap = [] {},
         .label = l.scanFlash()});
    TextStyle titleStyle = WremType::pageTitle();
    titleStyle.color = kChrome;
    El bar = padding(EdgeInsets::symmetric(ScanM::gap, ScanM::gap),
                     Row({.crossAxisAlignment = CrossAxisAlignment::center,
                          .spacing = ScanM::gap,
                          .children = {back, Expanded(make<Semantics>({.label = title, .header = true, .excludeSemantics = true,
                                                                       .child = make<Text>({.text = title, .style = titleStyle})})),
                                       torch}}));
    El card = failed ? keyed(Key("failed"), failureCard()) : keyed(Key("scanning"), pointingCard());
    return make<controls::ShutOnLock>(
        {.child = make<Container>(
             {.color = WremColors::surface(),
              .child = make<LayoutBuilder>({.builder = [bar, card, failed](BuildContext&, const BoxConstraints& box) -> El {
                const double w = box.hasBoundedWidth() ? box.maxWidth : ScanM::frameMax;
                const double side = scanFrameSide(w);
                const Color corners = failed ? WremColors::line2() : WremColors::amber();
                return make<Stack>(
                    {.fit = StackFit::expand,
                     .children = {make<CustomPaint>({.painter = std::make_shared<ScanMaskPainter>(side)}),
                                  center(make<CustomPaint>({.painter = std::make_shared<ScanCornersPainter>(corners),
                                                            .size = {side, side}})),
                                  make<Positioned>({.left = 0, .top = 0, .right = 0, .child = bar}),
                                  make<Positioned>({.left = ScanM::side, .right = ScanM::side, .bottom = ScanM::side * 2,
                                                    .child = make<controls::FadeSwap>({.child = card})})}});
              }})})});
  }

 private:
  rt::Task<void> checkCameras() {
    std::weak_ptr<bool> alive = alive_;
    auto port = element().props.port;
    const bool desk = port->desktop();
    const auto& l = loc::l10n();
    std::optional<std::vector<std::string>> cams;
    try {
      auto listing = port->cameras();
      cams = co_await listing;
    } catch (...) {
      cams.reset();
    }
    if (auto a = alive.lock(); !a || !*a) co_return;
    if (!cams) {
      if (desk) fail(l.desktopNoCamera());
      co_return;
    }
    if (cams->empty()) fail(desk ? l.desktopNoCamera() : l.cameraNoCameraOnThis());
  }

  // Without a camera there is nothing to try again: the card has no button.
  void fail(std::string text) {
    if (!mounted()) return;
    setState([&] { failText_ = std::move(text); });
  }

  El pointingCard() {
    const auto& l = loc::l10n();
    const ScanMode mode = element().props.mode;
    const std::string line = mode == ScanMode::bridges      ? l.bridgesPointAtTheBridge()
                             : mode == ScanMode::deviceLink ? l.scanLinkPoint()
                                                            : l.scanPointAtAVelmo();
    return make<Container>(
        {.padding = EdgeInsets::symmetric(ScanM::cardPad, ScanM::gap),
         .decoration = BoxDecoration{.color = WremColors::black().withOpacity(ScanM::pointAlpha),
                                     .border = Border::all(kChrome.withOpacity(ScanM::pointEdge), ScanM::pointBorder),
                                     .borderRadius = BorderRadius::circular(ScanM::pointRadius)},
         .child = make<Text>({.text = line, .style = WremType::sans({.color = kChrome, .size = ScanM::line}),
                              .align = TextAlign::center})});
  }

  // The failure card; on the desktop (no camera) it has no button.
  El failureCard() {
    std::vector<El> kids{center(make<controls::StrokeIcon>({.paths = scanNoCamera(), .size = ScanM::icon, .colour = WremColors::amber()})),
                         make<Text>({.text = *failText_,
                                     .style = WremType::sans({.color = kChrome, .size = ScanM::failText}),
                                     .align = TextAlign::center})};
    return make<Container>({.padding = EdgeInsets::all(ScanM::cardPad),
                            .decoration = BoxDecoration{.color = WremColors::black().withOpacity(ScanM::cardAlpha),
                                                        .borderRadius = BorderRadius::circular(ScanM::cardRadius)},
                            .child = Column({.mainAxisSize = MainAxisSize::min,
                                             .crossAxisAlignment = CrossAxisAlignment::stretch,
                                             .spacing = ScanM::gap,
                                             .children = std::move(kids)})});
  }

  std::optional<std::string> failText_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<StateBase> ScanScreen::createState() const { return std::make_unique<ScanScreenState>(); }

}  // namespace velmo::screens

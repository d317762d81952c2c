#include "desktop/drag_in_zone.h"

#include <memory>

#include "desktop/mode_hooks.h"
#include "l10n/l10n.h"
#include "ui/animated.h"
#include "ui/drops.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::desktop {

using namespace ui;

El toolkitDropTarget(DropTargetProps p) {
  DropTarget::Props t;
  t.child = std::move(p.child);
  t.enabled = p.enabled;
  auto hover = std::make_shared<std::function<void(bool)>>(std::move(p.onHover));
  t.onEnter = [hover](const DropOffer&) {
    if (*hover) (*hover)(true);
    return true;
  };
  t.onLeave = [hover] {
    if (*hover) (*hover)(false);
  };
  t.onDrop = [drop = std::move(p.onDrop)](const DropOffer& offer) {
    if (drop && !offer.paths.empty()) drop(offer.paths);
  };
  return make<DropTarget>(std::move(t));
}

std::function<El(DropTargetProps)>& dropTarget() {
  static std::function<El(DropTargetProps)> fn = toolkitDropTarget;
  return fn;
}

std::function<void(const std::string&)>& dropToast() {
  static std::function<void(const std::string&)> fn = [](const std::string&) {};
  return fn;
}

namespace {

// A download arrow over a tray line.
class DownloadPainter final : public CustomPainter {
 public:
  explicit DownloadPainter(Color c) : color_(c) {}
  void paint(Canvas& canvas, Size size) override {
    const double u = std::min(size.width, size.height) / 24.0;
    auto at = [&](double x, double y) { return Offset{x * u, y * u}; };
    const Paint line = Paint::stroke(color_, 2.0 * u, StrokeCap::round, StrokeJoin::round);
    canvas.drawLine(at(12, 3), at(12, 15), line);
    Path head;
    head.moveTo(7 * u, 10 * u);
    head.lineTo(12 * u, 15 * u);
    head.lineTo(17 * u, 10 * u);
    canvas.drawPath(head, line);
    Path tray;
    tray.moveTo(4 * u, 15 * u);
    tray.lineTo(4 * u, 20 * u);
    tray.lineTo(20 * u, 20 * u);
    tray.lineTo(20 * u, 15 * u);
    canvas.drawPath(tray, line);
  }
  bool shouldRepaint(const CustomPainter& old) const override {
    return static_cast<const DownloadPainter&>(old).color_ != color_;
  }

 private:
  Color color_;
};

El dropShade(const DropShadeLook& look, const std::string& label) {
  BoxDecoration box;
  box.color = look.accent.withOpacity(0.08);
  box.border = Border::all(look.accent, 1.5);
  box.borderRadius = BorderRadius::circular(18);
  TextStyle style;
  style.fontSize = 16;
  style.fontWeight = FontWeight::semiBold;
  style.color = look.accent;
  El words = Column({MainAxisAlignment::center, MainAxisSize::min, CrossAxisAlignment::center, std::nullopt, 0,
                     {make<CustomPaint>({std::make_shared<DownloadPainter>(look.accent), nullptr, Size{36, 36}, nullptr}),
                      vgap(10), make<Text>({.text = label, .style = style, .align = TextAlign::center})}});
  return make<Container>({.color = look.raised.withOpacity(0.88),
                          .child = make<Container>({.decoration = box, .margin = EdgeInsets::all(16),
                                                    .child = center(words)})});
}

class DragInZoneState final : public State<DragInZone> {
 public:
  void initState() override {
    alive_ = std::make_shared<DragInZoneState*>(this);
    zone_ = std::make_unique<DropZoneState>(DropZoneState::Callbacks{
        [this](std::vector<std::string> files) {
          if (auto fn = element().props.onFiles) fn(std::move(files));
        },
        [this]() -> std::string {
          auto fn = element().props.noFiles;
          return fn ? fn() : std::string();
        },
        [](const std::string& text) {
          if (!text.empty() && dropToast()) dropToast()(text);
        }});
    zone_->setEnabled(element().props.enabled);
  }
  void didUpdateElement(const DragInZone&) override { zone_->setEnabled(element().props.enabled); }
  void dispose() override { *alive_ = nullptr; }

  El build(BuildContext& ctx) override {
    const auto& props = element().props;
    if (!deskMode.load()) return props.child;
    zone_->setEnabled(props.enabled);
    const bool open = zone_->open();
    const bool shown = zone_->shadeShown();
    std::optional<std::string> label;
    if (props.label) label = props.label();
    const std::string text = label ? *label : loc::l10n().chatDropHereToAdd();
    const DropShadeLook* given = Inherited<DropShadeLook>::maybeOf(ctx);
    const DropShadeLook look = given ? *given : DropShadeLook{};
    const bool still = motionStill(ctx);

    El shade = make<IgnorePointer>(
        {true, excludeSemantics(make<AnimatedOpacity>({.opacity = shown ? 1.0 : 0.0,
                                                       .duration = Duration(still ? 0 : 150),
                                                       .child = keyed(Key("drop-shade"), dropShade(look, text))}),
                                !shown)});
    El body = make<Stack>({Alignment::topStart, StackFit::passthrough, false, std::nullopt,
                           {props.child, Positioned::fill(shade)}});

    std::weak_ptr<DragInZoneState*> weak = alive_;
    DropTargetProps target;
    target.child = std::move(body);
    target.enabled = open;
    target.onHover = [weak](bool over) {
      auto alive = weak.lock();
      if (!alive || !*alive) return;
      DragInZoneState* self = *alive;
      if (!self->mounted()) return;
      self->setState([self, over] { self->zone_->hover(over); });
    };
    target.onDrop = [weak](std::vector<std::string> paths) {
      auto alive = weak.lock();
      if (!alive || !*alive) return;
      DragInZoneState* self = *alive;
      if (!self->mounted()) return;
      self->setState([] {});
      self->zone_->drop(paths);
    };
    return dropTarget()(std::move(target));
  }

 private:
  std::shared_ptr<DragInZoneState*> alive_;
  std::unique_ptr<DropZoneState> zone_;
};

}  // namespace

std::unique_ptr<StateBase> DragInZone::createState() const { return std::make_unique<DragInZoneState>(); }

}  // namespace velmo::desktop

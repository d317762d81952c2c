#include "controls/say_hi_card.h"

#include <cmath>
#include <numbers>
#include <utility>

#include "controls/motion.h"
#include "controls/press_scale.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/l10n.h"
#include "runtime/clock.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/render.h"
#include "ui/scroll.h"
#include "ui/text_view.h"

namespace velmo::controls {

namespace {

using SM = SayHiMetrics;
constexpr const char* kWavingHand = "\xF0\x9F\x91\x8B";  // 👋

class SayHiCardState final : public ui::State<SayHiCard> {
 public:
  void initState() override {
    // The entrance keeps its time under reduced motion: it then only fades.
    in_ = ui::AnimationController::create(
        vsync(), {0.0, SM::enter, std::nullopt, 0, 1, ui::AnimationBehavior::preserve, "say-hi in"});
    inTick_ = rt::listen(in_->changes(), [this] { setState(); });
    rt::detach(in_->forward(0.0), "say-hi in");
    std::weak_ptr<bool> alive = alive_;
    firstWiggle_ = rt::Timer::once(SM::wiggleAfterMs, [this, alive] {
      if (alive.expired() || !mounted() || waved_ || ui::motionStill(context())) return;
      swing();
    });
  }

  void dispose() override {
    alive_.reset();
    firstWiggle_.cancel();
    inTick_.reset();
    in_->dispose();
    if (wiggle_) wiggle_->dispose();
  }

  ui::El build(ui::BuildContext& ctx) override {
    using namespace ui;
    const bool still = motionStill(ctx);
    // The sticker box follows the height the card is given.
    return make<LayoutBuilder>({.builder = [this, still](BuildContext&, const BoxConstraints& c) -> El {
      return card(SayHiCard::boxSide(c.maxHeight), still);
    }});
  }

 private:
  ui::El card(double side, bool still) {
    using namespace ui;
    const auto& l = loc::l10n();
    const Color accent = WremColors::amber();
    El box = stickerBox(side);
    El button = make<PressScale>(
        {.child = make<Container>(
             {.alignment = Alignment::center,
              .padding = EdgeInsets::symmetric(SM::pad, 0),
              .decoration = BoxDecoration{.color = accent, .borderRadius = BorderRadius::circular(SM::buttonRadius)},
              .constraints = BoxConstraints(0, kInfinity, SM::buttonHeight, kInfinity),
              .child = excludeSemantics(
                  Row({.mainAxisSize = MainAxisSize::min,
                       .crossAxisAlignment = CrossAxisAlignment::center,
                       .children = {waving(text(kWavingHand, WremType::sans({.height = 1.2, .size = SM::buttonHand}))),
                                    hgap(SM::buttonInner),
                                    make<Flexible>({.child = make<Text>(
                                                        {.text = l.chatWave(),
                                                         .style = WremType::sans({.color = WremColors::onAmber(),
                                                                                  .height = 1.2,
                                                                                  .size = SM::buttonText,
                                                                                  .weight = FontWeight::w600}),
                                                         .overflow = TextOverflow::ellipsis,
                                                         .maxLines = 2})})}}))}),
         .onTap = [this] { wave(); },
         .scale = SM::press,
         .label = l.chatWave()});
    El face = make<Container>(
        {.padding = EdgeInsets::all(SM::pad),
         .decoration = BoxDecoration{.color = WremColors::surface2(),
                                     .border = Border::all(WremColors::line(), SM::border),
                                     .borderRadius = BorderRadius::circular(SM::radius),
                                     .boxShadow = {BoxShadow{.color = WremColors::black().withOpacity(SM::shadowAlpha),
                                                             .offset = Offset{0, SM::shadowDrop},
                                                             .blurRadius = SM::shadowBlur}}},
         .constraints = BoxConstraints(0, SM::maxWidth, 0, kInfinity),
         .child = Column({.mainAxisSize = MainAxisSize::min,
                          .crossAxisAlignment = CrossAxisAlignment::stretch,
                          .children = {center(box), vgap(SM::titleGap),
                                       make<Semantics>({.header = true,
                                                        .child = make<Text>(
                                                            {.text = l.chatSayHiSoThey(),
                                                             .style = WremType::serif(SM::titleSize,
                                                                                      {.color = WremColors::text()}),
                                                             .align = TextAlign::center})}),
                                       vgap(SM::lineGap),
                                       make<Text>({.text = l.chatTheyWonTKnow(),
                                                   .style = WremType::sans({.color = WremColors::text2(),
                                                                            .height = SM::lineHeight,
                                                                            .size = SM::lineSize}),
                                                   .align = TextAlign::center}),
                                       vgap(SM::buttonGap), std::move(button)}})});
    const double v = houseCurve()->transform(in_->value());
    if (!still) {
      face = Transform::translate(Offset{0, SM::enterRise * (1 - v)},
                                  Transform::scale(SM::enterScale + (1 - SM::enterScale) * v, face));
    }
    return center(make<SingleChildScrollView>({.padding = EdgeInsets::all(SM::room), .child = opacity(v, face)}));
  }

  // The sticker, or the drawn hand in its glowing circle; a tap anywhere waves.
  ui::El stickerBox(double side) {
    using namespace ui;
    El face;
    if (element().props.sticker) {
      face = opacity(waved_ ? 0.0 : 1.0, element().props.sticker);
    } else {
      const double circle = side * SM::glowShare;
      const Color accent = WremColors::amber();
      face = center(make<Container>(
          {.alignment = Alignment::center,
           .decoration = BoxDecoration{.color = accent.withOpacity(SM::glowFill),
                                       .border = Border::all(accent.withOpacity(SM::glowEdge), SM::border),
                                       .boxShadow = {BoxShadow{.color = accent.withOpacity(SM::glowFill),
                                                               .blurRadius = SM::glowBlur}},
                                       .shape = BoxShape::circle},
           .width = circle,
           .height = circle,
           .child = waving(text(kWavingHand, WremType::sans({.height = 1.0, .size = circle * SM::handShare})))}));
    }
    return excludeSemantics(make<GestureDetector>(
        {.onTap = [this] { wave(); },
         .child = make<Container>(Key(boxKey_), {.width = side, .height = side, .child = std::move(face)})}));
  }

  // The hand, turned by the wiggle.
  ui::El waving(ui::El hand) {
    using namespace ui;
    if (!wiggle_) return hand;
    return make<AnimatedBuilder>(
        {.animation = wiggle_,
         .builder = [w = wiggle_](BuildContext&, const El& child) -> El {
           return Transform::rotate(SayHiCard::handAngle(w->value()), child,
                                    Alignment{SM::pivotX * 2 - 1, SM::pivotY * 2 - 1});
         },
         .child = std::move(hand)});
  }

  // One run of the wiggle from its start.
  void swing() {
    if (!wiggle_) {
      wiggle_ = ui::AnimationController::create(
          vsync(), {0.0, SM::wiggle, std::nullopt, 0, 1, ui::AnimationBehavior::preserve, "say-hi wiggle"});
      setState();
    }
    rt::detach(wiggle_->forward(0.0), "say-hi wiggle");
  }

  void wave() {
    if (waved_ || !mounted()) return;
    haptic(Haptic::lightImpact);
    if (!ui::motionStill(context())) swing();
    ui::Rect at;
    double clock = -1;
    if (element().props.sticker) {
      if (ui::RenderObject* ro = boxKey_.currentRenderObject()) {
        if (auto* b = dynamic_cast<ui::RenderBox*>(ro); b && b->hasSize()) at = b->globalRect();
      }
    }
    waved_ = true;
    setState();
    if (element().props.onWave) element().props.onWave(at, clock);
  }

  ui::Controller in_, wiggle_;
  rt::ListenerHandle inTick_;
  rt::Timer firstWiggle_;
  ui::GlobalKey boxKey_{"say-hi sticker"};
  bool waved_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<ui::StateBase> SayHiCard::createState() const { return std::make_unique<SayHiCardState>(); }

double SayHiCard::handAngle(double v) { return std::sin(4 * std::numbers::pi * v) * SM::swing * (1 - v); }

double SayHiCard::boxSide(double height) { return !std::isfinite(height) || height >= SM::roomFor ? SM::boxTall : SM::boxShort; }

}  // namespace velmo::controls

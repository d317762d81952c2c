#include "controls/key_held.h"

#include <utility>

#include "controls/press_scale.h"
#include "controls/stroke_icon.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/l10n.h"
#include "ui/animated.h"
#include "ui/animation.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::controls {

using namespace ui;

namespace {

using KM = KeyHeldMetrics;

const StrokePaths& heldShieldAsk() {
  static const StrokePaths p = strokePaths({"M12 3l7 3v5.5c0 4.4-3 8-7 9.5-4-1.5-7-5.1-7-9.5V6z",
                                            "M10 9.5a2 2 0 1 1 2.8 1.8c-.5.3-.8.7-.8 1.3v.4", "M12 15.6v.1"});
  return p;
}
const StrokePaths& heldShieldCheck() {
  static const StrokePaths p =
      strokePaths({"M12 3l7 3v5.5c0 4.4-3 8-7 9.5-4-1.5-7-5.1-7-9.5V6z", "M9 12l2.2 2.2L15.2 10"});
  return p;
}

// One of the card's two buttons.
El heldButton(const std::string& label, Color ink, Color fill, std::function<void()> onTap, bool strong) {
  return cardButton(label, ink, fill, std::move(onTap), strong,
                    {.radius = KM::buttonRadius,
                     .padX = KM::buttonPad,
                     .padY = KM::buttonPad,
                     .size = KM::buttonSize,
                     .border = KM::buttonBorder,
                     .press = KM::press});
}

}  // namespace

El cardButton(const std::string& label, Color ink, Color fill, std::function<void()> onTap, bool strong,
              const CardButtonLook& look) {
  BoxDecoration deco{.color = fill, .borderRadius = BorderRadius::circular(look.radius)};
  if (fill == WremColors::surface2()) deco.border = Border::all(WremColors::line(), look.border);
  El face = make<Container>(
      {.alignment = Alignment::center,
       .padding = EdgeInsets::symmetric(look.padX, look.padY),
       .decoration = deco,
       .child = make<FittedBox>(
           {.fit = BoxFit::scaleDown,
            .child = make<Text>({.text = label,
                                 .style = WremType::sans({.color = ink,
                                                          .height = 1.2,
                                                          .size = look.size,
                                                          .weight = strong ? FontWeight::w600 : FontWeight::normal}),
                                 .softWrap = false,
                                 .maxLines = 1})})});
  return make<PressScale>({.child = std::move(face), .onTap = std::move(onTap), .scale = look.press, .label = label});
}

El keyHeldShield(bool check, double size, Color color) {
  return excludeSemantics(
      make<StrokeIcon>({.paths = check ? heldShieldCheck() : heldShieldAsk(), .size = size, .colour = color}));
}

KeyHeldWords keyHeldWords(const std::string& name, std::optional<std::int64_t> heal) {
  const auto& l = loc::l10n();
  if (!heal) return {l.chatSecurityCodeChanged(), l.chatKeyHeldLine(name), l.chatAcceptNewKey()};
  return {*heal == 1 ? l.chatHealRestored(name) : l.chatHealNewSession(name), l.chatHealHeldLine(name),
          l.chatKeepChatting()};
}

El KeyHeldCard::build(BuildContext&) const {
  const KeyHeldWords w = keyHeldWords(props.name, props.heal);
  const Color accent = WremColors::amber();
  El head = Row({.crossAxisAlignment = CrossAxisAlignment::center,
                 .children = {keyHeldShield(props.heal.has_value(), KM::icon, accent), hgap(KM::iconGap),
                              Expanded(make<Semantics>(
                                  {.header = true,
                                   .child = make<Text>({.text = w.heading,
                                                        .style = WremType::serif(KM::headSize,
                                                                                 {.color = WremColors::text()})})}))}});
  El line = make<Text>({.text = w.line,
                        .style = WremType::sans({.color = WremColors::text(),
                                                 .height = KM::lineHeight,
                                                 .size = KM::lineSize})});
  El buttons = Row({.crossAxisAlignment = CrossAxisAlignment::stretch,
                    .children = {Expanded(heldButton(w.leftLabel, WremColors::text(), WremColors::surface2(),
                                                     props.onAccept, false),
                                          KM::leftFlex),
                                 hgap(KM::buttonGap),
                                 Expanded(heldButton(loc::l10n().chatCheckTheNumber(), WremColors::onYellow(),
                                                     accent, props.onCheck, true),
                                          KM::rightFlex)}});
  return make<Container>(
      {.padding = EdgeInsets::all(KM::pad),
       .decoration = BoxDecoration{.color = accent.withOpacity(KM::fillAlpha),
                                   .border = Border::all(accent.withOpacity(KM::borderAlpha), KM::border),
                                   .borderRadius = BorderRadius::circular(KM::radius)},
       .margin = props.margin,
       .child = Column({.mainAxisSize = MainAxisSize::min,
                        .crossAxisAlignment = CrossAxisAlignment::stretch,
                        .children = {std::move(head), vgap(KM::headGap), std::move(line), vgap(KM::buttonsGap),
                                     make<IntrinsicHeight>({.child = std::move(buttons)})}})});
}

// ---- The mark ---------------------------------------------------------------------------------------------------

namespace {

class KeyHeldMarkState final : public State<KeyHeldMark> {
 public:
  void initState() override {
    ctl_ = AnimationController::create(vsync(), {.value = element().props.isHeld ? 1.0 : 0.0,
                                                 .duration = Duration(KM::markInMs),
                                                 .reverseDuration = Duration(KM::markOutMs)});
    curved_ = std::make_shared<CurvedAnimation>(ctl_, curves::easeOutCubic);
  }
  void didUpdateElement(const KeyHeldMark& old) override {
    if (old.props.isHeld == element().props.isHeld) return;
    if (element().props.isHeld) {
      rt::detach(ctl_->forward(), "held mark in");
    } else {
      rt::detach(ctl_->reverse(), "held mark out");
    }
  }
  void dispose() override { ctl_->dispose(); }
  El build(BuildContext&) override {
    El row = padding(
        EdgeInsets::fromLTRB(0, KM::markTop, 0, 0),
        Row({.mainAxisSize = MainAxisSize::min,
             .children = {keyHeldShield(false, KM::markIcon, WremColors::amber()), hgap(KM::markGap),
                          make<Flexible>({.child = make<Text>({.text = loc::l10n().chatSecurityCodeChanged(),
                                                         .style = WremType::sans({.color = WremColors::amberText(),
                                                                                  .height = 1.3,
                                                                                  .size = KM::markSize}),
                                                         .softWrap = false,
                                                         .overflow = TextOverflow::ellipsis,
                                                         .maxLines = 1})})}}));
    return make<AnimatedBuilder>({.animation = curved_,
                                  .builder =
                                      [this](BuildContext&, const El& child) -> El {
                                        const double v = curved_->value();
                                        if (v <= 0) return shrink();
                                        return clipRect(make<Align>({.alignment = Alignment::topCenter, .heightFactor = v, .child = opacity(v, child)}));
                                      },
                                  .child = std::move(row)});
  }

 private:
  Controller ctl_;
  Anim curved_;
};

}  // namespace

std::unique_ptr<StateBase> KeyHeldMark::createState() const { return std::make_unique<KeyHeldMarkState>(); }

}  // namespace velmo::controls

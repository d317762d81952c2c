#include "controls/valve_card.h"

#include "controls/motion.h"
#include "controls/motion_theme.h"
#include "controls/press_scale.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/l10n.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::controls {

namespace {

using namespace ui;

constexpr double kValveFillAlpha = 0.10;
constexpr double kValveBorderAlpha = 0.35;
constexpr double kValveRadius = 14;
constexpr EdgeInsets kValvePadding{14, 11, 10, 11};
constexpr double kValvePillGap = 10;
constexpr EdgeInsets kValvePillPadding{14, 8, 14, 8};
constexpr double kValveQuietFill = 0.45;
constexpr double kValvePillScale = 0.95;

}  // namespace

ValvePillLook valvePillLook(ValveCardStage stage) {
  const auto& w = loc::l10n();
  switch (stage) {
    case ValveCardStage::offer:
      return {w.homeReconnect(), WremColors::yellow(), WremColors::onYellow(), true};
    case ValveCardStage::restart:
      return {w.valveRestartVelmo(), WremColors::roseFill(), WremColors::onViolet(), true};
    default:
      return {w.homeReconnecting(), WremColors::yellow().withOpacity(kValveQuietFill), WremColors::onYellow(), false};
  }
}

std::unique_ptr<StateBase> ReconnectValve::createState() const { return std::make_unique<ReconnectValveState>(); }

void ReconnectValveState::listen(ValvePort* v) {
  if (listened_ == v) return;
  if (listened_) listened_->removeListener(listener_);
  listened_ = v;
  if (v) listener_ = v->addListener([this] {
    if (mounted()) setState();
  });
}

void ReconnectValveState::initState() {
  listen(element().props.valve);
  follow();
}

void ReconnectValveState::didUpdateElement(const ReconnectValve&) {
  listen(element().props.valve);
  follow();
}

void ReconnectValveState::follow() {
  const auto& p = element().props;
  if (p.valve) p.valve->sawLink(p.linkUp);
  if (!p.waitingSince) {
    tick_.cancel();
  } else if (!tick_.active()) {
    tick_ = rt::Timer::periodic(motion::valveTickMs, [this] {
      if (mounted()) setState();
    });
  }
}

void ReconnectValveState::dispose() {
  listen(nullptr);
  tick_.cancel();
}

El ReconnectValveState::build(BuildContext& ctx) {
  const auto& p = element().props;
  const bool still = motionStill(ctx);
  stage_ = p.valve ? p.valve->stageFor(p.linkUp, p.online, p.privateRoute, p.quiet, p.waitingSince)
                   : ValveCardStage::hidden;
  shown_ = stage_ != ValveCardStage::hidden && (p.waitingSince || (p.valve && p.valve->busy()));
  El body;
  if (!shown_) {
    body = keyed(Key("valve-none"), sizedBox(1, 1));
  } else {
    const bool rose = stage_ == ValveCardStage::restart;
    const Color tone = rose ? WremColors::rose() : WremColors::yellow();
    const std::string message = rose ? loc::l10n().valveCouldNotReconnect() : loc::l10n().valveStillConnecting();
    const ValvePillLook look = valvePillLook(stage_);
    BoxDecoration pillBox;
    pillBox.color = look.fill;
    pillBox.borderRadius = BorderRadius::circular(999);
    El pill = make<AnimatedContainer>(
        {.padding = kValvePillPadding,
         .decoration = pillBox,
         .duration = still ? Duration{0} : motion::valvePill,
         .child = make<Text>({.text = look.label,
                              .style = WremType::mono(11.5, {.color = look.ink, .weight = FontWeight::semiBold}),
                              .maxLines = 1})});
    if (look.pressable) {
      ValvePort* valve = p.valve;
      const bool restart = rose;
      pill = make<PressScale>({.child = std::move(pill),
                               .onTap =
                                   [valve, restart] {
                                     if (restart) {
                                       valve->tryRestart();
                                     } else {
                                       valve->tryReconnect();
                                     }
                                   },
                               .scale = kValvePillScale,
                               .label = look.label});
    } else {
      pill = semanticsLabel(look.label, std::move(pill));
    }
    El text = make<AnimatedSwitcher>(
        {.child = keyed(Key(message),
                        make<Text>({.text = message,
                                    .style = WremType::sans({.color = WremColors::text(), .height = 1.35, .size = 12.5})})),
         .duration = still ? Duration{0} : motion::valveMessageSwap});
    Border border = Border::all(tone.withOpacity(kValveBorderAlpha), 1);
    BoxDecoration card;
    card.color = tone.withOpacity(kValveFillAlpha);
    card.border = border;
    card.borderRadius = BorderRadius::circular(kValveRadius);
    body = keyed(Key("valve"),
                 padding(p.margin, make<Container>({.padding = kValvePadding,
                                                    .decoration = card,
                                                    .child = Row({.crossAxisAlignment = CrossAxisAlignment::center,
                                                                  .children = {Expanded(std::move(text)),
                                                                               hgap(kValvePillGap), std::move(pill)}})})));
  }
  return make<AnimatedSize>({.duration = still ? Duration{0} : motion::valvePill,
                             .alignment = Alignment::topCenter,
                             .child = make<AnimatedSwitcher>(
                                 {.child = std::move(body), .duration = still ? Duration{0} : motion::valvePill})});
}

}  // namespace velmo::controls

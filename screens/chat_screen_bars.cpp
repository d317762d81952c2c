#include "screens/chat_screen_bars.h"

#include <utility>

#include "controls/key_held.h"
#include "controls/press_scale.h"
#include "controls/stroke_icon.h"
#include "controls/type.h"
#include "l10n/l10n.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::screens::chat {

using namespace velmo::ui;
using controls::WremColors;
using controls::WremType;
using BM = ChatBarMetrics;

namespace {

const controls::StrokePaths& barClockPaths() {
  static const controls::StrokePaths p = controls::strokePaths({controls::svgCircle(12, 12, 9), "M12 7.5V12l3 2"});
  return p;
}

const controls::StrokePaths& barLockPaths() {
  static const controls::StrokePaths p =
      controls::strokePaths({controls::svgRect(5, 11, 14, 10, 2.5), "M8 11V8a4 4 0 0 1 8 0v3"});
  return p;
}

const controls::StrokePaths& barBlockPaths() {
  static const controls::StrokePaths p = controls::strokePaths({controls::svgCircle(12, 12, 9), "M5.6 5.6l12.8 12.8"});
  return p;
}

El barIcon(const controls::StrokePaths& paths, double size, Color colour) {
  return excludeSemantics(
      make<controls::StrokeIcon>({.paths = paths, .size = size, .colour = colour, .stroke = BM::iconStroke}));
}

TextStyle barLine(std::optional<Color> colour = std::nullopt) {
  return WremType::sans({.color = colour.value_or(WremColors::text2()), .height = BM::lineHeight, .size = BM::lineSize});
}

El centredLine(const std::string& s, std::optional<int> maxLines = std::nullopt) {
  Text::Props p{.text = s, .style = barLine(), .align = TextAlign::center};
  if (maxLines) {
    p.maxLines = *maxLines;
    p.overflow = TextOverflow::ellipsis;
  }
  return make<Text>(std::move(p));
}

// A bottom bar: the hairline along its top edge, no fill.
El bottomBar(El child) {
  BoxDecoration d;
  d.border = Border{.top = BorderSide{WremColors::line(), BM::hairline}};
  return make<Container>({.padding = EdgeInsets::symmetric(BM::barPadX, BM::barPadY), .decoration = d, .child = child});
}

// A top banner: a rounded box tinted with the accent.
El topBanner(El child, double fill, double edge, bool compact = false) {
  const Color accent = WremColors::amber();
  return make<Container>(
      {.padding = EdgeInsets::all(BM::bannerPad),
       .decoration = BoxDecoration{.color = accent.withOpacity(fill),
                                   .border = Border::all(accent.withOpacity(edge), BM::bannerBorder),
                                   .borderRadius = BorderRadius::circular(BM::bannerRadius)},
       .margin = EdgeInsets::symmetric(BM::bannerMarginX, compact ? BM::bannerCompactY : BM::bannerMarginY),
       .child = child});
}

El bannerTitle(El icon, const std::string& title) {
  return Row({.crossAxisAlignment = CrossAxisAlignment::center,
              .children = {std::move(icon), hgap(BM::iconGap),
                           Expanded(make<Semantics>(
                               {.header = true,
                                .child = text(title, WremType::serif(BM::titleSize, {.color = WremColors::text()}))}))}});
}

}  // namespace

El chatBarButton(const std::string& label, Color ink, Color fill, std::function<void()> onTap, bool bold) {
  return controls::cardButton(label, ink, fill, std::move(onTap), bold,
                              {.radius = BM::buttonRadius,
                               .padX = BM::buttonPadX,
                               .padY = BM::buttonPadY,
                               .size = BM::buttonSize,
                               .border = BM::hairline,
                               .press = BM::buttonPress});
}

El AcceptRequestBar::build(BuildContext&) const {
  const auto& l = loc::l10n();
  std::vector<El> lines;
  if (props.introducers) {
    lines.push_back(centredLine(l.chatIntroducedYouAcceptTo(*props.introducers)));
  } else {
    lines.push_back(centredLine(l.chatAcceptToReplyThey()));
    lines.push_back(vgap(BM::lineGap));
    lines.push_back(centredLine(l.requestReceiverMediaLater()));
  }
  lines.push_back(vgap(BM::buttonsGap));
  lines.push_back(make<IntrinsicHeight>(
      {.child = Row({.crossAxisAlignment = CrossAxisAlignment::stretch,
                     .children = {Expanded(chatBarButton(l.commonBlock(), WremColors::rose(), WremColors::surface2(),
                                                         props.onBlock),
                                           BM::blockFlex),
                                  hgap(BM::buttonGap),
                                  Expanded(chatBarButton(l.requestsDecline(), WremColors::text(),
                                                         WremColors::surface2(), props.onDecline),
                                           BM::declineFlex),
                                  hgap(BM::buttonGap),
                                  Expanded(chatBarButton(l.commonAccept(), WremColors::onAmber(), WremColors::amber(),
                                                         props.onAccept, true),
                                           BM::acceptFlex)}})}));
  return keyed("bar_request", bottomBar(Column({.mainAxisSize = MainAxisSize::min,
                                                 .crossAxisAlignment = CrossAxisAlignment::stretch,
                                                 .children = std::move(lines)})));
}

El RequestBanner::build(BuildContext&) const {
  const auto& l = loc::l10n();
  std::vector<El> kids{bannerTitle(barIcon(barClockPaths(), BM::titleIcon, WremColors::amber()), l.chatMessageRequest()),
                       vgap(props.compact ? BM::compactGap : BM::titleGap)};
  Text::Props second{.text = l.chatTheyNeedToAccept(), .style = barLine(WremColors::text())};
  if (props.compact) {
    second.maxLines = 1;
    second.overflow = TextOverflow::ellipsis;
  }
  kids.push_back(make<Text>(std::move(second)));
  if (props.mediaLater && !props.compact) {
    kids.push_back(vgap(BM::lineGap));
    kids.push_back(text(l.requestSenderMediaLater(), barLine()));
  }
  return keyed("request", topBanner(Column({.mainAxisSize = MainAxisSize::min,
                                             .crossAxisAlignment = CrossAxisAlignment::stretch,
                                             .children = std::move(kids)}),
                                     BM::requestFill, BM::requestEdge, props.compact));
}

El IntroBanner::build(BuildContext&) const {
  return keyed("intro", topBanner(text(loc::l10n().chatIntroducedYouSayHello(props.names), barLine(WremColors::text())),
                                  BM::requestFill, BM::requestEdge));
}

El RequestLockBar::build(BuildContext&) const {
  const auto& l = loc::l10n();
  std::vector<El> kids{Row({.crossAxisAlignment = CrossAxisAlignment::center,
                            .children = {barIcon(barLockPaths(), BM::lockIcon, WremColors::amber()), hgap(BM::iconGap),
                                         Expanded(text(props.text.value_or(l.chatWaitingForThemTo()),
                                                       WremType::sans({.color = WremColors::text2(),
                                                                       .size = BM::lockText})))}})};
  if (props.button && props.onButton) {
    kids.push_back(vgap(BM::lockButtonGap));
    BoxDecoration d{.color = WremColors::amber(), .borderRadius = BorderRadius::circular(BM::buttonRadius)};
    kids.push_back(make<controls::PressScale>(
        {.child = make<Container>(
             {.alignment = Alignment::center,
              .padding = EdgeInsets::symmetric(BM::buttonPadX, BM::lockButtonPadY),
              .decoration = d,
              .child = excludeSemantics(text(*props.button, WremType::sans({.color = WremColors::onAmber(),
                                                                             .height = 1.2,
                                                                             .size = BM::lockText,
                                                                             .weight = FontWeight::w600})))}),
         .onTap = props.onButton,
         .scale = BM::buttonPress,
         .label = *props.button}));
  }
  return bottomBar(Column(
      {.mainAxisSize = MainAxisSize::min, .crossAxisAlignment = CrossAxisAlignment::stretch, .children = std::move(kids)}));
}

El BlockedBar::build(BuildContext&) const {
  const auto& l = loc::l10n();
  El unblock = make<controls::PressScale>(
      {.child = padding(EdgeInsets::symmetric(BM::buttonPadX, BM::buttonPadY),
                        excludeSemantics(text(l.commonUnblock(), WremType::sans({.color = WremColors::amberText(),
                                                                                  .height = 1.2,
                                                                                  .size = BM::unblockSize,
                                                                                  .weight = FontWeight::medium})))),
       .onTap = props.onUnblock,
       .scale = BM::buttonPress,
       .label = l.commonUnblock()});
  return keyed("bar_blocked",
               bottomBar(Row({.crossAxisAlignment = CrossAxisAlignment::center,
                              .children = {barIcon(barBlockPaths(), BM::lockIcon, WremColors::text3()),
                                           hgap(BM::iconGap),
                                           Expanded(text(l.chatYouBlockedThisContact(),
                                                         WremType::serif(BM::blockedText, {.color = WremColors::text2(),
                                                                                           .italic = true}))),
                                           std::move(unblock)}})));
}

El AckLostLine::build(BuildContext&) const {
  const auto& l = loc::l10n();
  const Color accent = WremColors::amber();
  El pill = make<controls::PressScale>(
      {.child = make<Container>(
           {.alignment = Alignment::center,
            .padding = EdgeInsets::symmetric(BM::pillPadX, 0),
            .decoration = BoxDecoration{.color = accent, .borderRadius = BorderRadius::circular(BM::pillRadius)},
            .constraints = BoxConstraints(0, kInfinity, BM::pillHeight, kInfinity),
            .child = excludeSemantics(make<Text>({.text = l.commonTryAgain(),
                                                  .style = WremType::sans({.color = WremColors::onAmber(),
                                                                           .height = 1.2,
                                                                           .size = BM::lineSize,
                                                                           .weight = FontWeight::w600}),
                                                  .softWrap = false,
                                                  .maxLines = 1}))}),
       .onTap = props.onRetry,
       .scale = BM::buttonPress,
       .label = l.commonTryAgain()});
  return keyed("ack-lost",
               make<Container>({.padding = EdgeInsets::all(BM::ackPad),
                                .decoration = BoxDecoration{.color = accent.withOpacity(BM::ackFill),
                                                            .borderRadius = BorderRadius::circular(BM::ackRadius)},
                                .margin = EdgeInsets::symmetric(BM::bannerMarginX, BM::bannerMarginY),
                                .child = Row({.crossAxisAlignment = CrossAxisAlignment::center,
                                              .children = {Expanded(text(l.chatTheyMayNotKnow(),
                                                                         WremType::sans({.color = WremColors::text(),
                                                                                         .height = BM::ackLineHeight,
                                                                                         .size = BM::lineSize,
                                                                                         .weight = FontWeight::medium}))),
                                                           hgap(BM::ackGap), std::move(pill)}})}));
}

El KeyChangedBanner::build(BuildContext&) const {
  const auto& l = loc::l10n();
  El buttons = make<IntrinsicHeight>(
      {.child = Row({.crossAxisAlignment = CrossAxisAlignment::stretch,
                     .children = {Expanded(chatBarButton(l.chatOk(), WremColors::text(), WremColors::surface2(),
                                                         props.onOk),
                                           BM::okFlex),
                                  hgap(BM::buttonGap),
                                  Expanded(chatBarButton(l.chatVerify(), WremColors::onAmber(), WremColors::amber(),
                                                         props.onVerify, true),
                                           BM::verifyFlex)}})});
  return keyed("key-changed",
               topBanner(Column({.mainAxisSize = MainAxisSize::min,
                                 .crossAxisAlignment = CrossAxisAlignment::stretch,
                                 .children = {bannerTitle(controls::keyHeldShield(false, BM::keyIcon, WremColors::amber()),
                                                          l.chatSecurityCodeChanged()),
                                              vgap(BM::titleGap),
                                              text(l.chatMayHaveReinstalledOr(props.name), barLine(WremColors::text())),
                                              vgap(BM::buttonsGap), std::move(buttons)}}),
                         BM::keyFill, BM::keyEdge));
}

}  // namespace velmo::screens::chat

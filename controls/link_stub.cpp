#include "controls/link_stub.h"

#include <utility>

#include "controls/chat_cards_theme.h"
#include "controls/link_follow.h"
#include "controls/press_scale.h"
#include "controls/stroke_icon.h"
#include "controls/swaps.h"
#include "controls/text_helpers.h"
#include "controls/theme_colors.h"
#include "controls/toast.h"
#include "controls/type.h"
#include "l10n/desk_words.h"
#include "l10n/l10n.h"
#include "media/save_open.h"
#include "runtime/clock.h"
#include "runtime/task.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::controls {

namespace link_stub_impl {

using namespace ui;

const StrokePaths& linkPaths() {
  static const StrokePaths p = strokePaths({"M10 13.5a4 4 0 0 0 5.66 0l3-3a4 4 0 0 0-5.66-5.66l-1.5 1.5",
                                             "M14 10.5a4 4 0 0 0-5.66 0l-3 3a4 4 0 0 0 5.66 5.66l1.5-1.5"});
  return p;
}

const StrokePaths& lockPaths() {
  static const StrokePaths p = strokePaths({svgRect(5, 10.5, 14, 10, 2), "M8 10.5V7.5a4 4 0 0 1 8 0v3", "M12 14.5v2"});
  return p;
}

// The colours of a part in an own (accent) bubble or a peer's.
struct StubInk {
  Color main, soft, tint, accent;
  static StubInk of(bool mine) {
    if (mine) {
      const Color on = WremColors::onAmber();
      return {on, on.withOpacity(cards::stubSoftAlpha), on.withOpacity(cards::stubOnAccentAlpha), on};
    }
    return {WremColors::text(), WremColors::text2(), WremColors::amber().withOpacity(cards::stubTintAlpha),
            WremColors::amberText()};
  }
};

// Opens the link; says so when nothing on this computer opens it and the stub is still there.
rt::Task<void> openStubLink(LinkPlace place, std::string url) {
  auto opening = media::openOutside(url);
  const bool opened = co_await opening;
  if (opened) co_return;
  if (BuildContext* ctx = place ? place() : nullptr) showWremToast(*ctx, loc::l10n().linkNoAppOpensShown());
}

class LinkStubState final : public State<LinkStub> {
 public:
  void dispose() override { alive_.reset(); }
  El build(BuildContext& ctx) override {
    const auto& p = element().props;
    const StubInk ink = StubInk::of(p.mine);
    const bool still = motionStill(ctx);
    std::vector<El> column;
    column.push_back(Row({.children = {make<StrokeIcon>({.paths = linkPaths(), .size = cards::stubIcon, .colour = ink.accent}),
                                       hgap(cards::stubIconGap),
                                       make<Flexible>({.child = make<Text>({.text = p.domain,
                                                                      .style = WremType::sans({.color = ink.soft,
                                                                                               .size = cards::stubDomain,
                                                                                               .weight = FontWeight::medium}),
                                                                      .softWrap = false,
                                                                      .overflow = TextOverflow::ellipsis,
                                                                      .maxLines = 1})})}}));
    El titlePart = sizedBox(kInfinity, 0);
    if (p.title) {
      std::vector<El> words{vgap(cards::stubTitleGap),
                            make<Text>({.text = *p.title,
                                        .style = WremType::sans({.color = ink.main,
                                                                 .height = 1.3,
                                                                 .size = cards::stubTitle,
                                                                 .weight = FontWeight::semiBold}),
                                        .overflow = TextOverflow::ellipsis,
                                        .maxLines = 2})};
      if (p.fetched) {
        const auto& l = loc::l10n();
        words.push_back(vgap(cards::stubTitleGap));
        words.push_back(make<Text>({.text = p.mine ? l.linkStubFetchedOverTorBy() : l.linkStubFetchedOverTorByTheirDevice(),
                                    .style = WremType::mono(cards::stubFetched, {.color = ink.soft}),
                                    .softWrap = false,
                                    .overflow = TextOverflow::ellipsis,
                                    .maxLines = 1}));
      }
      titlePart = Column({.crossAxisAlignment = CrossAxisAlignment::stretch, .children = std::move(words)});
    }
    column.push_back(still ? titlePart
                           : make<EaseSize>({.child = titlePart,
                                             .duration = cards::stubTitleIn,
                                             .alignment = Alignment::topStart}));
    BoxDecoration box;
    box.color = ink.tint;
    box.borderRadius = BorderRadius::circular(cards::stubRadius);
    El inside = make<Container>({.padding = EdgeInsets::symmetric(cards::stubPadX, cards::stubPadY),
                                 .decoration = box,
                                 .child = Column({.mainAxisSize = MainAxisSize::min,
                                                  .crossAxisAlignment = CrossAxisAlignment::stretch,
                                                  .children = std::move(column)})});
    const std::string url = p.url;
    LinkPlace place = placeOf(*this, alive_);
    return make<PressScale>({.child = inside,
                             .onTap = [place, url] { rt::detach(openStubLink(place, url), "link stub"); },
                             .scale = cards::stubPressScale,
                             .haptic = true,
                             .label = p.title ? *p.title + ", " + p.domain : p.domain,
                             .radius = cards::stubRadius});
  }

 private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class RoomInviteCardState final : public State<RoomInviteCard> {
 public:
  void dispose() override { alive_.reset(); }
  El build(BuildContext&) override {
    return make<ListenableBuilder>({{&groups::EndedRooms::shared()},
                                    [this](BuildContext& c, const El&) -> El { return card(c); },
                                    nullptr});
  }

 private:
  El card(BuildContext&) {
    const auto& p = element().props;
    const auto& l = loc::l10n();
    const StubInk ink = StubInk::of(p.mine);
    const bool ended = RoomInviteCard::ended(p.link);
    std::vector<El> column{
        make<Text>({.text = l.velmoLinkTextBurnerRoom(),
                    .style = WremType::mono(cards::roomKind, {.color = ink.accent, .weight = FontWeight::semiBold})}),
        vgap(cards::roomGap / 2),
        make<Text>({.text = p.link.name,
                    .style = WremType::sans({.color = ink.main, .height = 1.3, .size = cards::roomName,
                                             .weight = FontWeight::semiBold}),
                    .direction = writtenDirection(p.link.name),
                    .overflow = TextOverflow::ellipsis,
                    .maxLines = 2}),
        vgap(cards::roomGap / 2)};
    const TextStyle lineStyle = WremType::sans({.color = ink.soft, .size = cards::roomLine});
    if (ended) {
      column.push_back(make<Text>({.text = l.velmoLinkTextThisRoomHasClosed(), .style = lineStyle}));
    } else {
      // The time left, read at this build: the card does not tick on its own.
      const std::string left = groups::countdownLabel(p.link.expiresAt - rt::appClock().nowMs());
      column.push_back(make<Text>({.text = p.link.cap ? l.velmoLinkTextClosesInUpTo(*p.link.cap, left)
                                                      : l.velmoLinkTextClosesIn(left),
                                   .style = lineStyle}));
      column.push_back(vgap(cards::roomButtonGap));
      BoxDecoration fill;
      fill.color = p.mine ? WremColors::onAmber() : WremColors::amber();
      fill.borderRadius = BorderRadius::circular(cards::roomButtonRadius);
      El button = make<Container>(
          {.alignment = Alignment::center,
           .decoration = fill,
           .constraints = BoxConstraints{0, kInfinity, cards::roomButtonHeight, kInfinity},
           .child = make<Text>({.text = l.velmoLinkTextJoin2(),
                                .style = WremType::sans({.color = p.mine ? WremColors::amber() : WremColors::onAmber(),
                                                         .size = cards::roomButtonText,
                                                         .weight = FontWeight::semiBold})})});
      column.push_back(make<PressScale>({.child = excludeSemantics(button),
                                         .onTap = [this] { join(); },
                                         .scale = cards::roomPressScale,
                                         .haptic = true,
                                         .label = l.velmoLinkTextJoin2(),
                                         .radius = cards::roomButtonRadius}));
      column.push_back(vgap(cards::roomGap));
      column.push_back(make<Text>({.text = l.velmoLinkTextYouJoinUnderA(),
                                   .style = WremType::sans({.color = ink.soft, .height = 1.35, .size = cards::roomNote})}));
    }
    return make<ConstrainedBox>(
        {.constraints = BoxConstraints{0, cards::roomMaxWidth, 0, kInfinity},
         .child = Column({.mainAxisSize = MainAxisSize::min,
                          .crossAxisAlignment = CrossAxisAlignment::stretch,
                          .children = std::move(column)})});
  }

  void join() {
    const auto& p = element().props;
    if (p.onJoin) {
      p.onJoin();
      return;
    }
    rt::detach(followVelmoLink(placeOf(*this, alive_), p.text), "room card join");
  }

  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace link_stub_impl

bool ownChatEndsHere() { return linkFollowPort().linkedComputer(); }

std::string ownClearLine(bool group) {
  const auto& l = loc::l10n();
  if (ownChatEndsHere()) return l.linkedClearHereOnly();
  return group ? l.groupInfoEveryMessageHereIsShown() : l.chatEveryMessageHereIsShown();
}

std::string ownBlockLine(bool fromChat) {
  const auto& l = loc::l10n();
  if (ownChatEndsHere()) return l.linkedBlockHereOnly();
  return fromChat ? l.chatTheirMessagesStopArriving() : l.contactTheirMessagesStopArriving();
}

std::unique_ptr<ui::StateBase> LinkStub::createState() const {
  return std::make_unique<link_stub_impl::LinkStubState>();
}

std::unique_ptr<ui::StateBase> RoomInviteCard::createState() const {
  return std::make_unique<link_stub_impl::RoomInviteCardState>();
}

bool RoomInviteCard::ended(const groups::RoomLink& link) {
  if (rt::appClock().nowMs() >= link.expiresAt) return true;
  return groups::EndedRooms::shared().ended(linkFollowPort().containerId(), link.id);
}

ui::El roomInviteCard(const groups::RoomLink& link, const std::string& text, bool onAccent,
                      std::function<void()> follow) {
  return ui::make<RoomInviteCard>({.link = link, .text = text, .mine = onAccent, .onJoin = std::move(follow)});
}

ui::El MovedStrip::build(ui::BuildContext& ctx) const {
  using namespace ui;
  const double bottom = screenInfoOf(ctx).padding.bottom;
  BoxDecoration frame;
  frame.color = WremColors::surface2();
  frame.border = Border::all(WremColors::line2(), 1);
  frame.borderRadius = BorderRadius::circular(cards::movedRadius);
  return padding(
      EdgeInsets::fromLTRB(cards::movedMargin, cards::movedMargin, cards::movedMargin, cards::movedMargin + bottom),
      make<Container>(
          {.padding = EdgeInsets::symmetric(cards::movedPadX, cards::movedPadY),
           .decoration = frame,
           .child = Row({.children = {make<StrokeIcon>({.paths = link_stub_impl::lockPaths(),
                                                        .size = cards::movedIcon,
                                                        .colour = WremColors::rose()}),
                                      hgap(cards::movedGap),
                                      Expanded(make<Text>({.text = loc::l10n().movedStripThisVelmoHasMoved(),
                                                           .style = WremType::sans({.color = WremColors::text(),
                                                                                    .height = 1.4,
                                                                                    .size = cards::movedText})}))}})}));
}

}  // namespace velmo::controls

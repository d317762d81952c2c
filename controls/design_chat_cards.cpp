#include "controls/design_chat_cards.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controls/attach_grid.h"
#include "controls/attach_tray.h"
#include "controls/chat_parts.h"
#include "controls/composer_hint.h"
#include "controls/design_kit.h"
#include "controls/dev_note.h"
#include "controls/earlier_chip.h"
#include "controls/file_sheet.h"
#include "controls/held_menu.h"
#include "controls/link_stub.h"
#include "controls/not_them.h"
#include "controls/pin_card.h"
#include "controls/pins.h"
#include "controls/place_stub.h"
#include "controls/preview_strip.h"
#include "controls/press_scale.h"
#include "controls/theme.h"
#include "groups/room_links.h"
#include "l10n/l10n.h"
#include "media/file_kinds.h"
#include "runtime/clock.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/scroll.h"
#include "ui/text_view.h"

namespace velmo::controls::design {

// The page's parts keep to a namespace of their own (the design pages share
// this folder's unity build).
namespace chat_cards_parts {

using namespace ui;

constexpr double kSide = 24;
constexpr double kColumnGap = 24;
constexpr double kBubbleWidth = 280;
constexpr double kBubbleRadius = 18;
constexpr double kStandInWidth = 96;
constexpr double kStandInFace = 72;
constexpr double kRemoveSize = 20;
constexpr double kFieldWidth = 220;
constexpr double kMarkersHeight = 64;
constexpr std::int64_t kHour = 3'600'000;

// A message bubble: the raised surface, or the accent for one's own.
El bubble(El child, bool mine) {
  BoxDecoration d;
  d.color = mine ? WremColors::amber() : WremColors::surface2();
  d.border = mine ? Border() : Border::all(WremColors::line2(), 1);
  d.borderRadius = BorderRadius::circular(kBubbleRadius);
  return align(mine ? Alignment::centerEnd : Alignment::centerStart,
               make<ConstrainedBox>({.constraints = BoxConstraints{0, kBubbleWidth, 0, kInfinity},
                                     .child = make<Container>({.padding = EdgeInsets::all(10),
                                                               .decoration = d,
                                                               .child = std::move(child)})}));
}

El column(std::vector<El> children, double spacing = 10) {
  return Column({.crossAxisAlignment = CrossAxisAlignment::stretch, .spacing = spacing, .children = std::move(children)});
}

groups::RoomLink room(std::int64_t endsAt) {
  return {.id = "r-design-cards", .name = "Book club", .expiresAt = endsAt, .pub = std::string(64, 'a'),
          .fc = std::string(64, 'b')};
}

El rooms() {
  const std::int64_t now = rt::appClock().nowMs();
  groups::RoomLink open = room(now + 5 * kHour);
  groups::RoomLink capped = open;
  capped.cap = 40;
  const groups::RoomLink closed = room(now - 1);
  return column({bubble(make<RoomInviteCard>({.link = open, .text = open.encode(), .onJoin = [] {}}), false),
                 bubble(make<RoomInviteCard>({.link = capped, .text = capped.encode(), .mine = true, .onJoin = [] {}}), true),
                 bubble(make<RoomInviteCard>({.link = closed, .text = closed.encode(), .onJoin = [] {}}), false)});
}

El stubs() {
  return column({bubble(make<LinkStub>({.url = "https://example.org/notes",
                                        .domain = "example.org",
                                        .title = "Field notes from the coast",
                                        .fetched = true}),
                        false),
                 bubble(make<LinkStub>({.url = "https://example.org", .domain = "example.org", .mine = true}), true),
                 bubble(make<PlaceStub>({.label = "Harbour caf\xC3\xA9", .coords = "48.2, 16.37",
                                         .uri = "geo:48.2,16.37?q=48.2,16.37"}),
                        false),
                 bubble(make<PlaceStub>({.coords = "48.2, 0", .uri = "geo:48.2,0?q=48.2,0", .mine = true}), true)});
}

El notThem() {
  return column({make<NotThemAsk>({.onTap = [] {}, .compact = true}), make<NotThemAsk>({.onTap = [] {}}),
                 make<NotThemFold>({.peerId = "design", .key = "design", .open = true})});
}

El devParts() {
  BoxDecoration face;
  face.color = WremColors::amber();
  face.shape = BoxShape::circle;
  return column({make<DevNote>({.onChoose = [](bool) {}, .onInfo = [] {}}),
                 make<DevNote>({.anonymous = true, .onChoose = [](bool) {}, .onInfo = [] {}}),
                 make<DevForwardTile>({.onTap = [] {}, .avatar = make<Container>({.decoration = face})})});
}

El pins() {
  const std::int64_t now = rt::appClock().nowMs();
  return column({Row({.spacing = 16, .children = {make<PinHeaderButton>({.onTap = [] {}}),
                                                  make<PinHeaderButton>({.count = 3, .onTap = [] {}})}}),
                 make<PinCard>({.entry = {.msgUid = "u1", .author = "Ana", .authorId = "ana", .time = now,
                                          .text = "Meet at the bridge at six"},
                                .onJump = [] {},
                                .onUnpin = [] {}})});
}

El attach() {
  BoxDecoration frame;
  frame.color = WremColors::surface2();
  frame.border = Border::all(WremColors::line2(), 1);
  frame.borderRadius = BorderRadius::circular(kBubbleRadius);
  return make<Container>({.decoration = frame,
                          .child = make<AttachGrid>({.items = attachChoices(AttachScreen::group, {}),
                                                     .note = loc::l10n().chatNoExifNeverSaved()})});
}

El fileSheet() {
  BoxDecoration frame;
  frame.color = WremColors::surface2();
  frame.border = Border::all(WremColors::line2(), 1);
  frame.borderRadius = BorderRadius::circular(kBubbleRadius);
  return make<Container>(
      {.decoration = frame,
       .child = builder([](BuildContext& ctx) {
         return fileSheetBody(ctx, media::nameOnlyFacts("field-notes.pdf"), "field-notes.pdf", 482'000,
                              [](FileSheetPick) {});
       })});
}

// A drawn stand-in for a desktop tray tile (the desktop draws the real ones):
// a face for the file and its remove button.
El standInTile(const std::string& name) {
  BoxDecoration face;
  face.color = WremColors::surface2();
  face.borderRadius = BorderRadius::circular(10);
  BoxDecoration cross;
  cross.color = WremColors::ink().withOpacity(0.8);
  cross.shape = BoxShape::circle;
  El remove = make<PressScale>({.child = make<Container>({.decoration = cross, .width = kRemoveSize, .height = kRemoveSize}),
                                .onTap = [] {},
                                .label = loc::l10n().trayRemove(name)});
  return sizedBox(kStandInWidth, std::nullopt,
                  Column({.crossAxisAlignment = CrossAxisAlignment::start,
                          .spacing = 6,
                          .children = {make<Stack>({.children = {make<Container>({.decoration = face,
                                                                                  .width = kStandInWidth,
                                                                                  .height = kStandInFace}),
                                                                 make<Positioned>({.top = 4, .end = 4, .child = remove})}}),
                                       text(name, WremType::sans({.color = WremColors::text(), .size = 12}))}}));
}

El composerParts() {
  TrayRowFacts tray{.line = "Up to 10 at a time",
                    .text = WremColors::text(),
                    .rose = WremColors::rose(),
                    .border = WremColors::line()};
  for (const char* name : {"harbour.png", "notes.pdf"}) tray.tiles.push_back({name, standInTile(name)});
  TrayRowFacts lineOnly{.line = "Could not read that file",
                        .text = WremColors::text(),
                        .rose = WremColors::rose(),
                        .border = WremColors::line()};
  auto field = [](const std::string& hint) {
    BoxDecoration d;
    d.color = WremColors::surface2();
    d.borderRadius = BorderRadius::circular(kBubbleRadius);
    return align(Alignment::centerStart, make<Container>({.padding = EdgeInsets::symmetric(14, 10),
                                                          .decoration = d,
                                                          .width = kFieldWidth,
                                                          .child = make<ComposerHint>({.text = hint})}));
  };
  return column({trayRow(std::move(tray)), trayRow(std::move(lineOnly)),
                 make<PreviewStrip>({.link = "https://example.org/notes", .onAdd = [] {}, .onDrop = [] {}}),
                 make<PreviewStrip>({.link = "https://example.org/notes", .fetching = true, .onAdd = [] {}, .onDrop = [] {}}),
                 make<PreviewStrip>({.link = "https://example.org/notes",
                                     .preview = PreviewShown{.title = "Field notes from the coast", .domain = "example.org"},
                                     .onAdd = [] {},
                                     .onDrop = [] {}}),
                 field("Message"), field("Write to everyone in Book club, a message that takes its time"),
                 create<MovedStrip>()});
}

El markers() {
  MenuSheetRow toggle{.icon = [](Color c, double size) {
                        BoxDecoration d;
                        d.color = c;
                        d.shape = BoxShape::circle;
                        return make<Container>({.decoration = d, .width = size, .height = size});
                      },
                      .label = kCardsSwitchRow,
                      .handler = [] {},
                      .switchOn = true};
  return column({sizedBox(std::nullopt, kMarkersHeight,
                          make<Stack>({.children = {make<EarlierChip>({.count = 3, .onTap = [] {}})}})),
                 align(Alignment::centerEnd, make<JumpDownButton>({.shown = true,
                                                                   .count = 3,
                                                                   .label = loc::l10n().chatJumpToTheNewest(),
                                                                   .onTap = [] {}})),
                 make<MenuSheet>({.groups = {{toggle}}})});
}

class DesignChatCardsPage final : public StatelessElement {
 public:
  El build(BuildContext&) const override {
    El header = Column({.crossAxisAlignment = CrossAxisAlignment::start,
                        .spacing = 6,
                        .children = {designLabel(kChatCardsPageLabel, WremType::serif(34)),
                                     designLabel("ROOMS · STRIPS · NOT THEM · DEVELOPERS · PINS · ATTACH · COMPOSER",
                                                 WremType::mono(10.5, {.color = WremColors::text2()}))}});
    auto lane = [](std::vector<El> sections) { return Expanded(column(std::move(sections), 22)); };
    El lanes = Row({.crossAxisAlignment = CrossAxisAlignment::start,
                    .spacing = kColumnGap,
                    .children = {lane({designSection(kCardsRoomLabel, rooms()), designSection(kCardsStubsLabel, stubs())}),
                                 lane({designSection(kCardsNotThemLabel, notThem()), designSection(kCardsDevLabel, devParts()),
                                       designSection(kCardsPinsLabel, pins())}),
                                 lane({designSection(kCardsAttachLabel, attach()), designSection(kCardsFileLabel, fileSheet()),
                                       designSection(kCardsMarkersLabel, markers())}),
                                 lane({designSection(kCardsComposerLabel, composerParts())})}});
    return semanticsLabel(kChatCardsPageLabel,
                          coloredBox(WremColors::surface(),
                                     make<SingleChildScrollView>({.physics = WremScrollBehavior::physics(),
                                                                  .padding = EdgeInsets::all(kSide),
                                                                  .child = column({header, lanes}, 20)})));
  }
};

}  // namespace chat_cards_parts

using namespace ui;

El designChatCardsPage() { return wremThemed(buildWremTheme(), create<chat_cards_parts::DesignChatCardsPage>()); }

El designChatCardsApp() {
  return make<Navigator>(
      {.initialRoutes = {pageRoute([](BuildContext&) { return designChatCardsPage(); }, {kChatCardsPageName})}});
}

}  // namespace velmo::controls::design

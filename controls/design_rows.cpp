#include "controls/design_rows.h"

#include <array>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controls/avatar.h"
#include "controls/bar.h"
#include "controls/onion_mark.h"
#include "controls/page_bar.h"
#include "controls/rows.h"
#include "controls/rows_more.h"
#include "controls/theme.h"
#include "controls/type.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/scroll.h"
#include "ui/text_view.h"

namespace velmo::controls::design {

namespace {

using namespace ui;

// The page's own sizes.
constexpr double kRowsSide = 28;
constexpr double kRowsCardWidth = 380;
constexpr double kRowsLinePad = 12;
constexpr double kRowsButtonWidth = 200;
constexpr double kRowsPaneWidth = 380;
constexpr double kRowsPaneHeight = 300;
constexpr double kRowsPaneRadius = 16;
constexpr double kRowsHeadHeight = 150;
constexpr double kRowsHeadFace = 72;
constexpr double kRowsBarWidth = 420;
constexpr double kRowsBarHeight = 5;
constexpr double kRowsSizeWidth = 60;
constexpr std::array<double, 3> kRowsFaceSizes = {28, 44, 96};
constexpr std::array<double, 3> kRowsOffsets = {0, 100, 200};

El rowsText(const std::string& s, TextStyle st) {
  return make<Text>({.text = s, .style = std::move(st), .softWrap = false, .overflow = TextOverflow::ellipsis,
                     .maxLines = 1});
}

El rowsSection(const char* head, El content) {
  return semanticsLabel(head, Column({.crossAxisAlignment = CrossAxisAlignment::start,
                                      .children = {rowsText(head, WremSection::style()), vgap(12), std::move(content)}}));
}

// A specimen line of a card: a title, then a switch.
El switchLine(const std::string& title, bool value, bool enabled) {
  return padding(EdgeInsets::all(kRowsLinePad),
                 Row({.children = {Expanded(rowsText(title, WremType::sans({.size = 14}))),
                                   make<WremSwitch>({.value = value,
                                                     .onChanged = enabled ? std::function<void(bool)>([](bool) {})
                                                                          : std::function<void(bool)>()})}}));
}

El textLine(const std::string& title, Color colour) {
  return padding(EdgeInsets::all(kRowsLinePad), rowsText(title, WremType::sans({.color = colour, .size = 14})));
}

El cards() {
  El privacy = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                       .children = {make<WremSection>({.title = "Privacy", .flush = true}),
                                    make<WremGroup>({.children = {switchLine("Switch on", true, true),
                                                                  switchLine("Switch off", false, true),
                                                                  switchLine("Switch disabled", true, false)}})}});
  El danger = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                      .children = {make<WremSection>({.title = "Danger", .flush = true}),
                                   make<WremGroup>({.children = {textLine("One child, no divider", WremColors::roseText())},
                                                    .danger = true})}});
  return Row({.crossAxisAlignment = CrossAxisAlignment::start,
              .spacing = 28,
              .children = {sizedBox(kRowsCardWidth, std::nullopt, privacy), sizedBox(kRowsCardWidth, std::nullopt, danger)}});
}

El buttons() {
  auto cell = [](El b) { return sizedBox(kRowsButtonWidth, std::nullopt, std::move(b)); };
  return Column(
      {.crossAxisAlignment = CrossAxisAlignment::start,
       .spacing = 12,
       .children = {Row({.spacing = 16,
                         .children = {cell(make<WremPrimaryButton>({.label = kRowsFilledLabel, .onTap = [] {}})),
                                      cell(make<WremPrimaryButton>({.label = "Not yet"})),
                                      cell(make<WremPrimaryButton>({.label = kRowsBusyLabel, .onTap = [] {},
                                                                    .busy = true}))}}),
                    Row({.spacing = 16,
                         .children = {cell(make<WremGhostButton>({.label = kRowsGhostLabel, .onTap = [] {}})),
                                      cell(make<WremGhostButton>({.label = kRowsQuietLabel, .onTap = [] {},
                                                                  .quiet = true})),
                                      cell(make<WremGhostButton>({.label = kRowsInertLabel}))}})}});
}

// A card with every kind of row.
El settingsRows() {
  auto tap = [] {};
  return sizedBox(
      kRowsCardWidth * 1.5, std::nullopt,
      make<WremGroup>(
          {.children = {make<WremRow>({.title = "Language", .value = std::string("English"), .onTap = tap}),
                        make<WremRow>({.title = "Handle", .value = std::string("amber-fox-river-stone"), .onTap = tap}),
                        make<WremRow>({.title = "Linked computer",
                                       .detail = std::string("Last seen today"),
                                       .detailColor = WremColors::text2(),
                                       .onTap = tap}),
                        make<WremRow>({.title = "Backups",
                                       .note = std::string("Sealed with your passphrase before they leave"),
                                       .onTap = tap}),
                        make<WremRow>({.title = "Forget this device", .onTap = tap, .danger = true}),
                        make<WremRow>({.title = kRowsSwitchOnLabel, .onTap = tap, .switchValue = true,
                                       .tapHint = std::string("Turns it off")}),
                        make<WremRow>({.title = "Typing marks", .onTap = tap, .switchValue = false}),
                        make<WremRow>({.title = "Private route", .detail = std::string("Set by your computer"),
                                       .switchValue = true}),
                        make<WremRow>({.title = "Screen lock", .value = std::string("On"), .onTap = tap,
                                       .switchValue = true, .pending = true}),
                        make<WremRow>({.title = "Export", .value = std::string("Ready"), .onTap = tap,
                                       .pending = true})}}));
}

// The card actions in their three looks (with and without an action) and the onion marks.
El actionsAndMarks() {
  auto tap = [] {};
  return Row({.spacing = 16,
              .children = {make<CardAction>({.label = "DETAILS", .onTap = tap, .labelColour = WremColors::text2()}),
                           make<CardAction>({.label = "OPEN", .onTap = tap, .labelColour = WremColors::amberText(),
                                             .bold = true}),
                           make<CardAction>({.label = "RETRY", .onTap = tap, .fill = WremColors::amber(),
                                             .labelColour = WremColors::onAmber()}),
                           make<CardAction>({.label = "WAIT", .fill = WremColors::amber(),
                                             .labelColour = WremColors::onAmber()}),
                           OnionMark(28, WremColors::amber()), OnionMark(44, WremColors::text2()),
                           PrivateRouteMark(WremColors::amber())}});
}

// One page scrolled to an offset: the bar with its hairline and the small
// title, the parallax head, then lines of content.
El headPane(ScrollController* c, double at) {
  const std::string title = "Scrolled " + std::to_string(static_cast<int>(at));
  El head = sizedBox(std::nullopt, kRowsHeadHeight,
                     center(Column({.mainAxisSize = MainAxisSize::min,
                                    .spacing = 8,
                                    .children = {make<VelmoAvatar>({.seed = "amber-fox-river", .size = kRowsHeadFace}),
                                                 rowsText("amber-fox-river", WremType::serif(20))}})));
  std::vector<El> lines{make<ParallaxHead>({.scrollController = c, .child = head})};
  for (int i = 1; i <= 24; ++i) {
    lines.push_back(textLine("Line " + std::to_string(i), WremColors::text2()));
  }
  BoxDecoration frame;
  frame.color = WremColors::surface();
  frame.border = Border::all(WremColors::line(), RowMetrics::groupBorder);
  frame.borderRadius = BorderRadius::circular(kRowsPaneRadius);
  return make<Container>(
      {.decoration = frame,
       .width = kRowsPaneWidth,
       .height = kRowsPaneHeight,
       .clip = true,
       .child = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                        .children = {make<PageBar>({.title = title,
                                                    .below = make<HeadTitle>({.scrollController = c,
                                                                              .title = "amber-fox-river"}),
                                                    .scrollController = c}),
                                     Expanded(make<SingleChildScrollView>(
                                         {.controller = c,
                                          .child = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                                                           .children = std::move(lines)})}))}})});
}

El barLine(const std::string& name, El bar) {
  return Row({.spacing = 16,
              .children = {sizedBox(kRowsSizeWidth * 3, std::nullopt,
                                    rowsText(name, WremType::sans({.color = WremColors::text2(), .size = 12}))),
                           sizedBox(kRowsBarWidth, std::nullopt, std::move(bar))}});
}

El bars() {
  return builder([](BuildContext& ctx) {
    ScreenInfo held = screenInfoOf(ctx);
    held.disableAnimations = true;
    return Column({.crossAxisAlignment = CrossAxisAlignment::start,
                   .spacing = 14,
                   .children = {barLine("Known, 0.37", make<WremBar>({.value = 0.37, .height = kRowsBarHeight})),
                                barLine("Known, 1.4 (full)", make<WremBar>({.value = 1.4, .height = kRowsBarHeight})),
                                barLine("Unknown", make<WremBar>({.height = kRowsBarHeight})),
                                barLine("Unknown, held", screenScope(held, make<WremBar>({.height = kRowsBarHeight}))),
                                barLine("Labelled, 0.62",
                                        make<WremBar>({.value = 0.62, .height = kRowsBarHeight,
                                                       .colour = WremColors::green(),
                                                       .label = std::string(kRowsBarLabel)}))}});
  });
}

struct FaceId {
  const char* seed;
};
constexpr std::array<FaceId, 6> kRowsSeeds = {{{"amber-fox-river"},
                                              {"birch-owl-stone"},
                                              {"zebra"},
                                              {"\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85-\xD9\x86\xD9\x88\xD8\xB1-\xD9\x82\xD9\x85\xD8\xB1"},
                                              {"\xE6\x9D\xB1\xE4\xBA\xAC-\xE5\xA4\xA7\xE9\x98\xAA-\xE4\xBA\xAC\xE9\x83\xBD"},
                                              {""}}};
constexpr std::array<std::int64_t, 8> kRowsChoices = {0, 53, 170, 301, 475, 690, 1151, -1};

// One row per size: its size, then the faces.
El faceRows(const std::function<El(double)>& facesAt) {
  std::vector<El> rows;
  for (double size : kRowsFaceSizes) {
    rows.push_back(Row({.spacing = 12,
                        .children = {sizedBox(kRowsSizeWidth, std::nullopt,
                                              rowsText(std::to_string(static_cast<int>(size)),
                                                       WremType::mono(10, {.color = WremColors::text3()}))),
                                     facesAt(size)}}));
  }
  return Column({.crossAxisAlignment = CrossAxisAlignment::start, .spacing = 14, .children = std::move(rows)});
}

El faces() {
  El initial = faceRows([](double size) {
    std::vector<El> cells;
    for (const FaceId& f : kRowsSeeds) cells.push_back(make<VelmoAvatar>({.seed = f.seed, .size = size}));
    return Row({.mainAxisSize = MainAxisSize::min, .spacing = 12, .children = std::move(cells)});
  });
  El marked = faceRows([](double size) {
    std::vector<El> cells;
    for (std::int64_t c : kRowsChoices) cells.push_back(make<VelmoAvatar>({.seed = "amber", .size = size, .choice = c}));
    return Row({.mainAxisSize = MainAxisSize::min, .spacing = 12, .children = std::move(cells)});
  });
  const TextStyle note = WremType::mono(10, {.color = WremColors::text2()});
  return Column({.crossAxisAlignment = CrossAxisAlignment::start,
                 .spacing = 10,
                 .children = {rowsText("INITIAL FACES: LATIN, ARABIC, CJK, EMPTY", note), initial, vgap(6),
                              rowsText("MARKED FACES: 0, 53, 170, 301, 475, 690, 1151, -1", note), marked}});
}

class DesignRows final : public StatefulElement {
 public:
  std::unique_ptr<StateBase> createState() const override;
};

class DesignRowsState final : public State<DesignRows> {
 public:
  El build(BuildContext&) override {
    std::vector<El> panes;
    for (std::size_t i = 0; i < controllers_.size(); ++i) panes.push_back(headPane(controllers_[i].get(), kRowsOffsets[i]));
    El header = Column({.crossAxisAlignment = CrossAxisAlignment::start,
                        .spacing = 6,
                        .children = {rowsText(kRowsPageLabel, WremType::serif(34)),
                                     rowsText("CARDS · ROWS · SWITCHES · BUTTONS · ACTIONS · MARKS · HEADS · BARS · FACES",
                                              WremType::mono(10.5, {.color = WremColors::text2()}))}});
    El body = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                      .spacing = 28,
                      .children = {header, rowsSection(kRowsCardsLabel, cards()),
                                   rowsSection(kRowsSettingsLabel, settingsRows()),
                                   rowsSection(kRowsButtonsLabel, buttons()),
                                   rowsSection(kRowsActionsLabel, actionsAndMarks()),
                                   rowsSection(kRowsHeadsLabel, Row({.spacing = 24, .children = std::move(panes)})),
                                   rowsSection(kRowsBarsLabel, bars()), rowsSection(kRowsFacesLabel, faces())}});
    return semanticsLabel(kRowsPageLabel,
                          coloredBox(WremColors::surface(),
                                     make<SingleChildScrollView>({.physics = WremScrollBehavior::physics(),
                                                                  .padding = EdgeInsets::all(kRowsSide),
                                                                  .child = std::move(body)})));
  }

 private:
  std::array<std::unique_ptr<ScrollController>, 3> controllers_ = {std::make_unique<ScrollController>(kRowsOffsets[0]),
                                                                    std::make_unique<ScrollController>(kRowsOffsets[1]),
                                                                    std::make_unique<ScrollController>(kRowsOffsets[2])};
};

std::unique_ptr<StateBase> DesignRows::createState() const { return std::make_unique<DesignRowsState>(); }

}  // namespace

El designRowsPage() { return wremThemed(buildWremTheme(), create<DesignRows>()); }

El designRowsApp() {
  return make<Navigator>({.initialRoutes = {pageRoute([](BuildContext&) { return designRowsPage(); }, {kRowsPageName})}});
}

}  // namespace velmo::controls::design

#include "controls/design_atmos.h"

#include <string>
#include <vector>

#include "controls/atmo_wash.h"
#include "controls/atmosphere.h"
#include "controls/chat_backdrop.h"
#include "controls/motion.h"
#include "controls/press_scale.h"
#include "controls/theme.h"
#include "runtime/task.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/scroll.h"
#include "ui/text_view.h"

namespace velmo::controls::design {

namespace {

using namespace ui;

// The page's own sizes.
constexpr double kAtmosSide = 28;
constexpr double kChatWidth = 160;
constexpr double kChatHeight = 250;
constexpr double kDriftWidth = 122;
constexpr double kDriftHeight = 170;
constexpr double kBubbleBoxWidth = 140;
constexpr double kBubbleBoxHeight = 74;
constexpr double kTileRadius = 12;
constexpr double kBubbleRadius = 16;
constexpr double kCellGap = 14;
constexpr double kSwatchCell = 72;
constexpr double kFrozen[] = {0, 0.25, 0.9};

El atmosLabel(const std::string& s, TextStyle st) {
  Text::Props p;
  p.text = s;
  p.style = std::move(st);
  p.maxLines = 1;
  p.softWrap = false;
  p.overflow = TextOverflow::ellipsis;
  return make<Text>(std::move(p));
}

El atmosSection(const char* head, El content) {
  return semanticsLabel(head, Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                                      .children = {atmosLabel(head, WremSection::style()), vgap(12), std::move(content)}}));
}

// A box of a chat: the page ground, the layer over it, rounded.
El chatBox(double w, double h, El layer) {
  return sizedBox(w, h,
                  clipRRect(BorderRadius::circular(kTileRadius),
                            make<Stack>({.fit = StackFit::expand, .children = {coloredBox(WremColors::ink()), std::move(layer)}})));
}

El atmosCaption(const std::string& s) { return atmosLabel(s, WremType::mono(10, {.color = WremColors::text2()})); }

El atmosCell(double w, const std::string& name, El body) {
  return semanticsLabel(name, sizedBox(w, std::nullopt,
                                       Column({.crossAxisAlignment = CrossAxisAlignment::start,
                                               .spacing = 6,
                                               .children = {std::move(body), atmosCaption(name)}})));
}

El chats() {
  std::vector<El> cells;
  for (Atmo a : kAtmos) {
    cells.push_back(atmosCell(kChatWidth, atmoLabel(a),
                         chatBox(kChatWidth, kChatHeight,
                                 make<ChatBackdrop>({.wall = {.atmo = a}, .memoKey = "design"}))));
  }
  return make<Wrap>({.spacing = kCellGap, .runSpacing = kCellGap, .children = std::move(cells)});
}

El swatches() {
  std::vector<El> cells;
  for (Atmo a : kAtmos) {
    BoxDecoration d;
    d.color = WremColors::surface2();
    d.shape = BoxShape::circle;
    d.border = Border::all(atmoAccent(a), 1);
    El swatch = make<DecoratedBox>({.decoration = d, .child = clipOval(atmoSwatch(a))});
    cells.push_back(atmosCell(kSwatchCell, atmoLabel(a), swatch));
  }
  return make<Wrap>({.spacing = kCellGap, .runSpacing = kCellGap, .children = std::move(cells)});
}

El drifts() {
  std::vector<El> cells;
  for (Atmo a : {Atmo::rain, Atmo::snow, Atmo::warmAfternoon}) {
    for (double p : kFrozen) {
      std::string phase = p == 0 ? "0" : p == 0.25 ? "0.25" : "0.9";
      cells.push_back(atmosCell(kDriftWidth, atmoLabel(a) + " · " + phase,
                           chatBox(kDriftWidth, kDriftHeight, atmoWashAt(a, p))));
    }
  }
  return make<Wrap>({.spacing = 12, .runSpacing = kCellGap, .children = std::move(cells)});
}

// An incoming bubble under the atmosphere's scope, over its wash.
El bubbleSample(Atmo a) {
  El bubble = builder([](BuildContext& ctx) {
    BoxDecoration d;
    d.color = atmoBubbleIn(ctx);
    d.borderRadius = BorderRadius::circular(kBubbleRadius);
    return align(Alignment::centerLeft,
                 padding(EdgeInsets::all(12),
                         make<Container>({.padding = EdgeInsets::symmetric(14, 9),
                                          .decoration = d,
                                          .child = atmosLabel(d.color->hex(), WremType::mono(10.5, {.color = WremColors::text()}))})));
  });
  return atmosCell(kBubbleBoxWidth, atmoLabel(a),
              atmoScope(a, chatBox(kBubbleBoxWidth, kBubbleBoxHeight,
                                   make<Stack>({.fit = StackFit::expand, .children = {atmoWashAt(a, 0), bubble}}))));
}

El bubbles() {
  std::vector<El> cells{bubbleSample(Atmo::none), bubbleSample(Atmo::dusk)};
  for (Atmo a : kAtmos) {
    if (atmoIsMood(a)) cells.push_back(bubbleSample(a));
  }
  return make<Wrap>({.spacing = kCellGap, .runSpacing = kCellGap, .children = std::move(cells)});
}

El atmosWhole() {
  El header = Column({.crossAxisAlignment = CrossAxisAlignment::start,
                      .spacing = 6,
                      .children = {atmosLabel(kAtmosPageLabel, WremType::serif(34)),
                                   atmosLabel("TINTS · PATTERNS · MOODS · DRIFTS · BUBBLES",
                                         WremType::mono(10.5, {.color = WremColors::text2()}))}});
  El body = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                    .spacing = 28,
                    .children = {header, atmosSection(kAtmosChatsLabel, chats()), atmosSection(kAtmosSwatchesLabel, swatches()),
                                 atmosSection(kAtmosDriftsLabel, drifts()), atmosSection(kAtmosBubblesLabel, bubbles())}});
  return semanticsLabel(kAtmosPageLabel,
                        coloredBox(WremColors::surface(),
                                   make<SingleChildScrollView>({.physics = WremScrollBehavior::physics(),
                                                                .padding = EdgeInsets::all(kAtmosSide),
                                                                .child = std::move(body)})));
}

}  // namespace atmos_page


El atmosPage() { return wremThemed(buildWremTheme(), builder([](BuildContext&) { return atmosWhole(); })); }

El atmosApp() {
  return make<Navigator>({.initialRoutes = {pageRoute([](BuildContext&) { return atmosPage(); }, {kAtmosPageName})}});
}

}  // namespace velmo::controls::design

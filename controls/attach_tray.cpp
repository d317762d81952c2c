#include "controls/attach_tray.h"

#include <cstdint>
#include <utility>

#include "controls/chat_cards_theme.h"
#include "l10n/l10n.h"
#include "l10n/numbers.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/text_view.h"

namespace velmo::controls {

ui::El trayRow(TrayRowFacts facts) {
  using namespace ui;
  std::vector<El> column;
  if (!facts.tiles.empty()) {
    const auto count = static_cast<std::int64_t>(facts.tiles.size());
    std::vector<El> tiles;
    for (auto& t : facts.tiles) tiles.push_back(keyed(Key(t.path), std::move(t.tile)));
    El list = make<SingleChildScrollView>(
        {.axis = Axis::horizontal,
         .padding = EdgeInsets::fromLTRB(cards::trayPadX, 0, cards::trayPadX, 0),
         .child = Row({.mainAxisSize = MainAxisSize::min,
                       .crossAxisAlignment = CrossAxisAlignment::start,
                       .spacing = cards::trayTileGap,
                       .children = std::move(tiles)})});
    column.push_back(make<Semantics>(
        {.label = loc::l10n().trayReadyToSend(loc::whole(count)),
         .container = true,
         .child = padding(EdgeInsets::fromLTRB(0, cards::trayPadTop, 0, cards::trayPadBottom),
                          sizedBox(std::nullopt, cards::trayTilesHeight, list))}));
  }
  if (facts.line) {
    // A warning about the files shown is rose; on its own the line is plain.
    TextStyle style;
    style.fontSize = cards::trayLine;
    style.color = facts.tiles.empty() ? facts.text : facts.rose;
    column.push_back(make<Semantics>(
        {.liveRegion = true,
         .child = padding(EdgeInsets::fromLTRB(cards::trayPadX, cards::trayLineTop, cards::trayPadX, cards::trayLineBottom),
                          make<Text>(Key("attach-tray-line"), {.text = *facts.line, .style = style}))}));
  }
  BoxDecoration deco;
  Border top;
  top.top = BorderSide{facts.border, cards::trayBorder};
  deco.border = top;
  return make<DecoratedBox>(Key("attach-tray"),
                            {.decoration = deco,
                             .child = Column({.mainAxisSize = MainAxisSize::min,
                                              .crossAxisAlignment = CrossAxisAlignment::stretch,
                                              .children = std::move(column)})});
}

}  // namespace velmo::controls

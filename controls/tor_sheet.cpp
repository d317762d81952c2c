#include "controls/tor_sheet.h"

#include <utility>
#include <vector>

#include "controls/sheet.h"
#include "controls/theme.h"
#include "controls/type.h"
#include "l10n/l10n.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/link_view_builder.h"
#include "ui/text_view.h"

namespace velmo::controls {

namespace {

using namespace ui;

constexpr double kTorTitleSize = 30;
constexpr double kTorLineSize = 12;
constexpr double kTorDetailSize = 14;
constexpr double kTorDetailHeight = 1.45;
constexpr double kTorModesSize = 12.5;
constexpr double kTorModesHeight = 1.4;

El torSheetText(const std::string& s, TextStyle st, TextAlign align = TextAlign::start) {
  return make<Text>({.text = s, .style = std::move(st), .align = align});
}

El torSheetContent(const TorSheetView& v) {
  const auto& w = loc::l10n();
  std::vector<El> items{
      make<Semantics>({.label = w.appTor(),
                       .header = true,
                       .excludeSemantics = true,
                       .child = torSheetText(w.appTor(), WremType::serif(kTorTitleSize, {.italic = true}))}),
      vgap(10),
      make<TorWarmupGraph>(v.graph),
      vgap(12),
      // The line is read through its live region, which leaves the percent out.
      make<Semantics>({.label = v.spokenLine,
                       .liveRegion = true,
                       .container = true,
                       .excludeSemantics = true,
                       .child = torSheetText(v.line, WremType::mono(kTorLineSize, {.color = WremColors::amberText()}),
                                             TextAlign::center)}),
  };
  if (v.detail) {
    items.push_back(vgap(14));
    items.push_back(torSheetText(*v.detail, WremType::sans({.height = kTorDetailHeight, .size = kTorDetailSize})));
    if (v.offerModes) {
      items.push_back(vgap(10));
      items.push_back(torSheetText(
          w.appRelayAndFastModes(),
          WremType::sans({.color = WremColors::text2(), .height = kTorModesHeight, .size = kTorModesSize})));
    }
  }
  return sheetFrame(std::move(items));
}

}  // namespace

El torSheetBody(TorSheetProps p) {
  using Builder = LinkViewBuilder<TorSheetView>;
  return make<Builder>(Builder::Props{
      .view = p.view ? p.view : [] { return TorSheetView{}; },
      .changesAt = [](const TorSheetView& v) { return v.changesAt; },
      .listenable = p.changes,
      .builder = [](BuildContext&, const TorSheetView& v) { return torSheetContent(v); }});
}

rt::Task<void> showTorSheet(BuildContext& ctx, TorSheetProps p) {
  auto shown = showWremSheetAny(ctx, [p](BuildContext&) { return torSheetBody(p); });
  co_await shown;
}

}  // namespace velmo::controls

#include "controls/preview_strip.h"

#include <limits>
#include <utility>

#include "controls/chat_cards_theme.h"
#include "controls/press_scale.h"
#include "controls/stroke_icon.h"
#include "controls/swaps.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/l10n.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::controls {

namespace preview_strip_impl {

using namespace ui;

const StrokePaths& linkPaths() {
  static const StrokePaths p = strokePaths({"M10 13.5a4 4 0 0 0 5.66 0l3-3a4 4 0 0 0-5.66-5.66l-1.5 1.5",
                                             "M14 10.5a4 4 0 0 0-5.66 0l-3 3a4 4 0 0 0 5.66 5.66l1.5-1.5"});
  return p;
}
const StrokePaths& hourglassPaths() {
  static const StrokePaths p =
      strokePaths({"M7 3.5h10", "M7 20.5h10", "M8 3.5c0 5 8 4.5 8 8.5s-8 3.5-8 8.5", "M16 3.5c0 5-8 4.5-8 8.5s8 3.5 8 8.5"});
  return p;
}
const StrokePaths& closePaths() {
  static const StrokePaths p = strokePaths({"M6.5 6.5l11 11", "M17.5 6.5l-11 11"});
  return p;
}

El stripIcon(const StrokePaths& paths, Color colour) {
  return make<StrokeIcon>({.paths = paths, .size = cards::previewIcon, .colour = colour});
}

El pill(const PreviewStrip::Props& p) {
  const auto& l = loc::l10n();
  const bool fetching = p.fetching;
  BoxDecoration fill;
  fill.color = WremColors::amber().withOpacity(cards::previewTintAlpha);
  fill.borderRadius = BorderRadius::circular(cards::previewPillRadius);
  El face = make<Container>(
      {.padding = EdgeInsets::symmetric(cards::previewPillPadX, 0),
       .decoration = fill,
       .height = cards::previewPillHeight,
       .child = Row({.mainAxisSize = MainAxisSize::min,
                     .children = {stripIcon(fetching ? hourglassPaths() : linkPaths(), WremColors::amberText()),
                                  hgap(cards::previewIconGap),
                                  make<Text>({.text = fetching ? l.previewStripFetchingOverTor() : l.previewStripAddPreview(),
                                              .style = WremType::sans({.color = WremColors::amberText(),
                                                                       .size = cards::previewText,
                                                                       .weight = FontWeight::medium}),
                                              .softWrap = false,
                                              .maxLines = 1})}})});
  auto add = p.onAdd;
  // Its label reads "Add preview" in both states; while fetching a tap does nothing.
  return align(Alignment::centerStart,
               make<PressScale>({.child = excludeSemantics(face),
                                 .onTap = [fetching, add] {
                                   if (!fetching && add) add();
                                 },
                                 .scale = cards::previewPressScale,
                                 .haptic = true,
                                 .label = l.previewStripAddPreview(),
                                 .radius = cards::previewPillHeight / 2}));
}

El card(const PreviewStrip::Props& p) {
  const auto& l = loc::l10n();
  BoxDecoration fill;
  fill.color = WremColors::surface2();
  fill.border = Border::all(WremColors::line2(), 1);
  fill.borderRadius = BorderRadius::circular(cards::previewCardRadius);
  auto drop = p.onDrop;
  El close = make<PressScale>(
      {.child = sizedBox(cards::previewClose, cards::previewClose,
                         center(make<StrokeIcon>({.paths = closePaths(), .size = cards::previewCloseIcon,
                                                  .colour = WremColors::text2()}))),
       .onTap = [drop] {
         if (drop) drop();
       },
       .scale = cards::previewPressScale,
       .haptic = true,
       .label = l.previewStripDropThePreview(),
       .radius = cards::previewClose / 2});
  El words = Column({.mainAxisSize = MainAxisSize::min,
                     .crossAxisAlignment = CrossAxisAlignment::stretch,
                     .children = {make<Text>({.text = p.preview->title,
                                              .style = WremType::sans({.color = WremColors::text(),
                                                                       .height = 1.3,
                                                                       .size = cards::previewTitle,
                                                                       .weight = FontWeight::semiBold}),
                                              .softWrap = false,
                                              .overflow = TextOverflow::ellipsis,
                                              .maxLines = 1}),
                                  make<Text>({.text = l.previewStripFetchedOverTor(p.preview->domain),
                                              .style = WremType::mono(cards::previewDomain, {.color = WremColors::text2()}),
                                              .softWrap = false,
                                              .overflow = TextOverflow::ellipsis,
                                              .maxLines = 1})}});
  return make<Container>({.padding = EdgeInsets::all(cards::previewCardPad),
                          .decoration = fill,
                          .child = Row({.children = {stripIcon(linkPaths(), WremColors::amberText()),
                                                     hgap(cards::previewCardPad), Expanded(words), close}})});
}

}  // namespace preview_strip_impl

ui::El PreviewStrip::build(ui::BuildContext& ctx) const {
  using namespace ui;
  El body;
  if (props.preview) {
    body = padding(EdgeInsets::symmetric(cards::previewPadX, cards::previewPadY), preview_strip_impl::card(props));
  } else if (props.link) {
    body = padding(EdgeInsets::symmetric(cards::previewPadX, cards::previewPadY), preview_strip_impl::pill(props));
  } else {
    body = sizedBox(std::numeric_limits<double>::infinity(), 0);
  }
  (void)ctx;
  return make<EaseSize>({.child = body, .duration = cards::previewSize, .alignment = Alignment::bottomCenter});
}

}  // namespace velmo::controls

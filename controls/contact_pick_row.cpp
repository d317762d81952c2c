#include "controls/contact_pick_row.h"

#include <utility>

#include "controls/avatar.h"
#include "controls/motion.h"
#include "controls/press_scale.h"
#include "controls/stroke_icon.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::controls {

using namespace ui;
using PRM = PickRowMetrics;

std::string ContactPickRow::shownName(const PickContact& c) {
  return c.nickname && !c.nickname->empty() ? *c.nickname : c.id;
}

El ContactPickRow::build(BuildContext& ctx) const {
  const bool still = motionStill(ctx);
  const bool picked = props.picked;
  const PickContact& c = props.contact;
  const bool named = c.nickname && !c.nickname->empty();
  const Color accent = WremColors::amber();

  El face = make<AnimatedContainer>(
      {.padding = EdgeInsets::all(PRM::ring),
       .decoration = BoxDecoration{.border = Border::all(picked ? accent : accent.withAlpha(0), PRM::ringWidth),
                                   .shape = BoxShape::circle},
       .duration = Duration(PRM::ringMs),
       .curve = curves::easeOut,
       .child = make<VelmoAvatar>({.seed = c.faceKey.empty() ? c.id : c.faceKey, .size = PRM::face,
                                   .choice = c.avatar})});
  face = make<AnimatedScale>({.scale = picked && !still ? PRM::pickedScale : 1.0,
                              .duration = Duration(still ? 0 : PRM::scaleMs),
                              .curve = houseCurve(),
                              .child = std::move(face)});

  std::vector<El> lines;
  const TextStyle nameStyle = named ? WremType::sans({.color = WremColors::text(), .height = 1.3, .size = PRM::nameSize,
                                                      .weight = FontWeight::medium})
                                    : WremType::mono(PRM::idAloneSize, {.color = WremColors::text(),
                                                                        .weight = FontWeight::medium});
  lines.push_back(make<Text>({.text = shownName(c), .style = nameStyle, .softWrap = false,
                              .overflow = TextOverflow::ellipsis, .maxLines = 1}));
  if (named) {
    lines.push_back(make<Text>({.text = c.id, .style = WremType::mono(PRM::idSize, {.color = WremColors::text3()}),
                                .softWrap = false, .overflow = TextOverflow::ellipsis, .maxLines = 1}));
  }
  if (props.note) {
    lines.push_back(vgap(PRM::noteGap));
    lines.push_back(make<Text>({.text = *props.note,
                                .style = WremType::sans({.color = WremColors::amberText(), .height = PRM::noteHeight,
                                                         .size = PRM::noteSize})}));
  }

  static const StrokePaths checkPath = strokePaths({"M6 12.5l4 4 8-9"});
  El check = make<StrokeIcon>({.paths = checkPath, .size = PRM::check, .colour = WremColors::onAmber(), .stroke = 2.4});
  check = make<AnimatedOpacity>({.opacity = picked ? 1.0 : 0.0, .duration = Duration(PRM::checkFadeMs), .child = check});
  check = make<AnimatedScale>({.scale = picked || still ? 1.0 : PRM::checkFrom,
                               .duration = Duration(still ? 0 : PRM::scaleMs),
                               .curve = houseCurve(),
                               .child = std::move(check)});
  El mark = make<AnimatedContainer>(
      {.alignment = Alignment::center,
       .decoration = BoxDecoration{.color = picked ? accent : accent.withAlpha(0),
                                   .border = Border::all(picked ? accent : WremColors::line2(), PRM::markBorder),
                                   .shape = BoxShape::circle},
       .width = PRM::mark,
       .height = PRM::mark,
       .duration = Duration(PRM::markMs),
       .child = std::move(check)});

  El row = Row({.children = {std::move(face), hgap(PRM::gap),
                             Expanded(Column({.mainAxisSize = MainAxisSize::min,
                                              .crossAxisAlignment = CrossAxisAlignment::start,
                                              .children = std::move(lines)})),
                             hgap(PRM::gap), std::move(mark)}});
  return make<Semantics>({.label = shownName(c),
                          .value = props.note.value_or(""),
                          // A button reads its value as its description.
                          .hint = props.note.value_or(""),
                          .button = true,
                          .selected = picked,
                          .onTap = props.onTap,
                          .excludeSemantics = true,
                          .child = make<PressScale>({.child = std::move(row), .onTap = props.onTap, .scale = PRM::press})});
}

}  // namespace velmo::controls

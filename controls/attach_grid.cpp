#include "controls/attach_grid.h"

#include <algorithm>
#include <utility>

#include "controls/chat_cards_theme.h"
#include "controls/media_bubbles.h"
#include "controls/press_scale.h"
#include "controls/sheet.h"
#include "controls/stroke_icon.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/desk_words.h"
#include "l10n/l10n.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/screen.h"
#include "ui/text_view.h"
#include "ui/view.h"

namespace velmo::controls {

namespace attach_grid_impl {

using namespace ui;

double startOf(int i) { return std::min(cards::gridStep * i, cards::gridLastStart); }

El glyph(const StrokePaths& paths, Color colour) {
  return make<StrokeIcon>({.paths = paths, .size = cards::gridIcon, .colour = colour});
}

const StrokePaths& cameraPaths() {
  static const StrokePaths p = strokePaths({"M4 8h3.2l1.8-2.5h6L16.8 8H20v11H4z", svgCircle(12, 13.2, 3.4)});
  return p;
}
const StrokePaths& picturesPaths() {
  static const StrokePaths p = strokePaths({svgRect(7.5, 4, 12.5, 12.5, 2), "M4.5 8v11a1 1 0 0 0 1 1h11",
                                             "M7.5 13.5l3.2-3.2 2.8 2.8 1.8-1.8 4.7 4.7"});
  return p;
}
const StrokePaths& videoPaths() {
  static const StrokePaths p = strokePaths({svgRect(3, 7, 12.5, 10, 2), "M15.5 11l5.5-3.2v8.4L15.5 13"});
  return p;
}
const StrokePaths& pollPaths() {
  static const StrokePaths p = strokePaths({"M6 20V11", "M12 20V4.5", "M18 20v-6.5", "M3.5 20h17"});
  return p;
}
const StrokePaths& gifPaths() {
  static const StrokePaths p = strokePaths({svgRect(2.5, 6, 19, 12, 2.5), "M10 10H8a1.5 1.5 0 0 0-1.5 1.5v1A1.5 1.5 0 0 0 8 14h2v-2H8.8",
                                             "M12.8 10v4", "M15.6 14v-4h2.9", "M15.6 12h2.2"});
  return p;
}
const StrokePaths& clipPaths() {
  static const StrokePaths p = strokePaths(
      {"M16.5 7.5l-7.2 7.2a1.9 1.9 0 0 0 2.7 2.7l7.2-7.2a3.8 3.8 0 0 0-5.4-5.4l-7.4 7.4a5.7 5.7 0 0 0 8.1 8.1l5-5"});
  return p;
}

// One tile: the tinted circle with the icon, the label below; one button for screen readers.
El tile(const AttachItem& item, std::function<void()> onTap) {
  BoxDecoration circle;
  circle.color = item.colour.withOpacity(cards::gridTintAlpha);
  circle.shape = BoxShape::circle;
  El face = Column({.mainAxisSize = MainAxisSize::min,
                    .children = {make<Container>({.alignment = Alignment::center,
                                                  .decoration = circle,
                                                  .width = cards::gridCircle,
                                                  .height = cards::gridCircle,
                                                  .child = item.icon ? item.icon(item.colour) : nullptr}),
                                 vgap(cards::gridLabelGap),
                                 make<Text>({.text = item.label,
                                             .style = WremType::sans({.color = WremColors::text(), .height = 1.3,
                                                                      .size = cards::gridLabel}),
                                             .align = TextAlign::center,
                                             .overflow = TextOverflow::ellipsis,
                                             .maxLines = 2})}});
  return make<PressScale>({.child = excludeSemantics(face),
                           .onTap = std::move(onTap),
                           .scale = cards::gridPressScale,
                           .haptic = true,
                           .label = item.label,
                           .radius = cards::gridCircle / 2});
}

// Item i popping in on the entrance clock.
El popping(const Controller& in, int i, El child) {
  return make<AnimatedBuilder>({.animation = in,
                                .builder = [in, i](BuildContext&, const El& c) {
                                  const double v = in->value();
                                  return opacity(AttachGrid::opacityAt(i, v), Transform::scale(AttachGrid::scaleAt(i, v), c));
                                },
                                .child = std::move(child)});
}

}  // namespace attach_grid_impl

double AttachGrid::scaleAt(int i, double v) {
  const double s = attach_grid_impl::startOf(i);
  const double t = ui::interval(s, std::min(1.0, s + cards::gridScaleSpan), ui::curves::easeOutBack)->transform(v);
  return cards::gridScaleFrom + (1 - cards::gridScaleFrom) * t;
}

double AttachGrid::opacityAt(int i, double v) {
  const double s = attach_grid_impl::startOf(i);
  return std::clamp(ui::interval(s, std::min(1.0, s + cards::gridFadeSpan), ui::curves::easeOut)->transform(v), 0.0, 1.0);
}

std::unique_ptr<ui::StateBase> AttachGrid::createState() const { return std::make_unique<AttachGridState>(); }

void AttachGridState::initState() {
  using namespace ui;
  in_ = AnimationController::create(vsync(), {.duration = cards::gridIn, .debugLabel = "attach grid"});
  std::weak_ptr<bool> alive = alive_;
  if (View* v = context().view()) {
    v->addPostFrameCallback([this, alive] {
      if (alive.expired() || !mounted()) return;
      entrance_.play(context(), in_);
    });
    v->requestFrame();
  }
}

void AttachGridState::didChangeDependencies() {
  if (entranceOff(context())) in_->setValue(1);
}

void AttachGridState::dispose() {
  alive_.reset();
  entrance_.dispose();
  in_->dispose();
}

ui::El AttachGridState::build(ui::BuildContext& ctx) {
  using namespace ui;
  using namespace attach_grid_impl;
  const auto& p = element().props;
  const int n = int(p.items.size());
  BuildContext* at = &ctx;
  std::vector<El> tiles;
  for (int i = 0; i < n; ++i) {
    auto action = p.items[std::size_t(i)].action;
    tiles.push_back(popping(in_, i, tile(p.items[std::size_t(i)], [at, action] {
                              closeSheet(*at);
                              if (action) action();
                            })));
  }
  El grid = make<LayoutBuilder>({.builder = [tiles](BuildContext&, const BoxConstraints& c) -> El {
    const double width = c.hasBoundedWidth() ? c.maxWidth : cards::gridCircle * 2 * cards::gridColumns;
    const double each = width / cards::gridColumns;
    std::vector<El> rows;
    for (std::size_t i = 0; i < tiles.size(); i += cards::gridColumns) {
      std::vector<El> row;
      for (std::size_t j = i; j < std::min(tiles.size(), i + cards::gridColumns); ++j)
        row.push_back(sizedBox(each, std::nullopt, tiles[j]));
      if (!rows.empty()) rows.push_back(vgap(cards::gridRowGap));
      rows.push_back(Row({.mainAxisAlignment = MainAxisAlignment::center,
                          .crossAxisAlignment = CrossAxisAlignment::start,
                          .children = std::move(row)}));
    }
    return Column({.mainAxisSize = MainAxisSize::min, .children = std::move(rows)});
  }});
  El note = popping(
      in_, n,
      padding(EdgeInsets::fromLTRB(SheetMetrics::frameSide, cards::gridNoteTop, SheetMetrics::frameSide, cards::gridNoteBottom),
              Row({.mainAxisAlignment = MainAxisAlignment::center,
                   .children = {mediaGlyph(MediaGlyph::shield, cards::gridNoteIcon, WremColors::text2()),
                                hgap(cards::gridNoteGap),
                                make<Flexible>({.child = make<Text>({.text = p.note,
                                                                     .style = WremType::sans({.color = WremColors::text2(),
                                                                                              .size = cards::gridNoteText}),
                                                                     .align = TextAlign::center})})}})));
  const double bottom = screenInfoOf(ctx).padding.bottom;
  return padding(EdgeInsets::fromLTRB(0, 0, 0, bottom),
                 Column({.mainAxisSize = MainAxisSize::min,
                         .children = {sheetHandle(), padding(EdgeInsets::symmetric(0, cards::gridPadY), grid), note}}));
}

std::vector<AttachItem> attachChoices(AttachScreen screen, const AttachActions& a) {
  using namespace attach_grid_impl;
  const auto& l = loc::l10n();
  const bool group = screen == AttachScreen::group;
  std::vector<AttachItem> out;
  auto add = [&out](const StrokePaths& paths, ui::Color c, std::string label, std::function<void()> action) {
    out.push_back({[paths](ui::Color colour) { return glyph(paths, colour); }, c, std::move(label), std::move(action)});
  };
  if (!ui::Platform::isDesktop()) add(cameraPaths(), WremColors::amber(), l.chatCamera(), a.camera);
  add(picturesPaths(), WremColors::sky(), group ? l.groupChatGalleryShown() : l.chatGalleryShown(), a.pictures);
  add(videoPaths(), WremColors::rose(), l.chatVideo(), a.video);
  if (group) add(pollPaths(), WremColors::green(), l.pollAttach(), a.poll);
  add(gifPaths(), WremColors::violet(), group ? l.groupChatGifFromPhoneShown() : l.chatGifFromPhoneShown(), a.gif);
  add(clipPaths(), WremColors::amber(), l.chatFile2(), a.file);
  return out;
}

rt::Task<void> showAttachGrid(ui::BuildContext& ctx, std::vector<AttachItem> items) {
  std::string note = loc::l10n().chatNoExifNeverSaved();
  auto shown = showWremSheetAny(ctx, [items = std::move(items), note](ui::BuildContext&) {
    return ui::make<AttachGrid>({.items = items, .note = note});
  });
  co_await shown;
}

}  // namespace velmo::controls

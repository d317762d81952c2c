// The shared-pictures section of the contact and group pages.
#include "controls/shared_media.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "controls/decode_px.h"
#include "controls/page_bar.h"
#include "controls/press_scale.h"
#include "controls/rows.h"
#include "controls/rows_more.h"
#include "controls/sealed_picture.h"
#include "controls/swaps.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "controls/viewer_controls.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "l10n/numbers.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/screen.h"
#include "ui/text_view.h"

namespace velmo::controls {

using namespace ui;
using S = SharedMediaMetrics;

double sharedTileSide(double width) { return std::max(0.0, (width - 3 * S::tileGap) / 4); }

std::int64_t sharedMoreAt(int position, std::int64_t count) { return position == 3 && count > 4 ? count - 3 : 0; }

El MissingTile::build(BuildContext&) const {
  return sizedBox(side, side,
                  coloredBox(WremColors::surface2(),
                             center(viewerGlyph(ViewerGlyph::pictureCrossed, side * S::missingIconShare,
                                                WremColors::text3()))));
}

namespace shared_media_impl {
namespace {

El blankTile(double side) {
  BoxDecoration d;
  d.color = WremColors::surface2();
  d.borderRadius = BorderRadius::circular(S::tileRadius);
  return sizedBox(side, side, make<DecoratedBox>({.decoration = d}));
}

El tile(BuildContext& ctx, const std::string& path, double side, std::int64_t more) {
  SealedPicture::Props sp;
  sp.path = path;
  const int px = static_cast<int>(std::lround(side * screenInfoOf(ctx).devicePixelRatio));
  if (auto at = storedPicturePath(path)) sp.image = mediaImage(*at, std::max(1, px));
  sp.fit = BoxFit::cover;
  sp.quality = FilterQuality::medium;
  sp.onError = [side](BuildContext&, const std::string&) -> El { return create<MissingTile>(side); };
  std::vector<El> layers = {Positioned::fill(make<SealedPicture>(std::move(sp)))};
  if (more > 0) {
    layers.push_back(Positioned::fill(coloredBox(
        WremColors::ink().withOpacity(S::moreVeil),
        center(make<Text>({.text = "+" + loc::whole(more),
                           .style = WremType::mono(S::moreSize,
                                                   {.color = WremColors::amber(), .weight = FontWeight::semiBold}),
                           .maxLines = 1})))));
  }
  return sizedBox(side, side,
                  clipRRect(BorderRadius::circular(S::tileRadius),
                            make<Stack>({.fit = StackFit::expand, .children = std::move(layers)})));
}

// Four squares across the width; `at` gives the one at a position (none: an empty place).
El row(std::function<El(BuildContext&, int, double)> at) {
  return make<LayoutBuilder>({.builder = [at](BuildContext& ctx, const BoxConstraints& c) {
    const double side = sharedTileSide(c.maxWidth);
    std::vector<El> cells;
    for (int i = 0; i < 4; ++i) {
      if (i > 0) cells.push_back(hgap(S::tileGap));
      El cell = at(ctx, i, side);
      cells.push_back(cell ? cell : sizedBox(side, side));
    }
    return Row({.children = std::move(cells)});
  }});
}

}  // namespace
}  // namespace shared_media_impl

El SharedMediaSection::build(BuildContext&) const {
  using namespace shared_media_impl;
  const auto& l = loc::l10n();
  const auto& p = props;
  El state;
  if (!p.loaded) {
    state = keyed(Key("media-waiting"),
                  Column({.mainAxisSize = MainAxisSize::min,
                          .crossAxisAlignment = CrossAxisAlignment::stretch,
                          .children = {make<PageSection>({.title = l.groupInfoSharedMedia()}),
                                       row([](BuildContext&, int, double side) { return blankTile(side); })}}));
  } else if (p.count <= 0) {
    state = keyed(Key("media-none"),
                  make<WremGroup>({.children = {make<WremRow>({.title = l.contactNothingSharedYet(),
                                                              .icon = viewerGlyphPaths(ViewerGlyph::library)})}}));
  } else {
    const std::string title = l.contactSharedMedia(loc::whole(p.count));
    const std::vector<std::string> paths(p.paths.begin(), p.paths.begin() + std::min<std::size_t>(4, p.paths.size()));
    const std::int64_t count = p.count;
    El tiles = row([paths, count](BuildContext& ctx, int i, double side) -> El {
      if (i >= static_cast<int>(paths.size())) return nullptr;
      return tile(ctx, paths[static_cast<std::size_t>(i)], side, sharedMoreAt(i, count));
    });
    state = keyed(Key("media-some"),
                  Column({.mainAxisSize = MainAxisSize::min,
                          .crossAxisAlignment = CrossAxisAlignment::stretch,
                          .children = {make<PageSection>({.title = title}),
                                       make<PressScale>({.child = std::move(tiles),
                                                         .onTap = p.onOpen,
                                                         .scale = S::rowPressed,
                                                         .label = title,
                                                         .radius = S::rowRadius})}}));
  }
  return make<EaseSize>({.child = make<FadeSwap>({.child = std::move(state)}),
                         .duration = Duration(S::easeMs),
                         .alignment = Alignment::topCenter});
}

}  // namespace velmo::controls

// The shared-pictures gallery of a chat.
#include "screens/media_gallery_screen.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "controls/decode_px.h"
#include "controls/empty_conversation.h"
#include "controls/motion.h"
#include "controls/page_bar.h"
#include "controls/photo_viewer.h"
#include "controls/press_scale.h"
#include "controls/sealed_picture.h"
#include "controls/shared_media.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "controls/viewer_controls.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "runtime/task.h"
#include "ui/basic.h"
#include "ui/flights.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/screen.h"
#include "ui/text_view.h"

namespace velmo::screens {

using namespace ui;
using controls::WremColors;
using controls::WremType;
using S = controls::SharedMediaMetrics;

GalleryGrid galleryGrid(double width, bool desktop) {
  const double inner = std::max(0.0, width - 2 * S::gridGap);
  int columns = S::gridColumns;
  if (desktop) columns = std::max(1, static_cast<int>(std::ceil((inner + S::gridGap) / (S::gridTileMost + S::gridGap))));
  const double side = std::max(0.0, (inner - (columns - 1) * S::gridGap) / columns);
  return {columns, side};
}

namespace {

El galleryTile(const std::string& path, bool secure) {
  const std::string tag = controls::photoHeroTag(path, "gallery");
  controls::SealedPicture::Props sp;
  sp.path = path;
  if (auto at = controls::storedPicturePath(path)) sp.image = controls::mediaImage(*at, S::gridDecode);
  sp.fit = BoxFit::cover;
  sp.quality = FilterQuality::low;
  sp.onError = [](BuildContext&, const std::string&) -> El {
    return coloredBox(WremColors::surface2(),
                      center(controls::viewerGlyph(controls::ViewerGlyph::pictureCrossed, S::gridBrokenIcon,
                                                   WremColors::text3())));
  };
  El hero = make<controls::WremHero>({.tag = tag, .child = make<controls::SealedPicture>(std::move(sp))});
  return make<Builder>({.builder = [hero, path, tag, secure](BuildContext& ctx) -> El {
    BuildContext* at = &ctx;
    return make<controls::PressScale>({.child = hero,
                                       .onTap = [at, path, tag, secure] {
                                         rt::detach(controls::openPhoto(*at, path, 0, secure, tag), "gallery photo");
                                       },
                                       .scale = S::gridPressed,
                                       .radius = S::gridRadius});
  }});
}

El grid(const MediaGalleryScreen::Props& p) {
  auto paths = std::make_shared<const std::vector<std::string>>(p.paths);
  auto locked = std::make_shared<const std::set<std::string>>(p.protectedPaths);
  return make<LayoutBuilder>({.builder = [paths, locked](BuildContext&, const BoxConstraints& c) -> El {
    const GalleryGrid g = galleryGrid(c.maxWidth, Platform::isDesktop());
    const int n = static_cast<int>(paths->size());
    const int rows = (n + g.columns - 1) / g.columns;
    return make<ListView>({.itemCount = rows,
                           .itemBuilder = [paths, locked, g, n](BuildContext&, int r) -> El {
                             std::vector<El> cells;
                             for (int col = 0; col < g.columns; ++col) {
                               if (col > 0) cells.push_back(hgap(S::gridGap));
                               const int i = r * g.columns + col;
                               El cell = sizedBox(g.side, g.side);
                               if (i < n) {
                                 const std::string& path = (*paths)[static_cast<std::size_t>(i)];
                                 cell = keyed(Key(path), sizedBox(g.side, g.side, galleryTile(path, locked->count(path) > 0)));
                               }
                               cells.push_back(std::move(cell));
                             }
                             return padding(EdgeInsets::fromLTRB(0, 0, 0, S::gridGap), Row({.children = std::move(cells)}));
                           },
                           .padding = EdgeInsets::fromLTRB(S::gridGap, S::gridGap, S::gridGap, 0),
                           .itemExtent = g.side + S::gridGap});
  }});
}

}  // namespace

El MediaGalleryScreen::build(BuildContext&) const {
  const auto& l = loc::l10n();
  const auto& p = props;
  El below = make<Text>({.text = l.chatSharedPhotoCount(static_cast<int>(p.paths.size()), p.name),
                         .style = WremType::mono(S::countSize, {.color = WremColors::text3()}),
                         .maxLines = 1});
  El body;
  if (p.paths.empty()) {
    body = make<controls::EmptyConversation>({.icon = controls::viewerGlyphPaths(controls::ViewerGlyph::library),
                                              .title = l.chatNoPhotosInThis(),
                                              .big = false});
  } else {
    body = grid(p);
  }
  return make<Container>(
      {.color = WremColors::surface(),
       .child = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                        .children = {make<controls::PageBar>({.title = l.chatSharedPhotos(), .below = below}),
                                     Expanded(std::move(body))}})});
}

RoutePtr mediaGalleryRoute(MediaGalleryScreen::Props props) {
  return controls::wremRoute(make<MediaGalleryScreen>(std::move(props)), RouteSettings{"media-gallery"});
}

}  // namespace velmo::screens

// The album viewer and its picture pages.
#include "controls/album_viewer.h"

#include <algorithm>
#include <utility>

#include "controls/album_grid.h"
#include "controls/decode_px.h"
#include "controls/motion.h"
#include "controls/page_bar.h"
#include "controls/press_scale.h"
#include "controls/sealed_picture.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "controls/video_viewer.h"
#include "controls/viewer_controls.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "l10n/numbers.h"
#include "media/albums.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/flights.h"
#include "ui/focus.h"
#include "ui/gestures.h"
#include "ui/layout.h"
#include "ui/screen.h"
#include "ui/text_view.h"

namespace velmo::controls {

using namespace ui;
using M = ViewerMetrics;

namespace album_viewer_impl {
namespace {

// Set while an album is being prepared: other openings are dropped.
bool albumBeingOpened = false;

Duration albumMs(bool still, int ms) { return Duration(still ? 0 : ms); }

}  // namespace
}  // namespace album_viewer_impl

using album_viewer_impl::albumBeingOpened;
using album_viewer_impl::albumMs;

bool albumOpening() { return albumBeingOpened; }

// ---- the picture page ------------------------------------------------------------------------------------------

std::unique_ptr<StateBase> PhotoPage::createState() const { return std::make_unique<PhotoPageState>(); }

void PhotoPageState::initState() {
  zoom_ = std::make_unique<ZoomSteps>(vsync(), &matrix_, [this](bool z) {
    if (!mounted()) return;
    setState();
    if (auto& f = element().props.onZoom) f(z);
  });
}

void PhotoPageState::dispose() { zoom_.reset(); }

void PhotoPageState::tap() {
  if (zoom_->zoomed()) {
    zoom_->zoomTo(Matrix(), motionStill(context()));
    return;
  }
  if (auto& f = element().props.onTap) f();
}

void PhotoPageState::doubleTap() {
  std::optional<Rect> box;
  if (Node* n = viewerKey_.currentContext(); n && n->renderBox()) box = n->globalRect();
  zoom_->doubleTap(box, motionStill(context()));
}

El PhotoPageState::build(BuildContext& ctx) {
  const auto& p = element().props;
  const int width = screenPx(ctx, 2);
  SealedPicture::Props sp;
  sp.path = p.path;
  if (auto at = storedPicturePath(p.path)) sp.image = mediaImage(*at, width);
  sp.fit = BoxFit::contain;
  sp.shaped = true;
  sp.maxPx = width;
  sp.background = WremColors::black().withOpacity(0);
  sp.quality = FilterQuality::medium;
  sp.keepShrunk = true;
  sp.onError = [](BuildContext&, const std::string&) {
    return center(viewerGlyph(ViewerGlyph::pictureCrossed, M::brokenIcon, WremColors::text3()));
  };
  const bool zoomed = zoom_->zoomed();
  El surface = keyed(Key(viewerKey_), make<ZoomView>({.controller = &matrix_,
                                                      .minScale = M::minZoom,
                                                      .maxScale = M::maxZoom,
                                                      .panEnabled = zoomed,
                                                      .onInteractionStart = [this] { zoom_->gestureStarted(); },
                                                      .onInteractionEnd = [this] { zoom_->gestureEnded(); },
                                                      .child = make<SealedPicture>(std::move(sp))}));
  GestureDetector::Props g;
  g.onTap = [this] { tap(); };
  g.onDoubleTapDown = [this](const TapDetails& d) { zoom_->tapAt = d.globalPosition; };
  g.onDoubleTap = [this] { doubleTap(); };
  g.behavior = HitTestBehavior::opaque;
  g.child = padding(screenInfoOf(ctx).padding, center(std::move(surface)));
  return make<Semantics>({.label = loc::l10n().appPhoto(),
                          .image = true,
                          .child = make<GestureDetector>(std::move(g))});
}

// ---- the viewer ------------------------------------------------------------------------------------------------

std::unique_ptr<StateBase> AlbumViewer::createState() const { return std::make_unique<AlbumViewerState>(); }

void AlbumViewerState::initState() {
  settle_ = std::make_unique<DragSettle>(vsync(), [this](double v) {
    if (mounted()) setState([&] { drag_.offset = v; });
  });
  listenRoute();
}

void AlbumViewerState::listenRoute() {
  route_.reset();
  if (auto r = element().props.route) route_ = rt::listen(r->changes(), [this] {
    if (mounted()) setState();
  });
}

void AlbumViewerState::didUpdateElement(const AlbumViewer& old) {
  if (old.props.route != element().props.route) listenRoute();
}

void AlbumViewerState::dispose() {
  *alive_ = false;
  route_.reset();
  settle_.reset();
  pages_.reset();
}

PageController& AlbumViewerState::pages() {
  if (!pages_) pages_ = std::make_unique<PageController>(element().props.start);
  return *pages_;
}

int AlbumViewerState::at() {
  if (!at_) at_ = element().props.start;
  return *at_;
}

void AlbumViewerState::step(int delta) {
  const int target = at() + delta;
  if (target < 0 || target >= static_cast<int>(element().props.items.size())) return;
  PageController& c = pages();
  if (!c.hasClients()) return;
  if (motionStill(context())) {
    c.jumpToPage(target);
    return;
  }
  rt::detach(c.animateToPage(target, Duration(M::stepMs), houseCurve()), "album step");
}

void AlbumViewerState::close() {
  if (closing_) return;
  closing_ = true;
  leaveViewer(context());
}

void AlbumViewerState::dragUpdate(double dy) {
  settle_->stop();
  if (drag_.update(dy)) haptic(Haptic::lightImpact);
  setState();
}

void AlbumViewerState::dragEnd(double velocity) {
  const bool closes = endDismiss(drag_, *settle_, velocity, motionStill(context()), alive_, [this] {
    if (mounted()) setState([&] { drag_.offset = 0; });
  });
  if (closes) close();
}

void AlbumViewerState::zoom(bool z) {
  if (z == zoomed_) return;
  setState([&] { zoomed_ = z; });
}

void AlbumViewerState::pageChanged(int i) {
  haptic(Haptic::selectionClick);
  setState([&] {
    at_ = i;
    zoomed_ = false;
  });
}

bool AlbumViewerState::key(const KeyEvent& e) {
  if (e.action == KeyAction::up) return false;
  const bool rtl = directionOf(context()) == TextDirection::rtl;
  if (e.logicalKey == keys::Right) {
    step(rtl ? -1 : 1);
    return true;
  }
  if (e.logicalKey == keys::Left) {
    step(rtl ? 1 : -1);
    return true;
  }
  if (e.logicalKey == keys::Escape) {
    if (e.action == KeyAction::down) close();
    return true;
  }
  return false;
}

El AlbumViewerState::page(BuildContext&, int i) {
  const auto& p = element().props;
  const AlbumItem& item = p.items[static_cast<std::size_t>(i)];
  const bool current = i == at();
  El body;
  if (item.video) {
    body = make<VideoPage>({.path = item.path,
                            .current = current,
                            .route = p.route,
                            .onChrome = [this](bool shown) {
                              if (!mounted() || shown == chromeShown_) return;
                              setState([&] { chromeShown_ = shown; });
                            }});
  } else {
    body = make<PhotoPage>({.path = item.path,
                            .onZoom = [this](bool z) { zoom(z); },
                            .onTap = [this] { setState([&] { chromeShown_ = !chromeShown_; }); }});
  }
  // Every page carries its flight; only the page on screen takes part in one.
  const std::string path = item.path;
  const bool video = item.video;
  body = make<WremHero>({.tag = albumHeroTag(path),
                         .shuttle = [path, video](BuildContext&, const Anim& a, HeroFlightDirection, BuildContext&,
                                                  BuildContext&) { return albumFlight(a, path, video); },
                         .child = std::move(body)});
  body = heroMode(p.hero && current, std::move(body));
  return keyed(Key(std::string(item.video ? "v" : "p") + item.path), std::move(body));
}

El AlbumViewerState::top(BuildContext& ctx, double x) {
  const auto& l = loc::l10n();
  const bool still = motionStill(ctx);
  const int n = static_cast<int>(element().props.items.size());
  const std::string counter =
      l.albumCounter(loc::whole(static_cast<std::int64_t>(at()) + 1), loc::whole(static_cast<std::int64_t>(n)));
  El counterText = make<AnimatedSwitcher>(
      {.child = keyed(Key::of(at()), make<Text>({.text = counter,
                                                  .style = WremType::sans({.color = viewerInk(),
                                                                           .size = M::counterSize,
                                                                           .weight = FontWeight::semiBold}),
                                                  .align = TextAlign::center,
                                                  .maxLines = 1})),
       .duration = albumMs(still, M::counterMs),
       .transitionBuilder = [](El child, Anim a) -> El {
         return make<FadeTransition>({.opacity = drive<double>(a,
                                                               [](double v) {
                                                                 return std::clamp(houseCurve()->transform(v), 0.0, 1.0);
                                                               }),
                                      .child = std::move(child)});
       }});
  El announced = make<Semantics>(
      {.label = counter, .liveRegion = true, .excludeSemantics = true, .child = std::move(counterText)});
  BoxDecoration shade;
  shade.gradient = Gradient::linear(Alignment::topCenter, Alignment::bottomCenter,
                                    {WremColors::black().withOpacity(M::topShade), WremColors::black().withOpacity(0)});
  const double safeTop = screenInfoOf(ctx).padding.top;
  El row = Row({.children = {make<ViewerRound>({.size = M::barButton,
                                                .label = l.commonClose(),
                                                .onTap = [this] { close(); },
                                                .icon = viewerGlyph(ViewerGlyph::close, M::closeIcon, viewerInk())}),
                             Expanded(center(std::move(announced))), sizedBox(M::barButton, M::barButton)}});
  return make<ViewerFade>(
      {.shown = chromeShown_,
       .value = x,
       .child = make<DecoratedBox>(
           {.decoration = shade,
            .child = padding(EdgeInsets::fromLTRB(M::barPadH, safeTop + M::barPadV, M::barPadH, M::barPadV),
                             std::move(row))})});
}

El AlbumViewerState::sides(BuildContext&, double x) {
  const auto& l = loc::l10n();
  const int n = static_cast<int>(element().props.items.size());
  const bool open = chromeShown_ && !zoomed_;
  El previous = make<ViewerFade>({.shown = open && at() > 0,
                                  .value = x,
                                  .child = make<ViewerRound>({.size = M::barButton,
                                                              .label = l.albumPrevious(),
                                                              .onTap = [this] { step(-1); },
                                                              .icon = viewerGlyph(ViewerGlyph::chevronStart,
                                                                                  M::chevronIcon, viewerInk())})});
  El next = make<ViewerFade>({.shown = open && at() < n - 1,
                              .value = x,
                              .child = make<ViewerRound>({.size = M::barButton,
                                                          .label = l.albumNext(),
                                                          .onTap = [this] { step(1); },
                                                          .icon = viewerGlyph(ViewerGlyph::chevronEnd, M::chevronIcon,
                                                                              viewerInk())})});
  return padding(EdgeInsets::symmetric(M::sideInset, 0),
                 Row({.crossAxisAlignment = CrossAxisAlignment::center,
                      .children = {std::move(previous), Spacer(), std::move(next)}}));
}

El AlbumViewerState::build(BuildContext& ctx) {
  const auto& p = element().props;
  const double route = p.route ? p.route->value() : 1.0;
  const double f = dragProgress(drag_.offset);
  const double x = route * (1 - f);
  El backdrop = coloredBox(WremColors::black().withOpacity(viewerBackdrop(route, drag_.offset)), expandBox());
  El pager = make<PageView>({.itemCount = static_cast<int>(p.items.size()),
                             .itemBuilder = [this](BuildContext& c, int i) { return page(c, i); },
                             .controller = &pages(),
                             .onPageChanged = [this](int i) { pageChanged(i); },
                             .swipeable = !zoomed_});
  El moved = Transform::translate(Offset(0, drag_.offset), Transform::scale(viewerShrink(drag_.offset), std::move(pager)));
  std::vector<El> layers = {Positioned::fill(std::move(backdrop)), Positioned::fill(std::move(moved)),
                            make<Positioned>({.left = 0.0, .top = 0.0, .right = 0.0, .child = top(ctx, x)})};
  if (Platform::isDesktop() && p.items.size() >= 2) layers.push_back(Positioned::fill(sides(ctx, x)));
  El screen = make<Stack>({.fit = StackFit::expand, .children = std::move(layers)});
  // One detector whether or not a picture is zoomed (the pages keep their
  // place in the tree); while zoomed it has no drags.
  GestureDetector::Props drags;
  if (!zoomed_) {
    drags.onVerticalDragUpdate = [this](const DragUpdateDetails& d) { dragUpdate(d.primaryDelta); };
    drags.onVerticalDragEnd = [this](const DragEndDetails& d) { dragEnd(d.primaryVelocity); };
    drags.onVerticalDragCancel = [this] { dragEnd(0); };
  }
  drags.behavior = HitTestBehavior::translucent;
  drags.child = std::move(screen);
  screen = make<GestureDetector>(std::move(drags));
  if (Platform::isDesktop()) {
    screen = make<Focus>({.debugLabel = "album viewer",
                          .autofocus = true,
                          .onKeyEvent = [this](FocusNode&, const KeyEvent& e) { return key(e); },
                          .child = std::move(screen)});
  }
  return screen;
}

// ---- opening ---------------------------------------------------------------------------------------------------

rt::Task<void> openAlbum(BuildContext& ctx, std::vector<AlbumItem> items, int start, bool secure) {
  if (albumBeingOpened || items.empty()) co_return;
  dropFocus(ctx);
  const int at = std::clamp(start, 0, static_cast<int>(items.size()) - 1);
  const bool still = motionStill(ctx);
  auto mounted = ctx.mountedToken();
  albumBeingOpened = true;
  try {
    const AlbumItem& first = items[static_cast<std::size_t>(at)];
    if (!first.video) {
      if (auto file = storedPicturePath(first.path)) {
        ui::SourcePtr ahead = mediaImage(*file, screenPx(ctx, 2));
        auto decoding = decodeAhead(std::move(ahead), M::decodeWaitMs);
        co_await decoding;
      }
    }
  } catch (...) {
    albumBeingOpened = false;
    throw;
  }
  albumBeingOpened = false;
  if (!*mounted) co_return;
  const bool secret = secure || std::any_of(items.begin(), items.end(), [](const AlbumItem& i) { return i.video; });
  auto route = viewerRoute(
      [items, at, still](BuildContext&, const Anim& a) {
        return make<AlbumViewer>({.items = items, .start = at, .route = a, .hero = !still});
      },
      still ? M::albumStillInMs : M::routeInMs, still ? M::albumStillOutMs : M::routeOutMs, still, true);
  auto viewing = pushViewer(ctx, std::move(route), secret);
  co_await viewing;
}

El albumOpener(std::vector<AlbumMember> members, double width, bool secure) {
  std::vector<std::optional<media::AlbumTile>> tiles;
  std::vector<std::optional<std::string>> paths;
  std::vector<AlbumItem> items;
  for (const AlbumMember& m : members) {
    tiles.push_back(media::AlbumTile{.path = m.path, .video = m.video});
    paths.push_back(m.path);
    if (m.path) items.push_back({*m.path, m.video});
  }
  return make<Builder>({.builder = [tiles, paths, items, width, secure](BuildContext& ctx) -> El {
    BuildContext* here = &ctx;
    return make<AlbumGrid>({.tiles = tiles, .width = width, .onOpen = [here, paths, items, secure](std::size_t place) {
                              auto at = media::albumOpenAt(place, paths);
                              if (!at) return;
                              rt::detach(openAlbum(*here, items, static_cast<int>(*at), secure), "album");
                            }});
  }});
}

}  // namespace velmo::controls

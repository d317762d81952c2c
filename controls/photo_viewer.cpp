// The single-picture viewer.
#include "controls/photo_viewer.h"

#include <utility>

#include "controls/decode_px.h"
#include "controls/motion.h"
#include "controls/page_bar.h"
#include "controls/press_scale.h"
#include "controls/sealed_picture.h"
#include "controls/theme_colors.h"
#include "controls/viewer_controls.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/flights.h"
#include "ui/gestures.h"
#include "ui/layout.h"

namespace velmo::controls {

using namespace ui;
using M = ViewerMetrics;

namespace photo_viewer_impl {
namespace {

// Set while a picture is being prepared: other openings are dropped.
bool photoBeingOpened = false;

El plainPicture(const SourcePtr& image, BoxFit fit) {
  if (!image) return sizedBox(0, 0);
  return make<Image>({.source = image, .fit = fit, .quality = FilterQuality::medium, .gapless = true});
}

}  // namespace
}  // namespace photo_viewer_impl

using photo_viewer_impl::plainPicture;
using photo_viewer_impl::photoBeingOpened;

std::string photoHeroTag(const std::string& path, const std::string& from) {
  return std::string("photo") + '\x1f' + path + '\x1f' + from;
}

El photoFlight(const Anim& animation, SourcePtr image, double radius) {
  return make<AnimatedBuilder>({.animation = animation, .builder = [animation, image, radius](BuildContext&, const El&) {
                                  const double r = radius * (1 - animation->value());
                                  return clipRRect(BorderRadius::circular(r), plainPicture(image, BoxFit::cover));
                                }});
}

bool photoOpening() { return photoBeingOpened; }

// ---- the viewer ------------------------------------------------------------------------------------------------

std::unique_ptr<StateBase> PhotoViewer::createState() const { return std::make_unique<PhotoViewerState>(); }

void PhotoViewerState::initState() {
  zoom_ = std::make_unique<ZoomSteps>(vsync(), &matrix_, [this](bool) {
    if (mounted()) setState();
  });
  settle_ = std::make_unique<DragSettle>(vsync(), [this](double v) {
    if (mounted()) setState([&] { drag_.offset = v; });
  });
  listenRoute();
}

void PhotoViewerState::listenRoute() {
  route_.reset();
  if (auto r = element().props.route) route_ = rt::listen(r->changes(), [this] {
    if (mounted()) setState();
  });
}

void PhotoViewerState::didUpdateElement(const PhotoViewer& old) {
  if (old.props.route != element().props.route) listenRoute();
}

void PhotoViewerState::dispose() {
  *alive_ = false;
  route_.reset();
  settle_.reset();
  zoom_.reset();
}

void PhotoViewerState::tap() {
  if (zoom_->zoomed()) {
    zoom_->zoomTo(Matrix(), motionStill(context()));
    return;
  }
  close();
}

void PhotoViewerState::doubleTap() {
  std::optional<Rect> box;
  if (Node* n = viewerKey_.currentContext(); n && n->renderBox()) box = n->globalRect();
  zoom_->doubleTap(box, motionStill(context()));
}

void PhotoViewerState::dragUpdate(double dy) {
  settle_->stop();
  if (drag_.update(dy)) haptic(Haptic::lightImpact);
  setState();
}

void PhotoViewerState::dragEnd(double velocity) {
  const bool closes = endDismiss(drag_, *settle_, velocity, motionStill(context()), alive_, [this] {
    if (mounted()) setState([&] { drag_.offset = 0; });
  });
  if (closes) close();
}

void PhotoViewerState::close() {
  if (closing_) return;
  closing_ = true;
  // The flight back starts from the whole picture.
  matrix_.setValue(Matrix());
  leaveViewer(context());
}

El PhotoViewerState::build(BuildContext& ctx) {
  const auto& p = element().props;
  const double route = p.route ? p.route->value() : 1.0;
  const bool zoomed = zoom_->zoomed();
  El picture;
  if (p.media) {
    SealedPicture::Props sp;
    sp.path = p.media->path;
    sp.image = p.image;
    sp.fit = BoxFit::contain;
    sp.shaped = true;
    sp.maxPx = p.media->width;
    sp.background = WremColors::black().withOpacity(0);
    sp.quality = FilterQuality::medium;
    sp.keepShrunk = true;
    picture = make<SealedPicture>(std::move(sp));
  } else {
    picture = plainPicture(p.image, BoxFit::contain);
  }
  El surface = keyed(Key(viewerKey_), make<ZoomView>({.controller = &matrix_,
                                                      .minScale = M::minZoom,
                                                      .maxScale = M::maxZoom,
                                                      .panEnabled = zoomed,
                                                      .onInteractionStart = [this] { zoom_->gestureStarted(); },
                                                      .onInteractionEnd = [this] { zoom_->gestureEnded(); },
                                                      .child = std::move(picture)}));
  if (!p.tag.empty()) {
    SourcePtr image = p.image;
    const double radius = p.radius;
    surface = make<WremHero>({.tag = p.tag,
                              .shuttle = [image, radius](BuildContext&, const Anim& a, HeroFlightDirection,
                                                         BuildContext&, BuildContext&) {
                                return photoFlight(a, image, radius);
                              },
                              .child = std::move(surface)});
  }
  const EdgeInsets safe = screenInfoOf(ctx).padding;
  El content = padding(safe, center(Transform::translate(
                                 Offset(0, drag_.offset), Transform::scale(viewerShrink(drag_.offset), std::move(surface)))));
  El backdrop = coloredBox(WremColors::black().withOpacity(viewerBackdrop(route, drag_.offset)), expandBox());
  GestureDetector::Props g;
  g.onTap = [this] { tap(); };
  g.onDoubleTapDown = [this](const TapDetails& d) { zoom_->tapAt = d.globalPosition; };
  g.onDoubleTap = [this] { doubleTap(); };
  if (!zoomed) {
    g.onVerticalDragUpdate = [this](const DragUpdateDetails& d) { dragUpdate(d.primaryDelta); };
    g.onVerticalDragEnd = [this](const DragEndDetails& d) { dragEnd(d.primaryVelocity); };
    g.onVerticalDragCancel = [this] { dragEnd(0); };
  }
  g.behavior = HitTestBehavior::opaque;
  g.child = make<Stack>({.fit = StackFit::expand,
                         .children = {Positioned::fill(std::move(backdrop)), Positioned::fill(std::move(content))}});
  return make<GestureDetector>(std::move(g));
}

// ---- opening ---------------------------------------------------------------------------------------------------

rt::Task<void> openPhotoImage(BuildContext& ctx, SourcePtr image, bool secure, std::string tag, double radius,
                              std::string label, std::optional<PhotoMedia> media) {
  if (photoBeingOpened) co_return;
  dropFocus(ctx);
  auto mounted = ctx.mountedToken();
  photoBeingOpened = true;
  try {
    auto decoding = decodeAhead(image, M::decodeWaitMs);
    co_await decoding;
  } catch (...) {
    photoBeingOpened = false;
    throw;
  }
  photoBeingOpened = false;
  if (!*mounted) co_return;
  auto route = viewerRoute(
      [image, media, tag, radius, label](BuildContext&, const Anim& a) -> El {
        El viewer = make<PhotoViewer>({.image = image, .media = media, .tag = tag, .radius = radius, .route = a});
        if (label.empty()) return viewer;
        return make<Semantics>({.label = label, .image = true, .child = std::move(viewer)});
      },
      M::routeInMs, M::routeOutMs, false, false);
  auto viewing = pushViewer(ctx, std::move(route), secure);
  co_await viewing;
}

rt::Task<void> openPhoto(BuildContext& ctx, std::string path, double radius, bool secure, std::string tag) {
  const int width = screenPx(ctx, 2);
  SourcePtr image;
  if (auto at = storedPicturePath(path)) image = mediaImage(*at, width);
  PhotoMedia media{.path = path, .width = width};
  auto viewing = openPhotoImage(ctx, std::move(image), secure, std::move(tag), radius, std::string(), std::move(media));
  co_await viewing;
}

}  // namespace velmo::controls

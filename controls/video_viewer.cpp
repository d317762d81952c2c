// The album's video page and the single video viewer.
#include "controls/video_viewer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "controls/media_bubbles.h"
#include "controls/motion.h"
#include "controls/page_bar.h"
#include "controls/press_scale.h"
#include "controls/theme_colors.h"
#include "controls/toast.h"
#include "controls/type.h"
#include "controls/video_bubble.h"
#include "controls/video_channel.h"
#include "controls/viewer_controls.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/flights.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::controls {

namespace video_viewer_impl {
namespace {

using namespace ui;
using M = ViewerMetrics;

// The poster of a video as the stored-picture view draws it (black behind;
// only the ground when no poster is known).
El posterOf(const std::string& path, const media::VideoFacts& facts) {
  PictureAsk ask;
  ask.path = path;
  if (facts && facts->jpeg && !facts->wiped) ask.bytes = *facts->jpeg;
  ask.fit = BoxFit::cover;
  ask.background = WremColors::black();
  return chatMediaPort().sealedPicture(ask);
}

El frameOf(const std::string& path, const VideoPlayer& p, const media::VideoFacts& facts) {
  El texture = p.started && p.playerId ? viewerHost()->texture(*p.playerId) : nullptr;
  return make<VideoFrame>({.aspect = p.aspect, .turns = p.turns, .picture = posterOf(path, facts), .texture = texture});
}

El bigPlay(const VideoPlayer& p, std::function<void()> onTap, double accentSize) {
  const auto& l = loc::l10n();
  return make<ViewerRound>({.size = M::bigPlay,
                            .label = p.ended ? l.videoViewerPlayAgain() : l.videoViewerPlay(),
                            .onTap = std::move(onTap),
                            .icon = viewerGlyph(p.ended ? ViewerGlyph::replay : ViewerGlyph::play, accentSize,
                                                WremColors::amber())});
}

// The bottom bar, always left to right: play or pause, the elapsed time, the
// scrubber and the length.
El controlBar(BuildContext& ctx, VideoPlayer& p, double button, bool swapIcon) {
  const auto& l = loc::l10n();
  const bool still = motionStill(ctx);
  El icon = viewerGlyph(p.playing ? ViewerGlyph::pause : ViewerGlyph::play, M::barIcon, viewerInk());
  if (swapIcon) {
    icon = make<AnimatedSwitcher>({.child = keyed(Key(p.playing ? "pause" : "play"), std::move(icon)),
                                   .duration = Duration(still ? 0 : M::iconSwapMs),
                                   .transitionBuilder = [still](El child, Anim a) -> El {
                                     El faded = make<FadeTransition>({.opacity = a, .child = std::move(child)});
                                     if (still) return faded;
                                     return make<ScaleTransition>(
                                         {.scale = drive<double>(a, [](double v) {
                                            return M::iconSwapFrom + (1 - M::iconSwapFrom) * v;
                                          }),
                                          .child = std::move(faded)});
                                   }});
  }
  VideoPlayer* player = &p;
  std::function<void()> toggle;
  if (p.playerId) toggle = [player] { player->toggle(); };
  const double bottom = screenInfoOf(ctx).padding.bottom;
  BoxDecoration shade;
  shade.gradient = Gradient::linear(Alignment::topCenter, Alignment::bottomCenter,
                                    {WremColors::black().withOpacity(0), WremColors::black().withOpacity(M::bottomShade)});
  return make<DecoratedBox>(
      {.decoration = shade,
       .child = padding(EdgeInsets::fromLTRB(M::barPadH, M::barPadV, M::barPadH, M::barPadV + bottom),
                        Row({.textDirection = TextDirection::ltr,
                             .children = {make<ViewerRound>({.size = button,
                                                             .label = p.playing ? l.videoViewerPause() : l.videoViewerPlay(),
                                                             .onTap = std::move(toggle),
                                                             .icon = std::move(icon),
                                                             .flat = true}),
                                          hgap(M::timeGap), create<ViewerTime>(p.elapsedMs()), hgap(M::scrubGap),
                                          Expanded(playerScrubber(p)),
                                          hgap(M::scrubGap), create<ViewerTime>(p.lengthMs)}}))});
}

El cannotPlayText() {
  return make<Text>({.text = loc::l10n().videoViewerCannotPlayShown(),
                     .style = WremType::sans({.color = viewerInk(), .size = M::cannotPlaySize}),
                     .align = TextAlign::center});
}

}  // namespace
}  // namespace video_viewer_impl

ui::El videoFlight(const ui::Anim& animation, const std::string& path) {
  using namespace ui;
  using M = ViewerMetrics;
  return make<AnimatedBuilder>({.animation = animation, .builder = [animation, path](BuildContext&, const El&) {
                                  const double radius = M::videoFlightRadius * (1 - animation->value());
                                  auto facts = media::videoInfoNow(path);
                                  El picture;
                                  if (facts && facts->jpeg && !facts->wiped) {
                                    PictureAsk ask;
                                    ask.path = path;
                                    ask.bytes = *facts->jpeg;
                                    picture = chatMediaPort().sealedPicture(ask);
                                  } else {
                                    picture = coloredBox(WremColors::black(), expandBox());
                                  }
                                  return clipRRect(BorderRadius::circular(radius), std::move(picture));
                                }});
}

// ---- the album's video page -------------------------------------------------------------------------------------

std::unique_ptr<ui::StateBase> VideoPage::createState() const { return std::make_unique<VideoPageState>(); }

void VideoPageState::initState() {
  VideoPlayer::Parts parts;
  parts.kind = VideoPlayerKind::page;
  parts.path = element().props.path;
  parts.current = [this] { return element().props.current; };
  parts.arrived = [this] {
    const auto& r = element().props.route;
    return !r || r->isCompleted();
  };
  parts.onChrome = [this](bool shown) {
    if (auto& f = element().props.onChrome) f(shown);
  };
  parts.changed = [this] {
    if (mounted()) setState();
  };
  player_ = std::make_unique<VideoPlayer>(std::move(parts));
  listenRoute();
  player_->start();
}

void VideoPageState::listenRoute() {
  route_.reset();
  if (auto r = element().props.route) route_ = rt::listen(r->statusChanges(), [this] {
    if (mounted() && element().props.route && element().props.route->isCompleted()) player_->routeArrived();
  });
}

void VideoPageState::didUpdateElement(const VideoPage& old) {
  if (old.props.route != element().props.route) listenRoute();
  if (old.props.current != element().props.current) player_->currentChanged(element().props.current, old.props.current);
}

void VideoPageState::dispose() {
  route_.reset();
  player_->end();
}

ui::El VideoPageState::build(ui::BuildContext& ctx) {
  using namespace video_viewer_impl;
  VideoPlayer& p = *player_;
  VideoPlayer* player = player_.get();
  El body;
  if (p.cannotPlay) {
    body = center(cannotPlayText());
  } else {
    const bool still = motionStill(ctx);
    std::function<void()> big = [player] {
      if (!player->playerId) {
        rt::detach(player->open(true), "video: open");
      } else {
        player->toggle();
      }
    };
    El button = make<IgnorePointer>({.ignoring = p.playing,
                                     .child = make<AnimatedOpacity>({.opacity = p.playing ? 0.0 : 1.0,
                                                                     .duration = Duration(still ? 0 : M::fadeMs),
                                                                     .child = bigPlay(p, std::move(big), M::bigPlayIcon)})});
    const bool barShown = p.chromeShown || !p.playing;
    El bar = make<IgnorePointer>({.ignoring = !barShown,
                                  .child = make<AnimatedOpacity>({.opacity = barShown ? 1.0 : 0.0,
                                                                  .duration = Duration(still ? 0 : M::fadeMs),
                                                                  .child = controlBar(ctx, p, M::pageBarButton, false)})});
    body = make<Stack>({.fit = StackFit::expand,
                        .children = {center(frameOf(element().props.path, p, p.info)), center(button),
                                     make<Positioned>({.left = 0.0, .right = 0.0, .bottom = 0.0, .child = bar})}});
  }
  GestureDetector::Props g;
  g.onTap = [player] { player->tap(); };
  if (!p.cannotPlay) g.onDoubleTap = [player] { player->toggle(); };
  g.behavior = HitTestBehavior::opaque;
  g.child = std::move(body);
  return make<GestureDetector>(std::move(g));
}

// ---- the single video viewer --------------------------------------------------------------------------------------

std::unique_ptr<ui::StateBase> VideoViewer::createState() const { return std::make_unique<VideoViewerState>(); }

void VideoViewerState::initState() {
  VideoPlayer::Parts parts;
  parts.kind = VideoPlayerKind::viewer;
  parts.path = element().props.path;
  parts.arrived = [this] {
    const auto& r = element().props.route;
    return !r || r->isCompleted();
  };
  parts.changed = [this] {
    if (mounted()) setState();
  };
  player_ = std::make_unique<VideoPlayer>(std::move(parts));
  settle_ = std::make_unique<DragSettle>(vsync(), [this](double v) {
    if (!mounted()) return;
    setState([&] { drag_.offset = v; });
  });
  if (auto r = element().props.route) {
    route_ = rt::listen(r->changes(), [this] {
      if (mounted()) setState();
    });
    statusRoute_ = rt::listen(r->statusChanges(), [this] {
      if (mounted() && element().props.route->isCompleted()) player_->routeArrived();
    });
  }
  player_->start();
}

void VideoViewerState::dispose() {
  *alive_ = false;
  route_.reset();
  statusRoute_.reset();
  player_->end();
  settle_.reset();
}

void VideoViewerState::dragUpdate(double dy) {
  settle_->stop();
  const bool crossed = drag_.update(dy);
  if (crossed) haptic(Haptic::lightImpact);
  setState();
}

void VideoViewerState::dragEnd(double velocity) {
  const bool closes = endDismiss(drag_, *settle_, velocity, motionStill(context()), alive_, [this] {
    if (mounted()) setState([&] { drag_.offset = 0; });
  });
  if (closes) close();
}

void VideoViewerState::close() {
  if (closing_) return;
  closing_ = true;
  rt::detach(player_->pause(), "video: pause on close");
  leaveViewer(context());
}

void VideoViewerState::tapVideo() {
  VideoPlayer& p = *player_;
  p.chromeShown = !p.chromeShown;
  if (p.chromeShown) p.hideSoon();
  setState();
}

void VideoViewerState::openElsewhere() {
  const auto alive = alive_;
  FileOpenView view{.context = [this, alive]() -> ui::BuildContext* {
                      return *alive && mounted() ? &context() : nullptr;
                    },
                    .toast = [this, alive](const std::string& t) {
                      if (*alive && mounted()) showWremToast(context(), t);
                    }};
  auto opening = openReceivedFile(view, element().props.path, element().props.fileName);
  opening.onDone([this, alive] {
    if (!*alive || !mounted() || closing_) return;
    closing_ = true;
    leaveViewer(context());
  });
}

ui::El VideoViewerState::video(ui::BuildContext&) {
  using namespace video_viewer_impl;
  const std::string& path = element().props.path;
  El frame = frameOf(path, *player_, media::videoInfoNow(path));
  return make<WremHero>({.tag = videoHeroTag(path),
                         .shuttle = [path](BuildContext&, const Anim& a, HeroFlightDirection, BuildContext&,
                                           BuildContext&) { return videoFlight(a, path); },
                         .child = std::move(frame)});
}

ui::El VideoViewerState::cannotPlay(ui::BuildContext&) {
  using namespace video_viewer_impl;
  const auto& l = loc::l10n();
  const auto& p = element().props;
  std::vector<El> column = {viewerGlyph(ViewerGlyph::film, M::filmIcon, WremColors::amber()), vgap(M::panelGap),
                            cannotPlayText(), vgap(M::panelGap)};
  if (p.kept) {
    column.push_back(make<Text>({.text = keptOpenLine(p.where),
                                 .style = WremType::sans({.color = viewerInk(), .size = M::keptLineSize}),
                                 .align = TextAlign::center}));
  } else {
    BoxDecoration outline;
    outline.border = Border::all(WremColors::amber(), M::panelButtonBorder);
    outline.borderRadius = BorderRadius::circular(M::panelButtonRadius);
    El label = make<Text>({.text = l.videoViewerOpenElsewhere(),
                           .style = WremType::sans({.color = WremColors::amber(),
                                                    .size = M::panelButtonSize,
                                                    .weight = FontWeight::semiBold})});
    column.push_back(make<PressScale>(
        {.child = make<DecoratedBox>(
             {.decoration = outline,
              .child = padding(EdgeInsets::symmetric(M::panelButtonPadH, M::panelButtonPadV), std::move(label))}),
         .onTap = [this] { openElsewhere(); },
         .scale = M::panelPressed,
         .haptic = true,
         .label = l.videoViewerOpenElsewhere(),
         .radius = M::panelButtonRadius}));
  }
  column.push_back(vgap(M::panelGap));
  column.push_back(make<PressScale>(
      {.child = padding(EdgeInsets::symmetric(M::panelButtonPadH, M::panelButtonPadV),
                        make<Text>({.text = l.commonClose(),
                                    .style = WremType::sans({.color = WremColors::text3(), .size = M::panelCloseSize})})),
       .onTap = [this] { close(); },
       .scale = M::panelPressed,
       .haptic = true,
       .label = l.commonClose()}));
  return padding(EdgeInsets::symmetric(M::panelSide, 0),
                 Column({.mainAxisSize = MainAxisSize::min, .children = std::move(column)}));
}

ui::El VideoViewerState::chrome(ui::BuildContext& ctx, double x) {
  using namespace video_viewer_impl;
  const auto& l = loc::l10n();
  VideoPlayer& p = *player_;
  VideoPlayer* player = player_.get();
  const bool shown = p.chromeShown || !p.playing;
  const EdgeInsets safe = screenInfoOf(ctx).padding;
  El close = make<ViewerFade>({.shown = shown,
                               .value = x,
                               .child = make<ViewerRound>({.size = M::viewerClose,
                                                           .label = l.commonClose(),
                                                           .onTap = [this] { this->close(); },
                                                           .icon = viewerGlyph(ViewerGlyph::close, M::closeIcon,
                                                                               viewerInk())})});
  const bool bigShown = p.playerId && !p.playing && drag_.offset == 0;
  El big = make<ViewerFade>(
      {.shown = bigShown, .value = x, .child = bigPlay(p, [player] { player->toggle(); }, M::bigPlayIcon)});
  El bar = make<ViewerFade>({.shown = shown, .value = x, .child = controlBar(ctx, p, M::viewerBarButton, true)});
  return make<Stack>({.fit = StackFit::expand,
                      .children = {make<Positioned>({.top = safe.top + M::viewerCloseInsetY,
                                                     .start = M::viewerCloseInsetX,
                                                     .child = close}),
                                   center(big),
                                   make<Positioned>({.left = 0.0, .right = 0.0, .bottom = 0.0, .child = bar})}});
}

ui::El VideoViewerState::build(ui::BuildContext& ctx) {
  using namespace video_viewer_impl;
  const auto& props = element().props;
  VideoPlayer& p = *player_;
  const double route = props.route ? props.route->value() : 1.0;
  const double f = dragProgress(drag_.offset);
  const double x = route * (1 - f);
  El backdrop = make<GestureDetector>({.onTap = [this] { tapVideo(); },
                                       .behavior = HitTestBehavior::opaque,
                                       .child = coloredBox(WremColors::black().withOpacity(viewerBackdrop(route, drag_.offset)),
                                                           expandBox())});
  GestureDetector::Props tap;
  tap.onTap = [this] { tapVideo(); };
  if (!p.cannotPlay) tap.onDoubleTap = [this] { player_->toggle(); };
  tap.child = p.cannotPlay ? cannotPlay(ctx) : video(ctx);
  El content = Transform::translate(Offset(0, drag_.offset),
                                    Transform::scale(viewerShrink(drag_.offset), center(make<GestureDetector>(std::move(tap)))));
  std::vector<El> layers = {Positioned::fill(std::move(backdrop)), Positioned::fill(std::move(content))};
  if (!p.cannotPlay) layers.push_back(Positioned::fill(chrome(ctx, x)));
  GestureDetector::Props drags;
  drags.onVerticalDragUpdate = [this](const DragUpdateDetails& d) { dragUpdate(d.primaryDelta); };
  drags.onVerticalDragEnd = [this](const DragEndDetails& d) { dragEnd(d.primaryVelocity); };
  drags.onVerticalDragCancel = [this] { dragEnd(0); };
  drags.behavior = HitTestBehavior::translucent;
  drags.child = make<Stack>({.fit = StackFit::expand, .children = std::move(layers)});
  return make<GestureDetector>(std::move(drags));
}

// ---- opening -------------------------------------------------------------------------------------------------------

rt::Task<void> openVideo(ui::BuildContext& ctx, std::string fileName, std::string path, bool kept, media::KeptIn where) {
  using M = ViewerMetrics;
  dropFocus(ctx);
  auto route = viewerRoute(
      [fileName, path, kept, where](ui::BuildContext&, const ui::Anim& a) {
        return ui::make<VideoViewer>({.path = path, .fileName = fileName, .route = a, .kept = kept, .where = where});
      },
      M::routeInMs, M::routeOutMs, false, false);
  auto pushing = pushViewer(ctx, std::move(route), true);
  co_await pushing;
}

}  // namespace velmo::controls

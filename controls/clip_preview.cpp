// The inline clip player.
#include "controls/clip_preview.h"

#include <algorithm>
#include <utility>

#include "controls/media_bubbles.h"
#include "controls/motion.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "controls/video_channel.h"
#include "controls/viewer_controls.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "media/video_facts.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::controls {

namespace clip_preview_impl {
namespace {

using namespace ui;
using C = ClipMetrics;
using V = ViewerMetrics;

Duration clipMs(bool still, int ms) { return Duration(still ? 0 : ms); }

// The aspect before a player answers: the known facts' (16/9 without a height), else 16/9.
double factsAspect(const media::VideoFacts& info) {
  if (!info || info->height == 0) return 16.0 / 9.0;
  return double(info->width) / double(info->height);
}

El clipStill(const std::string& path, const media::VideoFacts& info) {
  PictureAsk ask;
  ask.path = path;
  if (info && info->jpeg && !info->wiped) ask.bytes = *info->jpeg;
  ask.fit = BoxFit::cover;
  ask.background = WremColors::black();
  return chatMediaPort().sealedPicture(ask);
}

El clipCannotPlay() {
  return center(Column({.mainAxisSize = MainAxisSize::min,
                        .children = {viewerGlyph(ViewerGlyph::film, C::movieIcon, WremColors::amber()),
                                     vgap(C::cannotPlayGap),
                                     make<Text>({.text = loc::l10n().videoViewerCannotPlayShown(),
                                                 .style = WremType::sans({.color = viewerInk(), .size = C::cannotPlaySize}),
                                                 .align = TextAlign::center})}}));
}

}  // namespace
}  // namespace clip_preview_impl

namespace clip_preview_impl {
namespace {

// The poster of the facts known now; asks for them once when none are known
// and rebuilds when they arrive.
class PosterOf final : public ui::StatefulElement {
 public:
  explicit PosterOf(std::string path) : path(std::move(path)) {}
  std::string path;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class PosterOfState final : public ui::State<PosterOf> {
 public:
  void initState() override {
    info_ = media::videoInfoNow(element().path);
    if (info_) return;
    auto asking = media::videoInfoFor(element().path);
    const std::weak_ptr<bool> alive = alive_;
    asking.onDone([this, alive, asking] {
      auto a = alive.lock();
      if (!a || !*a || !mounted() || asking.failed()) return;
      if (auto facts = asking.get()) setState([&] { info_ = facts; });
    });
  }
  void dispose() override { *alive_ = false; }
  ui::El build(ui::BuildContext&) override {
    using namespace ui;
    if (info_ && info_->jpeg && !info_->wiped) {
      PictureAsk ask;
      ask.path = element().path;
      ask.bytes = *info_->jpeg;
      ask.fit = BoxFit::cover;
      return chatMediaPort().sealedPicture(ask);
    }
    return coloredBox(WremColors::surface2(), expandBox());
  }

 private:
  media::VideoFacts info_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

std::unique_ptr<ui::StateBase> PosterOf::createState() const { return std::make_unique<PosterOfState>(); }

}  // namespace
}  // namespace clip_preview_impl

ui::El clipPoster(const std::string& path, double badge, double veil, double icon) {
  using namespace ui;
  BoxDecoration disc;
  disc.color = WremColors::black().withOpacity(veil);
  disc.shape = BoxShape::circle;
  El mark = make<Container>({.decoration = disc,
                             .width = badge,
                             .height = badge,
                             .child = center(viewerGlyph(ViewerGlyph::play, icon, WremColors::amber()))});
  return make<Semantics>({.label = loc::l10n().videoBubbleVideo(),
                          .image = true,
                          .excludeSemantics = true,
                          .child = make<Stack>({.fit = StackFit::expand,
                                                .children = {create<clip_preview_impl::PosterOf>(path), center(std::move(mark))}})});
}

double clipAspect(double aspect) { return std::clamp(aspect, ClipMetrics::minAspect, ClipMetrics::maxAspect); }

std::unique_ptr<ui::StateBase> ClipPreview::createState() const { return std::make_unique<ClipPreviewState>(); }

void ClipPreviewState::initState() {
  VideoPlayer::Parts parts;
  parts.kind = VideoPlayerKind::clip;
  parts.path = element().props.path;
  parts.autoplay = element().props.autoplay;
  parts.still = [this] { return mounted() && ui::motionStill(context()); };
  parts.changed = [this] {
    if (mounted()) setState();
  };
  player_ = std::make_unique<VideoPlayer>(std::move(parts));
  player_->start();
}

void ClipPreviewState::dispose() { player_->end(); }

ui::El ClipPreviewState::build(ui::BuildContext& ctx) {
  using namespace ui;
  using namespace clip_preview_impl;
  const auto& l = loc::l10n();
  const auto& props = element().props;
  VideoPlayer& p = *player_;
  VideoPlayer* player = player_.get();
  const bool still = motionStill(ctx);
  const double aspect = clipAspect(p.playerId ? p.aspect : factsAspect(p.info));

  std::function<void()> toggle;
  if (p.playerId) toggle = [player] { player->toggle(); };

  El picture;
  if (p.cannotPlay) {
    picture = clipCannotPlay();
  } else {
    El texture = p.started && p.playerId ? viewerHost()->texture(*p.playerId) : nullptr;
    picture = make<VideoFrame>({.aspect = aspect, .turns = p.turns, .picture = clipStill(props.path, p.info),
                                .texture = std::move(texture)});
  }
  GestureDetector::Props tap;
  if (!p.cannotPlay) tap.onTap = toggle;
  tap.behavior = HitTestBehavior::opaque;
  tap.child = make<Semantics>({.label = l.videoBubbleVideo(), .image = true, .child = std::move(picture)});
  std::vector<El> layers{Positioned::fill(make<GestureDetector>(std::move(tap)))};

  if (!p.cannotPlay) {
    const bool bigShown = !p.playing && p.playerId && !p.dragValue;
    El big = make<ViewerRound>({.size = C::bigPlay,
                                .label = p.ended ? l.videoViewerPlayAgain() : l.videoViewerPlay(),
                                .onTap = toggle,
                                .icon = viewerGlyph(p.ended ? ViewerGlyph::replay : ViewerGlyph::play, C::bigPlayIcon,
                                                    WremColors::amber())});
    big = make<AnimatedScale>({.scale = bigShown ? 1.0 : C::bigShrunk,
                               .duration = clipMs(still, C::bigShrinkMs),
                               .curve = curves::fastOutSlowIn,
                               .child = std::move(big)});
    big = make<AnimatedOpacity>({.opacity = bigShown ? 1.0 : 0.0,
                                 .duration = clipMs(still, C::bigFadeMs),
                                 .curve = curves::easeOut,
                                 .child = std::move(big)});
    layers.push_back(center(make<IgnorePointer>({.ignoring = !bigShown, .child = std::move(big)})));

    El icon = viewerGlyph(p.playing ? ViewerGlyph::pause : ViewerGlyph::play, V::barIcon, viewerInk());
    BoxDecoration shade;
    shade.gradient = Gradient::linear(Alignment::topCenter, Alignment::bottomCenter,
                                      {WremColors::black().withOpacity(0), WremColors::black().withOpacity(V::bottomShade)});
    El bar = make<DecoratedBox>(
        {.decoration = shade,
         .child = padding(EdgeInsets::fromLTRB(V::barPadH, V::barPadV, V::barPadH, V::barPadV),
                          Row({.textDirection = TextDirection::ltr,
                               .children = {make<ViewerRound>({.size = C::barButton,
                                                               .label = p.playing ? l.videoViewerPause() : l.videoViewerPlay(),
                                                               .onTap = toggle,
                                                               .icon = make<AnimatedSwitcher>(
                                                                   {.child = keyed(Key(p.playing ? "pause" : "play"), std::move(icon)),
                                                                    .duration = clipMs(still, V::iconSwapMs)}),
                                                               .flat = true}),
                                            hgap(V::scrubGap), create<ViewerTime>(p.elapsedMs()), hgap(V::scrubGap),
                                            Expanded(playerScrubber(p)),
                                            hgap(V::scrubGap), create<ViewerTime>(p.lengthMs)}}))});
    layers.push_back(make<Positioned>({.left = 0.0, .right = 0.0, .bottom = 0.0, .child = std::move(bar)}));
  }
  if (props.overlay) {
    layers.push_back(make<Positioned>({.top = C::overlayInset,
                                       .start = C::overlayInset,
                                       .end = C::overlayInset,
                                       .child = make<Align>({.alignment = Alignment::topStart, .child = props.overlay})}));
  }
  El stack = make<Stack>({.fit = StackFit::expand, .children = std::move(layers)});
  const double radius = props.radius;
  return center(make<TweenAnimationBuilder<double>>(
      {.end = aspect,
       .duration = Duration(C::aspectMs),
       .curve = curves::easeOutCubic,
       .builder = [radius](BuildContext&, const double& a, const El& child) -> El {
         return make<AspectRatio>({.aspectRatio = a,
                                   .child = clipRRect(BorderRadius::circular(radius),
                                                      coloredBox(WremColors::black(), child))});
       },
       .child = std::move(stack)}));
}

}  // namespace velmo::controls

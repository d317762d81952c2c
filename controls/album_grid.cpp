// The album grid and its cells' faces.
#include "controls/album_grid.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <utility>

#include "controls/file_wait.h"
#include "controls/media_bubbles.h"
#include "controls/motion.h"
#include "controls/press_scale.h"
#include "controls/swaps.h"
#include "controls/theme_colors.h"
#include "controls/transfer_strip.h"
#include "controls/type.h"
#include "controls/video_bubble.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "l10n/numbers.h"
#include "media/file_waits.h"
#include "media/transfer_progress.h"
#include "media/video_facts.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/flights.h"
#include "ui/layout.h"
#include "ui/text_view.h"
#include "vault/pictures.h"

namespace velmo::controls {

std::string albumCellLabel(const std::optional<media::AlbumTile>& tile, std::size_t index, std::size_t count) {
  const auto& l = loc::l10n();
  const std::string kind = !tile        ? l.albumOnItsWay()
                           : tile->lost ? l.chatPhotoUnavailable()
                           : tile->video ? l.videoBubbleVideo()
                                         : l.appPhoto();
  return kind + ", " + l.albumCounter(loc::whole(static_cast<std::int64_t>(index + 1)),
                                      loc::whole(static_cast<std::int64_t>(count)));
}

namespace album_grid_impl {
namespace {

using namespace ui;
using A = AlbumMetrics;
using MM = MediaMetrics;

Duration ms(bool still, int n) { return still ? Duration(0) : Duration(n); }

struct CellArgs {
  std::optional<media::AlbumTile> tile;
  double side = 0;  // the decode size
  std::size_t index = 0;
  std::size_t count = 0;
  std::size_t more = 0;
  std::function<void(std::size_t)> onOpen;
  std::function<void(std::size_t)> onHold;
  std::function<void(const std::string&)> onDownload;
  std::function<void(const std::string&)> onPause;
};

El moreLayer(std::size_t more) {
  return Positioned::fill(coloredBox(
      mediaVeil(A::moreVeil),
      center(make<Text>({.text = "+" + loc::whole(static_cast<std::int64_t>(more)),
                         .style = WremType::sans({.color = onMediaInk(), .size = A::moreSize, .weight = FontWeight::semiBold}),
                         .direction = TextDirection::ltr}))));
}

El lostFace() {
  return coloredBox(WremColors::surface2(), center(mediaGlyph(MediaGlyph::pictureCrossed, MM::lostIcon, WremColors::text3())));
}

El arrivingFace() {
  return coloredBox(WremColors::surface2(), center(spinningRing(A::ring, WremColors::text2(), WremColors::line())));
}

int decodePx(BuildContext& ctx, double side) {
  return static_cast<int>(std::ceil(side * screenInfoOf(ctx).devicePixelRatio));
}

El photoFace(BuildContext& ctx, const std::string& path, double side) {
  PictureAsk ask;
  ask.path = path;
  ask.fit = BoxFit::cover;
  ask.decodeWidth = decodePx(ctx, side);
  ask.onError = [] { return lostFace(); };
  return chatMediaPort().sealedPicture(ask);
}

// The poster and marks of a video cell; asks for the facts once while they are
// missing (and again when the pictures open after being shut).
class VideoCell final : public StatefulElement {
 public:
  VideoCell(std::string path, double side) : path(std::move(path)), side(side) {}
  std::string path;
  double side;
  std::unique_ptr<StateBase> createState() const override;
};

class VideoCellState final : public State<VideoCell> {
 public:
  void initState() override {
    facts_ = media::videoInfoNow(element().path);
    shut_ = rt::listen(vault::picturesShut(), [this] {
      if (!mounted()) return;
      setState();
      if (!vault::picturesShut().value()) askIfMissing();
    });
    askIfMissing();
  }
  void dispose() override {
    alive_.reset();
    shut_ = rt::ListenerHandle();
  }
  El build(BuildContext&) override {
    const std::string& path = element().path;
    PictureAsk ask;
    ask.path = path;
    ask.fit = BoxFit::cover;
    ask.background = WremColors::surface2();
    if (facts_ && facts_->jpeg && !facts_->wiped) ask.bytes = *facts_->jpeg;
    El poster = coloredBox(WremColors::surface2(), vault::picturesShut().value() ? expandBox() : chatMediaPort().sealedPicture(ask));
    return poster;
  }
  const media::VideoFacts& facts() const { return facts_; }

 private:
  void askIfMissing() {
    if (facts_ && facts_->jpeg && !facts_->wiped) return;
    if (asking_) return;
    asking_ = true;
    auto step = [](VideoCellState* self, std::weak_ptr<bool> alive, std::string path) -> rt::Task<void> {
      auto asking = media::videoInfoFor(path);
      media::VideoFacts f = co_await asking;
      if (alive.expired() || !self->mounted()) co_return;
      self->asking_ = false;
      if (f) self->setState([self, f] { self->facts_ = f; });
    };
    rt::detach(step(this, alive_, element().path), "album video");
  }
  media::VideoFacts facts_;
  bool asking_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  rt::ListenerHandle shut_;
};

std::unique_ptr<StateBase> VideoCell::createState() const { return std::make_unique<VideoCellState>(); }

// The play mark and the length tag; the length is asked once when missing.
class VideoMarks final : public StatefulElement {
 public:
  explicit VideoMarks(std::string path) : path(std::move(path)) {}
  std::string path;
  std::unique_ptr<StateBase> createState() const override;
};

class VideoMarksState final : public State<VideoMarks> {
 public:
  void initState() override {
    facts_ = media::videoInfoNow(element().path);
    if (facts_ && facts_->lengthMs > 0) return;
    auto step = [](VideoMarksState* self, std::weak_ptr<bool> alive, std::string path) -> rt::Task<void> {
      auto asking = media::videoInfoFor(path);
      media::VideoFacts f = co_await asking;
      if (alive.expired() || !self->mounted() || !f) co_return;
      self->setState([self, f] { self->facts_ = f; });
    };
    rt::detach(step(this, alive_, element().path), "album video length");
  }
  void dispose() override { alive_.reset(); }
  El build(BuildContext&) override {
    std::vector<El> layers;
    layers.push_back(center(make<DecoratedBox>(
        {.decoration = {.color = mediaVeil(A::videoVeil), .shape = BoxShape::circle},
         .child = sizedBox(A::videoPlay, A::videoPlay, center(mediaGlyph(MediaGlyph::play, A::videoPlayIcon, onMediaInk())))})));
    if (facts_ && facts_->lengthMs > 0) {
      layers.push_back(make<Positioned>(
          {.top = A::tagInset,
           .start = A::tagInset,
           .child = make<DecoratedBox>(
               {.decoration = {.color = mediaVeil(A::tagVeil), .borderRadius = BorderRadius::circular(A::tagRadius)},
                .child = padding(EdgeInsets::symmetric(A::tagPadH, A::tagPadV),
                                 make<Text>({.text = media::videoLength(facts_->lengthMs),
                                             .style = WremType::mono(A::tagSize, {.color = onMediaInk()})}))})}));
    }
    return make<IgnorePointer>({.child = make<Stack>({.fit = StackFit::expand, .children = std::move(layers)})});
  }

 private:
  media::VideoFacts facts_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

std::unique_ptr<StateBase> VideoMarks::createState() const { return std::make_unique<VideoMarksState>(); }

// The sending ring of an own item.
class SendRingPainter final : public CustomPainter {
 public:
  explicit SendRingPainter(double v) : v_(v) {}
  void paint(Canvas& canvas, Size size) override {
    const double r = std::min(size.width, size.height) / 2 - A::ringInset;
    const Offset c{size.width / 2, size.height / 2};
    canvas.drawCircle(c, r, Paint::stroke(onMediaInk().withOpacity(A::progressTrack), A::progressStroke));
    const Rect box = Rect::fromLTWH(c.dx - r, c.dy - r, 2 * r, 2 * r);
    canvas.drawArc(box, -std::numbers::pi / 2, 2 * std::numbers::pi * v_, false, Paint::stroke(onMediaInk(), A::progressStroke, StrokeCap::round));
  }
  bool shouldRepaint(const CustomPainter& old) const override { return static_cast<const SendRingPainter&>(old).v_ != v_; }

 private:
  double v_;
};

El progressMark(const std::string& uid) {
  return make<IgnorePointer>({.child = make<ListenableBuilder>(
                                  {.listenables = {&media::mediaProgressTick()},
                                   .builder = [uid](BuildContext& c, const El&) -> El {
                                     const bool still = motionStill(c);
                                     std::optional<double> share;
                                     if (!media::mediaQuiet(uid)) share = media::mediaSendFraction(uid);
                                     El ring = make<TweenAnimationBuilder<double>>(
                                         {.end = std::clamp(share.value_or(0), A::progressMin, 1.0),
                                          .duration = ms(still, A::progressMs),
                                          .builder = [](BuildContext&, const double& v, const El&) {
                                            return make<DecoratedBox>(
                                                {.decoration = {.color = mediaVeil(A::videoVeil), .shape = BoxShape::circle},
                                                 .child = sizedBox(A::progress, A::progress,
                                                                   make<CustomPaint>({.painter = std::make_shared<SendRingPainter>(v),
                                                                                      .size = {A::progress, A::progress}}))});
                                          }});
                                     return center(make<AnimatedOpacity>({.opacity = share ? 1.0 : 0.0,
                                                                          .duration = ms(still, A::progressFadeMs),
                                                                          .child = std::move(ring)}));
                                   }})});
}

El normalFace(BuildContext& ctx, const CellArgs& a) {
  El face;
  std::string faceKey;
  if (a.tile && a.tile->lost) {
    face = lostFace();
    faceKey = "lost";
  } else if (!a.tile || !a.tile->path) {
    face = arrivingFace();
    faceKey = "arriving";
  } else {
    const std::string path = *a.tile->path;
    const bool video = a.tile->video;
    El picture = video ? El(create<VideoCell>(path, a.side)) : photoFace(ctx, path, a.side);
    face = make<Hero>({.tag = albumHeroTag(path),
                       .flightShuttleBuilder = [path, video](BuildContext&, const Anim& anim, HeroFlightDirection,
                                                             BuildContext&, BuildContext&) {
                         return albumFlight(anim, path, video);
                       },
                       .child = std::move(picture)});
    faceKey = "p:" + path;
  }
  // The cross-fade stacks its children loosely: each face is held to the cell.
  std::vector<El> layers = {Positioned::fill(make<FadeSwap>({.child = keyed(Key(faceKey), expandBox(std::move(face)))}))};
  if (a.tile && a.tile->video && a.tile->path) layers.push_back(Positioned::fill(create<VideoMarks>(*a.tile->path)));
  if (a.tile && a.tile->sending) layers.push_back(Positioned::fill(progressMark(*a.tile->sending)));
  if (a.more > 0) layers.push_back(moreLayer(a.more));
  El body = make<Stack>({.fit = StackFit::expand, .children = std::move(layers)});
  const std::size_t index = a.index;
  auto open = a.onOpen;
  auto hold = a.onHold;
  std::function<void()> tap = open ? std::function<void()>([open, index] { open(index); }) : nullptr;
  std::function<void()> press = hold ? std::function<void()>([hold, index] { hold(index); }) : nullptr;
  El pressable = make<PressScale>({.child = std::move(body), .onTap = tap, .onLongPress = press, .scale = MM::pressed});
  const auto& l = loc::l10n();
  // Readers drop a button's value, so the more count is also its hint.
  const std::string more = a.more > 0 ? l.albumMore(loc::whole(static_cast<std::int64_t>(a.more))) : std::string();
  return make<Semantics>({.label = albumCellLabel(a.tile, a.index, a.count),
                          .value = more,
                          .hint = more,
                          .button = static_cast<bool>(tap),
                          .onTap = tap,
                          .child = excludeSemantics(std::move(pressable))});
}

// The face of an incoming item that waits; shows the last wait it saw after
// the entry goes, and the normal face when it never saw one.
class WaitFace final : public StatefulElement {
 public:
  explicit WaitFace(CellArgs a) : args(std::move(a)) {}
  CellArgs args;
  std::unique_ptr<StateBase> createState() const override;
};

class WaitFaceState final : public State<WaitFace> {
 public:
  void initState() override {
    read();
    listening_ = rt::listen(media::fileWaits(), [this] {
      if (mounted()) setState([this] { read(); });
    });
  }
  void didUpdateElement(const WaitFace&) override { read(); }
  void dispose() override { listening_ = rt::ListenerHandle(); }
  El build(BuildContext& ctx) override {
    const CellArgs& a = element().args;
    if (!last_) return normalFace(ctx, a);
    const media::FileWait w = *last_;
    const std::string uid = *a.tile->waiting;
    const auto& l = loc::l10n();
    const std::string size = media::humanFileSize(l, w.size);
    std::vector<El> layers = {Positioned::fill(coloredBox(
        WremColors::surface2(),
        center(Column({.mainAxisSize = MainAxisSize::min,
                       .children = {create<FileWaitMark>(w), vgap(A::markGap),
                                    make<Text>({.text = size, .style = WremType::mono(A::sizeText, {.color = WremColors::text2()})})}}))))};
    if (a.more > 0) layers.push_back(moreLayer(a.more));
    const bool coming = w.state == media::WaitState::coming;
    auto down = a.onDownload;
    auto pause = a.onPause;
    std::function<void()> tap = [coming, down, pause, uid] {
      if (coming) {
        if (pause) pause(uid);
      } else if (down) {
        down(uid);
      }
    };
    const std::size_t index = a.index;
    auto hold = a.onHold;
    std::function<void()> press = hold ? std::function<void()>([hold, index] { hold(index); }) : nullptr;
    El pressable = make<PressScale>({.child = make<Stack>({.fit = StackFit::expand, .children = std::move(layers)}),
                                     .onTap = tap,
                                     .onLongPress = press,
                                     .scale = MM::pressed,
                                     .haptic = true});
    const std::string kind = a.tile->video ? l.videoBubbleVideo() : l.appPhoto();
    return make<Semantics>(
        {.label = kind + ", " +
                  l.albumCounter(loc::whole(static_cast<std::int64_t>(a.index + 1)), loc::whole(static_cast<std::int64_t>(a.count))) +
                  ", " + size,
         .value = a.more > 0 ? l.albumMore(loc::whole(static_cast<std::int64_t>(a.more))) : std::string(),
         .hint = a.more > 0 ? fileWaitHint(l, w.state) + ", " + l.albumMore(loc::whole(static_cast<std::int64_t>(a.more)))
                            : fileWaitHint(l, w.state),
         .button = true,
         .onTap = tap,
         .child = excludeSemantics(std::move(pressable))});
  }

 private:
  void read() {
    const auto& t = element().args.tile;
    if (!t || !t->waiting) return;
    if (auto w = media::fileWaitOf(*t->waiting)) last_ = w;
  }
  std::optional<media::FileWait> last_;
  rt::ListenerHandle listening_;
};

std::unique_ptr<StateBase> WaitFace::createState() const { return std::make_unique<WaitFaceState>(); }

class Cell final : public StatelessElement {
 public:
  explicit Cell(CellArgs a) : args(std::move(a)) {}
  CellArgs args;
  El build(BuildContext& ctx) const override {
    const bool waiting = args.tile && args.tile->waiting;
    El face = waiting ? keyed(Key("wait"), create<WaitFace>(args)) : keyed(Key("normal"), normalFace(ctx, args));
    return make<FadeSwap>({.child = std::move(face)});
  }
};

}  // namespace
}  // namespace album_grid_impl

ui::El AlbumGrid::build(ui::BuildContext&) const {
  using namespace ui;
  using namespace album_grid_impl;
  const std::size_t n = props.tiles.size();
  const double w = props.width;
  const double h = media::albumGridHeight(n, w);
  bool anyPath = false;
  for (const auto& t : props.tiles) anyPath |= t && t->path.has_value();
  std::vector<El> cells;
  for (const media::AlbumCell& c : media::albumCells(std::max<std::size_t>(n, 1), w)) {
    if (c.index >= n) break;
    CellArgs a;
    a.tile = props.tiles[c.index];
    a.side = std::max(c.right - c.left, c.bottom - c.top);
    a.index = c.index;
    a.count = n;
    a.more = c.more;
    if (anyPath) a.onOpen = props.onOpen;
    a.onHold = props.onHold;
    a.onDownload = props.onDownload;
    a.onPause = props.onPause;
    cells.push_back(make<Positioned>({.left = c.left,
                                      .top = c.top,
                                      .width = c.right - c.left,
                                      .height = c.bottom - c.top,
                                      .child = keyed(Key("album-cell-" + std::to_string(c.index)), create<Cell>(std::move(a)))}));
  }
  if (props.corner) {
    Positioned::Props p{.bottom = AlbumMetrics::cornerInset, .child = props.corner};
    if (props.cornerAtStart) {
      p.start = AlbumMetrics::cornerInset;
    } else {
      p.end = AlbumMetrics::cornerInset;
    }
    cells.push_back(make<Positioned>(std::move(p)));
  }
  const Radius r = Radius::circular(props.radius);
  const BorderRadius corners = props.flatBottom ? BorderRadius::vertical(r, Radius{})
                                                : BorderRadius::circular(props.radius);
  El grid = sizedBox(w, h, clipRRect(corners, make<Stack>({.children = std::move(cells)})));
  return make<Semantics>({.label = loc::l10n().albumLabel(loc::whole(static_cast<std::int64_t>(n))),
                          .container = true,
                          .child = std::move(grid)});
}

std::string albumHeroTag(const std::string& path) { return std::string("album") + '\x1f' + path; }

ui::El albumFlight(const ui::Anim& animation, const std::string& path, bool video) {
  using namespace ui;
  return make<AnimatedBuilder>({.animation = animation, .builder = [animation, path, video](BuildContext&, const El&) {
                                  const double radius = AlbumMetrics::flightRadius * (1 - animation->value());
                                  El picture;
                                  if (video) {
                                    auto facts = media::videoInfoNow(path);
                                    if (facts && facts->jpeg && !facts->wiped) {
                                      PictureAsk ask;
                                      ask.path = path;
                                      ask.bytes = *facts->jpeg;
                                      picture = chatMediaPort().sealedPicture(ask);
                                    } else {
                                      picture = coloredBox(WremColors::black(), expandBox());
                                    }
                                  } else {
                                    PictureAsk ask;
                                    ask.path = path;
                                    picture = chatMediaPort().sealedPicture(ask);
                                  }
                                  return clipRRect(BorderRadius::circular(radius), std::move(picture));
                                }});
}

}  // namespace velmo::controls

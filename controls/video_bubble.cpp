// The video bubble.
#include "controls/video_bubble.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "controls/fit_layout.h"
#include "controls/media_bubbles.h"
#include "controls/motion.h"
#include "controls/press_scale.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "l10n/numbers.h"
#include "media/blur_store.h"
#include "runtime/files.h"
#include "ui/basic.h"
#include "ui/flights.h"
#include "ui/layout.h"
#include "ui/text_view.h"
#include "vault/pictures.h"

namespace velmo::controls {

double videoAspect(const media::VideoFacts& facts, std::optional<std::pair<int, int>> blur) {
  using M = VideoMetrics;
  double aspect = 16.0 / 9.0;
  if (facts) {
    if (facts->height > 0) aspect = double(facts->width) / double(facts->height);
  } else if (blur && blur->second > 0) {
    aspect = double(blur->first) / double(blur->second);
  }
  if (!std::isfinite(aspect) || aspect <= 0) aspect = 16.0 / 9.0;
  return std::clamp(aspect, M::minAspect, M::maxAspect);
}

double videoHeight(double width, double aspect) {
  return std::clamp(width / aspect, VideoMetrics::minHeight, VideoMetrics::maxHeight);
}

std::string videoSizeText(const loc::AppLocalizations& l, std::int64_t bytes) {
  constexpr std::int64_t kMib = 1'048'576;
  if (bytes < kMib) return l.mediaBubblesKb(loc::whole((bytes + 1'023) / 1'024));
  return l.chatMb2(loc::decimal(1, static_cast<double>(bytes) / static_cast<double>(kMib)));
}

std::string videoTagText(const loc::AppLocalizations& l, const media::VideoFacts& facts, bool loaded,
                         std::optional<std::int64_t> size) {
  std::string tag;
  if (!facts || facts->lengthMs < 1) {
    // Lengths come in milliseconds: below one, nothing is known.
    tag = loaded ? l.videoBubbleVideo() : "\u2026";
  } else {
    tag = media::videoLength(facts->lengthMs);
  }
  if (size) tag += " · " + videoSizeText(l, *size);
  return tag;
}

std::string videoHeroTag(const std::string& path) { return "video:" + path; }

std::unique_ptr<ui::StateBase> VideoBubble::createState() const { return std::make_unique<VideoBubbleState>(); }

void VideoBubbleState::initState() {
  wasShut_ = vault::picturesShut().value();
  shut_ = rt::listen(vault::picturesShut(), [this] {
    if (!mounted()) return;
    const bool shut = vault::picturesShut().value();
    const bool reopened = wasShut_ && !shut;
    wasShut_ = shut;
    setState();
    if (reopened && (!facts_ || !facts_->jpeg || facts_->wiped)) load();
  });
  facts_ = media::videoInfoNow(element().props.path);
  load();
}

void VideoBubbleState::didUpdateElement(const VideoBubble& old) {
  if (old.props.path == element().props.path) return;
  facts_ = media::videoInfoNow(element().props.path);
  loaded_ = false;
  size_ = std::nullopt;
  load();
}

void VideoBubbleState::dispose() {
  alive_.reset();
  shut_ = rt::ListenerHandle();
}

void VideoBubbleState::load() {
  const std::uint64_t n = ++loads_;
  auto step = [](VideoBubbleState* self, std::weak_ptr<bool> alive, std::uint64_t ask, std::string path) -> rt::Task<void> {
    std::optional<std::int64_t> size;
    try {
      const std::int64_t len = rt::file(path)->length();
      if (len >= 0) size = len;
    } catch (...) {
    }
    if (!alive.expired() && self->mounted() && ask == self->loads_ && size != self->size_)
      self->setState([self, size] { self->size_ = size; });
    auto asking = media::videoInfoFor(path);
    media::VideoFacts facts = co_await asking;
    if (alive.expired() || !self->mounted() || ask != self->loads_) co_return;
    self->setState([self, facts] {
      self->facts_ = facts;
      self->loaded_ = true;
    });
  };
  rt::detach(step(this, alive_, n, element().props.path), "video bubble");
}

ui::El VideoBubbleState::build(ui::BuildContext&) {
  using namespace ui;
  using M = VideoMetrics;
  const auto& p = element().props;
  const bool shut = vault::picturesShut().value();
  std::optional<std::pair<int, int>> blurSize;
  if (auto blur = media::blurNow(p.path)) blurSize = std::make_pair(blur->width(), blur->height());
  const double aspect = videoAspect(facts_, blurSize);
  const double height = videoHeight(p.width, aspect);

  PictureAsk ask;
  ask.path = p.path;
  ask.fit = BoxFit::cover;
  ask.background = WremColors::surface2();
  if (facts_ && facts_->jpeg && !facts_->wiped) ask.bytes = *facts_->jpeg;
  El poster = shut ? coloredBox(WremColors::surface2(), expandBox())
                   : coloredBox(WremColors::surface2(), chatMediaPort().sealedPicture(ask));
  poster = make<Hero>({.tag = videoHeroTag(p.path), .child = std::move(poster)});

  BoxDecoration shade;
  shade.gradient = Gradient{.begin = Alignment::topCenter,
                            .end = Alignment::bottomCenter,
                            .colors = {mediaVeil(M::shadeTop), mediaVeil(0), mediaVeil(0), mediaVeil(M::shadeBottom)},
                            .stops = {0, 0.3, 0.7, 1}};
  El play = make<DecoratedBox>(
      {.decoration = {.color = mediaVeil(M::playVeil), .shape = BoxShape::circle},
       .child = sizedBox(M::play, M::play, center(mediaGlyph(MediaGlyph::play, M::playIcon, onMediaInk())))});
  const std::string tag = videoTagText(loc::l10n(), facts_, loaded_, size_);
  El tagBox = make<DecoratedBox>(
      {.decoration = {.color = mediaVeil(M::tagVeil), .borderRadius = BorderRadius::circular(M::tagRadius)},
       .child = padding(EdgeInsets::symmetric(M::tagPadH, M::tagPadV),
                        make<Text>({.text = tag, .style = WremType::mono(M::tagSize, {.color = onMediaInk()}), .maxLines = 1}))});
  std::vector<El> layers = {Positioned::fill(std::move(poster)),
                            Positioned::fill(make<DecoratedBox>({.decoration = shade})),
                            center(std::move(play)),
                            make<Positioned>({.top = M::inset, .start = M::inset, .child = std::move(tagBox)})};
  if (p.corner) layers.push_back(make<Positioned>({.bottom = M::inset, .end = M::inset, .child = p.corner}));
  El body = sizedBox(p.width, height,
                     clipRRect(BorderRadius::circular(M::radius),
                               make<Stack>({.fit = StackFit::expand, .children = std::move(layers)})));
  body = make<RememberedHeight>({.id = "v:" + p.path, .child = std::move(body)});
  return make<Semantics>({.label = loc::l10n().videoBubbleVideo() + ", " + tag,
                          .button = true,
                          .onTap = p.onTap,
                          .child = excludeSemantics(make<PressScale>(
                              {.child = std::move(body), .onTap = p.onTap, .scale = MediaMetrics::pressed, .radius = M::radius}))});
}

}  // namespace velmo::controls

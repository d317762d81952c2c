#include "controls/voice_bubble.h"

#include <algorithm>
#include <deque>
#include <map>

#include "controls/announce.h"
#include "controls/motion.h"
#include "controls/stroke_icon.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "controls/voice_bars.h"
#include "controls/voice_theme.h"
#include "l10n/l10n.h"
#include "runtime/clock.h"
#include "runtime/files.h"
#include "runtime/sealed_layer.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"
#include "vault/plain_views.h"
#include "voice/voice_lengths.h"

namespace velmo::controls {

namespace {

using namespace ui;
namespace vt = voicetheme;
using Us = std::chrono::microseconds;

// ---- The length cache: insertion order, the oldest dropped before a new path is stored while 300 are held.

struct LengthCache {
  std::map<std::string, std::int64_t> us;
  std::deque<std::string> order;
};
LengthCache& lengthCache() {
  static LengthCache c;
  return c;
}

VoiceBubbleHooks defaultBubbleHooks() {
  VoiceBubbleHooks h;
  h.coming = [](const std::string&) { return false; };
  h.fileMs = [](std::string path) -> rt::Task<std::optional<std::int64_t>> {
    return rt::onFileWorker([path] { return voice::voiceFileMs(path); });
  };
  h.plainView = [](const std::string& path) {
    auto v = vault::plainViewOf(path);
    return VoiceBubbleHooks::View{v.path, v.close};
  };
  h.exists = [](const std::string& path) {
    try {
      return rt::file(path)->exists();
    } catch (const std::exception&) {
      return false;
    }
  };
  return h;
}

El bubbleIcon(std::vector<std::string> paths, double size, Color colour) {
  return make<StrokeIcon>({.paths = strokePaths(std::move(paths)), .size = size, .colour = colour});
}

struct BubbleInk {
  Color text, dim, played, base, button, onButton;
};
BubbleInk inkOf(bool own) {
  if (own) {
    return {WremColors::onAmber(), WremColors::onAmber().withOpacity(0.75), WremColors::onAmber(),
            WremColors::onAmber().withOpacity(0.35), WremColors::onAmber(), WremColors::amber()};
  }
  return {WremColors::text(), WremColors::text2(), WremColors::amber(), WremColors::text3(), WremColors::amber(),
          WremColors::onAmber()};
}

El hiddenMark(const BubbleInk& ink) {
  return Row({.mainAxisSize = MainAxisSize::min,
              .spacing = 4,
              .children = {bubbleIcon(voiceicons::masks(), vt::smallIcon - 2, ink.dim),
                           make<Flexible>({.child = make<Text>({.text = loc::l10n().mediaBubblesHidden(),
                                                               .style = WremType::mono(10, {.color = ink.dim}),
                                                               .overflow = TextOverflow::ellipsis,
                                                               .maxLines = 1})})}});
}

}  // namespace

std::chrono::microseconds voiceLengthKnown(const std::string& path, std::int64_t ms) {
  const Us d{ms * 1000};
  voiceLengthSet(path, d);
  return d;
}

std::optional<std::chrono::microseconds> voiceLengthOf(const std::string& path) {
  auto& c = lengthCache();
  auto it = c.us.find(path);
  if (it == c.us.end()) return std::nullopt;
  return Us{it->second};
}

void voiceLengthSet(const std::string& path, std::chrono::microseconds length) {
  auto& c = lengthCache();
  if (auto it = c.us.find(path); it != c.us.end()) {
    it->second = length.count();
    return;
  }
  while (c.us.size() >= vt::lengthsKept && !c.order.empty()) {
    c.us.erase(c.order.front());
    c.order.pop_front();
  }
  c.us.emplace(path, length.count());
  c.order.push_back(path);
}

void voiceLengthDrop(const std::string& path) {
  auto& c = lengthCache();
  if (!c.us.erase(path)) return;
  c.order.erase(std::remove(c.order.begin(), c.order.end(), path), c.order.end());
}

std::size_t voiceLengthsHeld() { return lengthCache().us.size(); }

void voiceLengthsClearForTesting() {
  lengthCache().us.clear();
  lengthCache().order.clear();
}

VoiceBubbleHooks& voiceBubbleHooks() {
  static VoiceBubbleHooks h = defaultBubbleHooks();
  return h;
}

void resetVoiceBubbleHooks() { voiceBubbleHooks() = defaultBubbleHooks(); }

// ---- The bubble --------------------------------------------------------------------------------------------------------

std::unique_ptr<StateBase> VoiceBubble::createState() const { return std::make_unique<VoiceBubbleState>(); }

bool VoiceBubbleState::comingNow() {
  auto& h = voiceBubbleHooks();
  return h.coming && h.coming(element().props.path);
}

void VoiceBubbleState::initState() {
  player_ = newVoicePlayer();
  auto life = life_;
  if (auto* n = voiceBubbleHooks().comingChanged) comingSub_ = rt::listen(*n, [this, life] {
    if (life->alive) comingChanged();
  });
  coming_ = comingNow();
  if (!*coming_) rt::detach(checkExists(), "voice bubble check");
  auto player = player_;
  subs_.push_back(player->states().listen([this, life](const PlayerState& s) {
    if (!life->alive) return;
    playing_ = s.playing;
    if (s.processing == PlayerProcessing::idle) {
      ready_ = false;
      letFileGo();
    } else if (s.processing == PlayerProcessing::completed) {
      VoiceTurn::clear(this);
      rt::detach(player_->seek(0), "voice bubble seek");
      rt::detach(player_->pause(), "voice bubble pause");
      playing_ = false;
      swapIfMoved();
      positionUs_ = 0;
    }
    setState();
  }));
  subs_.push_back(player->positions().listen([this, life](const std::int64_t& us) {
    if (!life->alive || !playing_) return;
    positionUs_ = us;
    setState();
  }));
}

rt::Task<void> VoiceBubbleState::checkExists() {
  auto life = life_;
  const std::string path = element().props.path;
  auto& h = voiceBubbleHooks();
  if (!h.exists(path)) {
    missing_ = true;
    setState();
    co_return;
  }
  if (!peaksRead_) {
    peaksRead_ = true;
    if (!peaks_) peaks_ = voicePeaksNow(path);
  }
  if (!peaks_) {
    auto reading = voicePeaks(path);
    reading.onDone([this, life, reading] {
      if (!life->alive) return;
      try {
        if (auto p = reading.get()) {
          peaks_ = std::move(p);
          setState();
        }
      } catch (...) {
      }
    });
  }
  if (auto known = voiceLengthOf(path)) {
    lengthUs_ = known->count();
    setState();
    co_return;
  }
  std::optional<std::int64_t> ms;
  try {
    auto measuring = h.fileMs(path);
    ms = co_await measuring;
  } catch (...) {
    ms.reset();
  }
  if (!life->alive) co_return;
  if (ms) {
    lengthUs_ = voiceLengthKnown(path, *ms).count();
    setState();
    co_return;
  }
  auto pause = rt::sleepMs(vt::probeAfterMs);
  co_await pause;
  if (!life->alive) co_return;
  auto probe = newVoicePlayer();
  std::optional<VoiceBubbleHooks::View> view;
  try {
    view = h.plainView(path);
    auto probing = probe->setFile(view->path);
    auto d = co_await probing;
    if (d && life->alive) {
      voiceLengthSet(path, Us{*d});
      lengthUs_ = *d;
      setState();
    }
  } catch (...) {
  }
  try {
    auto disposing = probe->dispose();
    co_await disposing;
  } catch (...) {
  }
  if (view && view->close) view->close();
}

rt::Task<void> VoiceBubbleState::load() {
  auto life = life_;
  auto& h = voiceBubbleHooks();
  const std::string path = element().props.path;
  if (!h.exists(path)) {
    missing_ = true;
    setState();
    co_return;
  }
  for (int attempt = 0; attempt < vt::loadTries; ++attempt) {
    std::optional<VoiceBubbleHooks::View> view;
    std::optional<std::int64_t> d;
    bool ok = false;
    try {
      view = h.plainView(path);
      auto loading = player_->setFile(view->path);
      d = co_await loading;
      ok = true;
    } catch (...) {
      if (view && view->close) view->close();
    }
    if (!life->alive) {
      if (ok && view && view->close) view->close();
      co_return;
    }
    if (ok) {
      letFileGo();
      view_ = view;
      heldPath_ = path;
      holdVoiceFile(path);
      if (auto known = voiceLengthOf(path)) {
        lengthUs_ = known->count();
      } else {
        lengthUs_ = d.value_or(0);
      }
      ready_ = true;
      co_return;
    }
    auto pause = rt::sleepMs(vt::loadPauseMs);
    co_await pause;
    if (!life->alive) co_return;
  }
}

void VoiceBubbleState::toggle() {
  if (busy_) return;
  rt::detach(toggleRun(), "voice bubble toggle");
}

rt::Task<void> VoiceBubbleState::toggleRun() {
  auto life = life_;
  busy_ = true;
  if (!ready_) {
    const std::int64_t at = positionUs_;
    auto loading = load();
    co_await loading;
    if (!life->alive) co_return;
    if (!ready_) {
      busy_ = false;
      setState();
      co_return;
    }
    if (at > 0 && at < lengthUs_) co_await player_->seek(at);
    if (!life->alive) co_return;
  }
  busy_ = false;
  if (playing_) {
    VoiceTurn::clear(this);
    pause();
    co_return;
  }
  if (appSignals()->locked()) co_return;
  VoiceTurn::take(this, [this, life] {
    if (life->alive) pause();
  });
  if (!lockCancel_) {
    lockCancel_ = appSignals()->closeOnLock([this, life] {
      if (!life->alive) return;
      lockCancel_ = nullptr;
      VoiceTurn::clear(this);
      rt::detach(player_->stop(), "voice bubble stop");
    });
  }
  if (element().props.onPlay) element().props.onPlay();
  playing_ = true;
  setState();
  try {
    auto playing = player_->play();
    co_await playing;
  } catch (...) {
  }
}

void VoiceBubbleState::pause() {
  if (auto c = std::exchange(lockCancel_, nullptr)) c();
  rt::detach(player_->pause(), "voice bubble pause");
  playing_ = false;
  swapIfMoved();
  setState();
}

void VoiceBubbleState::swapIfMoved() {
  if (heldPath_ && *heldPath_ != element().props.path && !playing_) {
    ready_ = false;
    rt::detach(player_->stop(), "voice bubble stop");
    letFileGo();
  }
}

void VoiceBubbleState::letFileGo() {
  auto held = std::exchange(heldPath_, std::nullopt);
  if (auto v = std::exchange(view_, std::nullopt); v && v->close) v->close();
  if (held) letVoiceFileGo(*held);
}

void VoiceBubbleState::didUpdateElement(const VoiceBubble& old) {
  const std::string& now = element().props.path;
  if (now == old.props.path) return;
  coming_ = comingNow();
  missing_ = false;
  if (auto known = voicePeaksNow(now)) peaks_ = std::move(known);
  if (auto len = voiceLengthOf(old.props.path); len && !voiceLengthOf(now)) voiceLengthSet(now, *len);
  swapIfMoved();
}

void VoiceBubbleState::comingChanged() {
  const bool now = comingNow();
  if (coming_ == now || !mounted()) return;
  coming_ = now;
  missing_ = false;
  setState();
  if (!now) {
    voiceLengthDrop(element().props.path);
    rt::detach(checkExists(), "voice bubble check");
  }
}

void VoiceBubbleState::dispose() {
  life_->alive = false;
  comingSub_ = {};
  VoiceTurn::clear(this);
  if (auto c = std::exchange(lockCancel_, nullptr)) c();
  subs_.clear();
  try {
    rt::detach(player_->dispose(), "voice bubble dispose");
  } catch (...) {
  }
  letFileGo();
}

std::string VoiceBubbleState::timeLabel() const {
  const std::int64_t shown = positionUs_ >= 1 ? positionUs_ : lengthUs_;
  return voice::voiceClock(shown / 1000);
}

double VoiceBubbleState::playedShare() const {
  const std::int64_t len = lengthUs_ / 1000;
  if (len < 1) return 0;
  return std::clamp(double(positionUs_ / 1000) / double(len), 0.0, 1.0);
}

El VoiceBubbleState::build(BuildContext& ctx) {
  const auto& p = element().props;
  const auto& l = loc::l10n();
  const BubbleInk ink = inkOf(p.own);
  if (coming_.value_or(false)) {
    return sizedBox(vt::bubbleWidth, std::nullopt,
                    Row({.spacing = vt::bubbleGap,
                         .children = {voiceRing(ctx, std::nullopt, vt::bubbleRing, ink.dim, vt::bubbleRingStill),
                                      make<Text>({.text = l.albumOnItsWay(),
                                                  .style = WremType::sans({.color = ink.dim}),
                                                  .maxLines = 1})}}));
  }
  if (missing_) {
    return sizedBox(vt::bubbleWidth, std::nullopt,
                    Row({.spacing = vt::bubbleGap,
                         .children = {bubbleIcon(voiceicons::musicOff(), vt::iconSize, ink.dim),
                                      Expanded(make<Text>({.text = l.mediaBubblesAudioUnavailable(),
                                                           .style = WremType::sans({.color = ink.dim}),
                                                           .overflow = TextOverflow::ellipsis,
                                                           .maxLines = 1}))}}));
  }
  const bool still = motionStill(ctx);
  El icon = keyed(Key(playing_ ? "pause" : "play"),
                  bubbleIcon(playing_ ? voiceicons::pause() : voiceicons::play(), vt::iconSize - 2, ink.onButton));
  El swap = make<AnimatedSwitcher>(
      {.child = icon,
       .duration = still ? vt::iconSwapStill : vt::iconSwap,
       .switchInCurve = houseCurve(),
       .switchOutCurve = curves::easeInCubic,
       .transitionBuilder = [still](El c, Anim a) -> El {
         El faded = make<FadeTransition>({.opacity = a, .child = c});
         if (still) return faded;
         return make<ScaleTransition>({.scale = DoubleTween{vt::popFrom, 1}.animate(a), .child = faded});
       }});
  BoxDecoration circle;
  circle.color = ink.button;
  circle.shape = BoxShape::circle;
  El button = make<Container>({.decoration = circle, .child = sizedBox(vt::bubbleButton, vt::bubbleButton, center(swap))});
  std::vector<El> under{make<Text>({.text = timeLabel(), .style = WremType::mono(11, {.color = ink.dim}), .maxLines = 1})};
  if (p.disguised) {
    under.push_back(hgap(vt::bubbleGap));
    under.push_back(make<Flexible>({.child = hiddenMark(ink)}));
  }
  El wave = make<VoiceWave>({.peaks = peaks_, .progress = playedShare(), .played = ink.played, .base = ink.base});
  El body = sizedBox(vt::bubbleWidth, std::nullopt,
                     Row({.spacing = vt::bubbleGap,
                          .children = {button, Expanded(Column({.mainAxisSize = MainAxisSize::min,
                                                                .crossAxisAlignment = CrossAxisAlignment::start,
                                                                .spacing = 4,
                                                                .children = {wave, Row({.children = std::move(under)})}}))}}));
  std::string label = l.appVoiceMessage();
  if (p.disguised) label += ", " + l.mediaBubblesHidden();
  const std::string value = playing_ ? l.mediaBubblesPlaying() + ", " + voice::voiceClock(positionUs_ / 1000) + " / " +
                                           voice::voiceClock(lengthUs_ / 1000)
                                     : timeLabel();
  // A button reads its value as its description.
  return make<Semantics>({.label = label,
                          .value = value,
                          .hint = value,
                          .button = true,
                          .onTap = [this] { toggle(); },
                          .excludeSemantics = true,
                          .child = make<GestureDetector>(
                              {.onTap = [this] { toggle(); }, .behavior = HitTestBehavior::opaque, .child = body})});
}

// ---- The placeholder while a disguise is made ------------------------------------------------------------------------

El VoiceMakingBubble::build(BuildContext& ctx) const {
  const BubbleInk ink = inkOf(props.own);
  const auto& l = loc::l10n();
  auto progress = props.progress;
  El ring = progress ? make<ValueListenableBuilder<std::optional<double>>>(
                           {.valueListenable = progress.get(),
                            .builder = [ink](BuildContext& c, const std::optional<double>& v, const El&) -> El {
                              return voiceRing(c, v, vt::bubbleRing, ink.played);
                            }})
                     : voiceRing(ctx, std::nullopt, vt::bubbleRing, ink.played);
  El mark = Row({.mainAxisSize = MainAxisSize::min,
                 .spacing = 4,
                 .children = {bubbleIcon(voiceicons::masks(), vt::smallIcon - 2, ink.dim),
                              make<Flexible>({.child = make<Text>({.text = l.voiceDisguising(),
                                                                  .style = WremType::mono(10, {.color = ink.dim}),
                                                                  .overflow = TextOverflow::ellipsis,
                                                                  .maxLines = 1})})}});
  El body = sizedBox(vt::bubbleWidth, std::nullopt,
                     Row({.spacing = vt::bubbleGap,
                          .children = {sizedBox(vt::bubbleButton, vt::bubbleButton, center(ring)),
                                       Expanded(Column({.mainAxisSize = MainAxisSize::min,
                                                        .crossAxisAlignment = CrossAxisAlignment::start,
                                                        .spacing = 4,
                                                        .children = {make<VoiceWave>({.peaks = std::nullopt,
                                                                                      .progress = 0,
                                                                                      .played = ink.played,
                                                                                      .base = ink.base}),
                                                                     mark}}))}}));
  return make<Semantics>(
      {.label = l.appVoiceMessage() + ", " + l.voiceDisguising(), .excludeSemantics = true, .child = body});
}

}  // namespace velmo::controls

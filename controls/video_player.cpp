// The video views' player life cycle.
#include "controls/video_player.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "controls/announce.h"
#include "controls/press_scale.h"
#include "controls/video_channel.h"
#include "controls/viewer_controls.h"
#include "vault/pictures.h"

namespace velmo::controls {

namespace video_player_impl {
namespace {

double aspectOf(const media::VideoInfo& facts) {
  return facts.height > 0 ? double(facts.width) / double(facts.height) : 16.0 / 9.0;
}

}  // namespace
}  // namespace video_player_impl

VideoPlayer::VideoPlayer(Parts parts) : parts_(std::move(parts)) {}

VideoPlayer::~VideoPlayer() { end(); }

bool VideoPlayer::isCurrent() const {
  if (parts_.kind != VideoPlayerKind::page) return true;
  return parts_.current ? parts_.current() : true;
}

bool VideoPlayer::hasArrived() const { return parts_.arrived ? parts_.arrived() : true; }

void VideoPlayer::tellChrome(bool shown) {
  if (parts_.kind == VideoPlayerKind::page && parts_.onChrome) parts_.onChrome(shown);
}

void VideoPlayer::notify() {
  if (alive() && parts_.changed) parts_.changed();
}

void VideoPlayer::takeInfo(const media::VideoFacts& facts, bool aspectToo, bool lengthOnlyWhenZero) {
  if (!facts) return;
  if (aspectToo) aspect = video_player_impl::aspectOf(*facts);
  if (!lengthOnlyWhenZero || lengthMs == 0) lengthMs = facts->lengthMs;
}

void VideoPlayer::start() {
  const std::weak_ptr<bool> alive = alive_;
  life_ = viewerHost()->onLife([this, alive](bool front) {
    if (auto a = alive.lock(); a && *a) lifeChanged(front);
  });
  const media::VideoFacts now = media::videoInfoNow(parts_.path);
  switch (parts_.kind) {
    case VideoPlayerKind::viewer:
      takeInfo(now, true, false);
      break;
    case VideoPlayerKind::page:
    case VideoPlayerKind::clip: {
      info = now;
      if (now) {
        takeInfo(now, parts_.kind == VideoPlayerKind::page, false);
        break;
      }
      auto asking = media::videoInfoFor(parts_.path);
      const bool page = parts_.kind == VideoPlayerKind::page;
      asking.onDone([this, alive, asking, page] {
        auto a = alive.lock();
        if (!a || !*a || asking.failed()) return;
        media::VideoFacts facts = asking.get();
        if (!facts) return;
        info = facts;
        if (page && !playerId) aspect = video_player_impl::aspectOf(*facts);
        if (lengthMs == 0) lengthMs = facts->lengthMs;
        notify();
      });
      break;
    }
  }
  shutListen_ = rt::listen(vault::picturesShut(), [this, alive] {
    if (auto a = alive.lock(); a && *a) lockChanged(vault::picturesShut().value());
  });
  if (isCurrent()) rt::detach(open(true), "video: open");
}

void VideoPlayer::end() {
  if (ended_) return;
  ended_ = true;
  if (auto remove = std::exchange(lockRemover_, nullptr)) remove();
  shutListen_.reset();
  life_.cancel();
  poll_.cancel();
  hide_.cancel();
  *alive_ = false;
  if (playerId) videoChannel()->close(*std::exchange(playerId, std::nullopt));
}

double VideoPlayer::shownFraction() const {
  if (dragValue) return *dragValue;
  if (lengthMs > 0) return double(positionMs) / double(lengthMs);
  return 0;
}

std::int64_t VideoPlayer::elapsedMs() const {
  const double at = std::round(shownFraction() * double(lengthMs));
  return std::clamp<std::int64_t>(static_cast<std::int64_t>(at), 0, std::max<std::int64_t>(0, lengthMs));
}

rt::Task<void> VideoPlayer::open(bool play) {
  const auto alive = alive_;
  const VideoPlayerKind kind = parts_.kind;
  if (playerId) {
    if (play && (kind == VideoPlayerKind::clip ? false : hasArrived())) {
      auto playing = this->play();
      co_await playing;
    }
    co_return;
  }
  if (kind == VideoPlayerKind::page) {
    if (opening || cannotPlay) co_return;
    opening = true;
  }
  const int generation = openGeneration;
  auto asking = videoChannel()->open(parts_.path);
  std::optional<codec::Value> answer = co_await asking;
  if (*alive && kind == VideoPlayerKind::page) opening = false;
  const bool fresh = *alive && !vault::picturesShut().value() &&
                     (kind == VideoPlayerKind::page || generation == openGeneration);
  std::optional<std::int64_t> id = answer ? answerNumber(*answer, "id") : std::nullopt;
  if (!fresh) {
    if (*alive && vault::picturesShut().value()) rested = true;
    if (id) videoChannel()->close(*id);
    co_return;
  }
  if (!id) {
    cannotPlay = true;
    notify();
    co_return;
  }
  const double fallback = kind == VideoPlayerKind::clip ? (info ? video_player_impl::aspectOf(*info) : 16.0 / 9.0)
                                                        : aspect;
  const VideoShape shape = VideoShape::from(*answer, fallback);
  playerId = id;
  cannotPlay = false;
  aspect = shape.aspect;
  turns = shape.turns;
  if (auto ms = answerNumber(*answer, "ms"); ms && *ms > 0) lengthMs = *ms;
  notify();
  if (!play) co_return;
  bool go = false;
  switch (kind) {
    case VideoPlayerKind::viewer: go = hasArrived(); break;
    case VideoPlayerKind::page: go = isCurrent() && hasArrived(); break;
    case VideoPlayerKind::clip: go = parts_.autoplay && !(parts_.still && parts_.still()); break;
  }
  if (go) {
    auto playing = this->play();
    co_await playing;
  }
}

rt::Task<void> VideoPlayer::play() {
  const auto alive = alive_;
  if (!playerId || appSignals()->locked() || !isCurrent()) co_return;
  const std::int64_t id = *playerId;
  const bool clip = parts_.kind == VideoPlayerKind::clip;
  const bool wasDone = ended;
  if (clip && wasDone) {
    auto seeking = videoChannel()->seek(id, 0);
    co_await seeking;
    if (!*alive) co_return;
  }
  auto playing = videoChannel()->play(id);
  co_await playing;
  if (!*alive) co_return;
  started = true;
  this->playing = true;
  ended = false;
  if (clip && wasDone) positionMs = 0;
  if (!lockRemover_) {
    const std::weak_ptr<bool> weak = alive;
    lockRemover_ = appSignals()->closeOnLock([this, weak] {
      auto a = weak.lock();
      if (!a || !*a) return;
      lockRemover_ = nullptr;
      if (this->playing) rt::detach(pause(), "video: pause on lock");
    });
  }
  if (!poll_.active()) {
    const std::weak_ptr<bool> weak = alive;
    poll_ = rt::Timer::periodic(ViewerMetrics::pollMs, [this, weak] {
      if (auto a = weak.lock(); a && *a) rt::detach(read(), "video: state");
    });
  }
  if (clip) {
    const std::optional<bool> front = appSignals()->resumed();
    notify();
    if (front && !*front) rt::detach(pause(), "video: pause behind");
    co_return;
  }
  hideSoon();
  notify();
}

rt::Task<void> VideoPlayer::read() {
  const auto alive = alive_;
  if (!playerId || dragValue) co_return;
  auto asking = videoChannel()->state(*playerId);
  std::optional<VideoNow> now = co_await asking;
  if (!*alive || !now || dragValue) co_return;
  if (now->done) poll_.cancel();
  positionMs = now->ms;
  playing = now->playing;
  if (now->done && !ended) {
    ended = true;
    positionMs = lengthMs;
    if (parts_.kind == VideoPlayerKind::clip) {
      playing = false;
    } else {
      chromeShown = true;
    }
  }
  if (now->done) tellChrome(true);
  notify();
}

rt::Task<void> VideoPlayer::pause() {
  const auto alive = alive_;
  if (!playerId) co_return;
  poll_.cancel();
  auto pausing = videoChannel()->pause(*playerId);
  co_await pausing;
  if (!*alive) co_return;
  playing = false;
  if (parts_.kind != VideoPlayerKind::clip) {
    chromeShown = true;
    tellChrome(true);
    hide_.cancel();
  }
  notify();
}

void VideoPlayer::seekTo(double fraction) {
  if (!playerId) return;
  const auto ms = static_cast<std::int64_t>(std::llround(fraction * double(lengthMs)));
  rt::detach(videoChannel()->seek(*playerId, ms), "video: seek");
}

void VideoPlayer::toggle() {
  haptic(Haptic::selectionClick);
  if (playing) {
    rt::detach(pause(), "video: pause");
  } else {
    rt::detach(play(), "video: play");
  }
}

void VideoPlayer::tap() {
  chromeShown = !chromeShown;
  tellChrome(chromeShown);
  if (chromeShown) hideSoon();
  notify();
}

void VideoPlayer::hideSoon() {
  const std::weak_ptr<bool> weak = alive_;
  hide_ = rt::Timer::once(ViewerMetrics::hideMs, [this, weak] {
    auto a = weak.lock();
    if (!a || !*a || !playing || dragValue) return;
    chromeShown = false;
    tellChrome(false);
    notify();
  });
}

void VideoPlayer::currentChanged(bool now, bool before) {
  if (now && !before) rt::detach(open(true), "video: open");
  if (!now && before && playing) rt::detach(pause(), "video: pause away");
}

void VideoPlayer::routeArrived() {
  switch (parts_.kind) {
    case VideoPlayerKind::viewer:
      if (playerId && !started) rt::detach(play(), "video: play");
      break;
    case VideoPlayerKind::page:
      if (isCurrent() && !started) rt::detach(play(), "video: play");
      break;
    case VideoPlayerKind::clip: break;
  }
}

void VideoPlayer::lifeChanged(bool front) {
  if (!front && playing) rt::detach(pause(), "video: pause behind");
}

void VideoPlayer::lockChanged(bool shut) {
  if (shut) {
    rest();
  } else {
    rt::detach(wake(), "video: wake");
  }
}

void VideoPlayer::rest() {
  poll_.cancel();
  hide_.cancel();
  if (parts_.kind != VideoPlayerKind::page) ++openGeneration;
  if (playerId) videoChannel()->close(*std::exchange(playerId, std::nullopt));
  rested = true;
  started = false;
  playing = false;
  if (parts_.kind != VideoPlayerKind::clip) chromeShown = true;
  notify();
}

rt::Task<void> VideoPlayer::wake() {
  const auto alive = alive_;
  if (!rested || !*alive) co_return;
  rested = false;
  // The lock dropped the poster: it is asked again.
  auto asking = media::videoInfoFor(parts_.path);
  const bool keep = parts_.kind != VideoPlayerKind::viewer;
  asking.onDone([this, alive, asking, keep] {
    if (!*alive || asking.failed()) return;
    media::VideoFacts facts = asking.get();
    if (!facts) return;
    if (keep) info = facts;
    notify();
  });
  if (!isCurrent()) co_return;
  auto opening = open(false);
  co_await opening;
  if (!*alive || !playerId || positionMs <= 0 || ended) co_return;
  auto seeking = videoChannel()->seek(*playerId, positionMs);
  co_await seeking;
}

void VideoPlayer::scrubStart(double fraction) {
  haptic(Haptic::selectionClick);
  hide_.cancel();
  dragValue = fraction;
  seekTo(fraction);
  notify();
}

void VideoPlayer::scrubMove(double fraction) {
  dragValue = fraction;
  seekTo(fraction);
  notify();
}

void VideoPlayer::scrubEnd() {
  if (dragValue) {
    positionMs = static_cast<std::int64_t>(std::llround(*dragValue * double(lengthMs)));
    ended = false;
  }
  dragValue.reset();
  if (playing) hideSoon();
  notify();
}

}  // namespace velmo::controls

#pragma once
// The player life cycle the video views share, kept in one plain state
// class: the single video viewer, the album's video page and the inline clip
// player. It opens a host player for the stored file, plays once the view has
// arrived (the clip: at once when it plays by itself, never under reduced
// motion), polls the position every 200 ms while playing, hides the controls
// 2.6 s after the last tap or play, pauses when the application leaves the
// front (and never resumes by itself on return) and when the lock goes up,
// closes the player while pictures are shut and opens it again paused at the
// kept position (not when it had ended) when they open, and closes it when
// the view goes. An "open" answer that a rest made stale, or that lands after
// the view went or while pictures are shut, is closed at once. A failed open
// is final for the album page; the viewer and the clip try again at the
// next wake. Interface thread; every wait is followed by a check that the
// view is still there.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "media/video_facts.h"
#include "runtime/clock.h"
#include "runtime/notifier.h"
#include "runtime/task.h"

namespace velmo::controls {

enum class VideoPlayerKind { viewer, page, clip };

class VideoPlayer {
 public:
  struct Parts {
    VideoPlayerKind kind = VideoPlayerKind::viewer;
    std::string path;
    // The album page is the page on screen (the others: always).
    std::function<bool()> current;
    // The view's route has arrived (its entrance animation has completed).
    std::function<bool()> arrived;
    // The album page tells the album whether its controls are shown.
    std::function<void(bool)> onChrome;
    // The clip plays by itself once open (not under reduced motion).
    bool autoplay = false;
    std::function<bool()> still;
    // Something shown changed.
    std::function<void()> changed;
  };
  explicit VideoPlayer(Parts parts);
  ~VideoPlayer();
  VideoPlayer(const VideoPlayer&) = delete;
  VideoPlayer& operator=(const VideoPlayer&) = delete;

  // The view's start: listens to the life cycle and the pictures' lock, takes
  // what is known of the video, and opens (the album page only while current).
  void start();
  // The view's end: the lock closer goes, the timers stop, an open player closes.
  void end();

  // ---- what the views show
  std::optional<std::int64_t> playerId;
  bool opening = false;     // the album page: an "open" is under way
  bool cannotPlay = false;  // the last open failed
  bool started = false;     // a play was sent since the last open: the surface shows
  bool playing = false;
  bool ended = false;
  bool chromeShown = true;
  double aspect = 16.0 / 9.0;
  int turns = 0;
  std::int64_t lengthMs = 0;
  std::int64_t positionMs = 0;
  std::optional<double> dragValue;  // the scrubber's fraction while dragged
  bool rested = false;              // closed because pictures were shut
  int openGeneration = 0;           // the viewer and the clip: raised by each rest
  media::VideoFacts info;           // what is known of the video
  bool pollRunning() const { return poll_.active(); }
  bool hideArmed() const { return hide_.active(); }
  bool lockRegistered() const { return static_cast<bool>(lockRemover_); }
  // The scrubber's fraction shown now, and the elapsed time it stands for.
  double shownFraction() const;
  std::int64_t elapsedMs() const;
  bool scrubEnabled() const { return playerId.has_value() && lengthMs > 0; }

  // ---- what the views do
  rt::Task<void> open(bool play = true);
  rt::Task<void> play();
  rt::Task<void> pause();
  rt::Task<void> read();
  void seekTo(double fraction);
  // A selection click, then pause while playing, else play.
  void toggle();
  // The controls shown or hidden (shown: hiding again later while playing).
  void tap();
  void hideSoon();
  // The album page became the page on screen, or stopped being it.
  void currentChanged(bool now, bool before);
  // The route arrived.
  void routeArrived();
  // The application left the front (or came back).
  void lifeChanged(bool front);
  // Pictures shut (rest) or opened (wake).
  void lockChanged(bool shut);
  void rest();
  rt::Task<void> wake();
  // The scrubber.
  void scrubStart(double fraction);
  void scrubMove(double fraction);
  void scrubEnd();

 private:
  bool alive() const { return *alive_; }
  bool isCurrent() const;
  bool hasArrived() const;
  void tellChrome(bool shown);
  void notify();
  void takeInfo(const media::VideoFacts& facts, bool aspectToo, bool lengthOnlyWhenZero);
  Parts parts_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  rt::Timer poll_, hide_;
  std::function<void()> lockRemover_;
  rt::ListenerHandle shutListen_;
  rt::Subscription life_;
  bool ended_ = false;  // end() ran
};

}  // namespace velmo::controls

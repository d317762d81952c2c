#pragma once
// The video views of the viewers: the album's video page (VideoPage) and the
// single video viewer (VideoViewer) opened by openVideo, both over the player
// life cycle of video_player.h, and the flight of a video between its bubble
// and the viewer (videoFlight). The page shows the poster (or, once played,
// the player's frames) with a big play button and a bottom bar (play or
// pause, the elapsed time, the scrubber, the length), or only the can't-play
// text when no player opens; the viewer adds a close button, its own
// dismissing drag, and, when no player opens, a panel that offers to open the
// file in another app (or says that the conversation keeps its files) and to
// close. Window secrecy lasts as long as the viewer does.
#include <functional>
#include <memory>
#include <string>

#include "controls/video_player.h"
#include "controls/viewer_parts.h"
#include "media/save_open.h"
#include "runtime/task.h"
#include "ui/animation.h"
#include "ui/element.h"

namespace velmo::controls {

// The view that flies between a video bubble and the viewer: the known
// poster (black when none) filling its box, its corners from 14 at the bubble
// to square in the viewer.
ui::El videoFlight(const ui::Anim& animation, const std::string& path);

// The album's page of one video.
class VideoPage final : public ui::StatefulElement {
 public:
  struct Props {
    std::string path;
    bool current = false;  // the page on screen
    ui::Anim route;        // the viewer route's entrance
    std::function<void(bool)> onChrome;
  };
  explicit VideoPage(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class VideoPageState final : public ui::State<VideoPage> {
 public:
  void initState() override;
  void didUpdateElement(const VideoPage& old) override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  VideoPlayer& player() { return *player_; }

 private:
  void listenRoute();
  std::unique_ptr<VideoPlayer> player_;
  rt::ListenerHandle route_;
};

// The single video viewer's page.
class VideoViewer final : public ui::StatefulElement {
 public:
  struct Props {
    std::string path;
    std::string fileName;  // the name as received (opening it in another app)
    ui::Anim route;
    bool kept = false;  // the conversation keeps its files from other apps
    media::KeptIn where = media::KeptIn::chat;
  };
  explicit VideoViewer(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class VideoViewerState final : public ui::State<VideoViewer> {
 public:
  void initState() override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  VideoPlayer& player() { return *player_; }
  const DismissDrag& drag() const { return drag_; }
  bool closing() const { return closing_; }
  // The dismissing drag (the screen's vertical drags).
  void dragUpdate(double dy);
  void dragEnd(double velocity);
  void close();

 private:
  ui::El video(ui::BuildContext& ctx);
  ui::El cannotPlay(ui::BuildContext& ctx);
  ui::El chrome(ui::BuildContext& ctx, double x);
  void tapVideo();
  void openElsewhere();
  std::unique_ptr<VideoPlayer> player_;
  std::unique_ptr<DragSettle> settle_;
  DismissDrag drag_;
  bool closing_ = false;
  rt::ListenerHandle route_, statusRoute_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Opens the video full screen on a see-through route (280 ms in, 240 out;
// none under reduced motion) with the window secret while it is open;
// completes when it has closed.
rt::Task<void> openVideo(ui::BuildContext& ctx, std::string fileName, std::string path, bool kept = false,
                         media::KeptIn where = media::KeptIn::chat);

}  // namespace velmo::controls

#pragma once
// The inline clip player (ClipPreview): one local video inside another screen
// (the review of picked media, the camera's review of a new clip). A still
// frame (the stored first frame), a big play button and a bar that always runs
// left to right: play or pause, the elapsed time, the scrubber and the length.
// It drives the host's player over the video channel through the shared
// player life cycle (video_player.h); where no player opens (the desktop) it
// shows only the can't-play text on black, takes no taps and asks nothing
// more. The shown aspect is clamped to 0.4..2.6 and eases to a new value over
// 300 ms.
#include <memory>
#include <string>

#include "controls/video_player.h"
#include "ui/element.h"

namespace velmo::controls {

struct ClipMetrics {
  static constexpr double minAspect = 0.4;
  static constexpr double maxAspect = 2.6;
  static constexpr int aspectMs = 300;
  static constexpr double bigPlay = 62;
  static constexpr double bigPlayIcon = 36;
  static constexpr int bigFadeMs = 200;
  static constexpr int bigShrinkMs = 300;
  static constexpr double bigShrunk = 0.82;
  static constexpr double barButton = 40;
  static constexpr double movieIcon = 36;
  static constexpr double cannotPlayGap = 12;
  static constexpr double cannotPlaySize = 13;
  static constexpr double overlayInset = 10;
};

// The aspect a clip is shown at.
double clipAspect(double aspect);

// A video's still for a small square: its known poster cropped to fill (the
// surface colour while none is known, asking for the facts once), with a
// round play badge in the middle; read as "Video".
ui::El clipPoster(const std::string& path, double badge, double veil, double icon);

class ClipPreview final : public ui::StatefulElement {
 public:
  struct Props {
    std::string path;
    bool autoplay = false;  // plays by itself once open (never under reduced motion)
    ui::El overlay;         // laid over the top-start corner
    double radius = 0;
  };
  explicit ClipPreview(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class ClipPreviewState final : public ui::State<ClipPreview> {
 public:
  void initState() override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  VideoPlayer& player() { return *player_; }

 private:
  std::unique_ptr<VideoPlayer> player_;
};

}  // namespace velmo::controls

#pragma once
// The small controls every full-screen viewer shares, with the viewers'
// sizes and timings: the round button (ViewerRound), the scrubber
// (ViewerScrubber), the time label (ViewerTime), the video frame (VideoFrame)
// and the fading wrapper of a viewer's controls (ViewerFade). They draw in
// the light ink of media, in black with alpha and in the accent.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controls/stroke_icon.h"
#include "ui/animation.h"
#include "ui/element.h"

namespace velmo::controls {

// Sizes, strengths and timings of the viewers (timings: none under reduced
// motion unless a line says otherwise).
struct ViewerMetrics {
  // The round button: a black disc at 45 % (62 % while hovered), scaling to
  // 0.9 while pressed, both over 120 ms.
  static constexpr double roundVeil = 0.45;
  static constexpr double roundVeilHover = 0.62;
  static constexpr double roundPressed = 0.9;
  static constexpr int roundMs = 120;
  // The scrubber.
  static constexpr double scrubHeight = 36;
  static constexpr double trackHeight = 3;
  static constexpr double trackAlpha = 0.28;
  static constexpr double knob = 12;
  static constexpr double knobDragging = 18;
  static constexpr double knobShadowAlpha = 0.35;
  static constexpr double knobShadowBlur = 6;
  static constexpr int knobMs = 140;
  // The time label.
  static constexpr double timeSize = 11;
  static constexpr double timeLetter = 0.2;
  // The controls fade in and out.
  static constexpr int fadeMs = 180;
  // Dismissing by a vertical drag: beyond this distance, or released faster.
  static constexpr double dismissDistance = 110;
  static constexpr double dismissSpeed = 900;
  // Over this drag the backdrop and the picture reach their smallest.
  static constexpr double dragSpan = 420;
  static constexpr double dragShrink = 0.12;
  static constexpr double dragDim = 0.75;
  // Zoom: between 1 and 4; a double tap zooms to 2.5; above 1.01 counts as zoomed.
  static constexpr double minZoom = 1;
  static constexpr double maxZoom = 4;
  static constexpr double doubleTapZoom = 2.5;
  static constexpr double zoomedAbove = 1.01;
  static constexpr int zoomMs = 260;
  // Routes: the album 280 in and 240 out (200 and 180, a fade, under reduced
  // motion: holds); the video and photo viewers 280 and 240 (none).
  static constexpr int routeInMs = 280;
  static constexpr int routeOutMs = 240;
  static constexpr int albumStillInMs = 200;
  static constexpr int albumStillOutMs = 180;
  // A picture is decoded ahead for at most this long before a viewer opens.
  static constexpr int decodeWaitMs = 300;
  // The album's bar and arrows.
  static constexpr double barButton = 44;
  static constexpr double closeIcon = 22;
  static constexpr double chevronIcon = 28;
  static constexpr double sideInset = 16;
  static constexpr double topShade = 0.5;
  static constexpr double counterSize = 15;
  static constexpr int counterMs = 160;
  static constexpr int chromeMs = 180;
  static constexpr int stepMs = 280;
  static constexpr double barPadH = 8;
  static constexpr double barPadV = 6;
  // The videos' controls.
  static constexpr double bigPlay = 66;
  static constexpr double bigPlayIcon = 38;
  static constexpr double pageBarButton = 44;
  static constexpr double viewerBarButton = 40;
  static constexpr double barIcon = 26;
  static constexpr double timeGap = 4;
  static constexpr double scrubGap = 10;
  static constexpr double bottomShade = 0.55;
  static constexpr double viewerClose = 40;
  static constexpr double viewerCloseInsetX = 12;
  static constexpr double viewerCloseInsetY = 8;
  static constexpr int iconSwapMs = 160;
  static constexpr double iconSwapFrom = 0.7;
  static constexpr int hideMs = 2600;
  static constexpr int pollMs = 200;
  // The can't-play views.
  static constexpr double cannotPlaySize = 14;
  static constexpr double keptLineSize = 13;
  static constexpr double filmIcon = 40;
  static constexpr double panelSide = 40;
  static constexpr double panelGap = 14;
  static constexpr double panelButtonPadH = 18;
  static constexpr double panelButtonPadV = 10;
  static constexpr double panelButtonRadius = 22;
  static constexpr double panelButtonBorder = 1;
  static constexpr double panelButtonSize = 14;
  static constexpr double panelCloseSize = 12.5;
  static constexpr double panelPressed = 0.96;
  // The flights: a video's corners from 14 at its bubble to square.
  static constexpr double videoFlightRadius = 14;
  static constexpr double brokenIcon = 28;
  static constexpr double glyphStroke = 1.8;
};

// The line icons of the viewers.
enum class ViewerGlyph { close, chevronStart, chevronEnd, play, pause, replay, film, pictureCrossed, library };
StrokePaths viewerGlyphPaths(ViewerGlyph g);
// The icon at a size in a colour; the chevrons turn with right-to-left text.
ui::El viewerGlyph(ViewerGlyph g, double size, ui::Color colour);
// The viewers' light ink (the media marks' ink).
ui::Color viewerInk();

// ---- ViewerRound ---------------------------------------------------------------------------------------------

// A round tappable: a dark disc behind its icon (none when flat), scaling down
// while pressed; on the desktop, when it has an action, a click cursor, a
// lighter disc while hovered and the hover tip with its label. One button
// for screen readers with the label; its icon is not read. Without an action
// it does nothing when tapped.
class ViewerRound final : public ui::StatefulElement {
 public:
  struct Props {
    double size = 44;
    std::string label;
    std::function<void()> onTap;
    ui::El icon;
    bool flat = false;
  };
  explicit ViewerRound(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class ViewerRoundState final : public ui::State<ViewerRound> {
 public:
  ui::El build(ui::BuildContext& ctx) override;
  bool pressed() const { return pressed_; }
  bool hovered() const { return hovered_; }
  // Whether the button shows the desktop's hover tip and click cursor.
  bool pointsOnDesktop() const;

 private:
  void setPressed(bool p);
  bool pressed_ = false;
  bool hovered_ = false;
};

// ---- ViewerScrubber --------------------------------------------------------------------------------------------

// The fraction of a pointer at x on a strip `width` wide: x / width clamped to
// 0..1, the width taken as 1 when it is 0 or less.
double scrubFraction(double x, double width);

// A 36-high strip across the width it is given: a light track, the played
// part in the accent and a knob (larger while dragged) centred on the value.
// Enabled, a drag calls onStart, onChanged on each move and onEnd; a tap calls
// onStart and then onEnd. Disabled, it draws the same and takes no input.
class ViewerScrubber final : public ui::StatefulElement {
 public:
  struct Props {
    double value = 0;
    bool enabled = true;
    std::function<void(double)> onStart;
    std::function<void(double)> onChanged;
    std::function<void()> onEnd;
  };
  explicit ViewerScrubber(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class VideoPlayer;
// The player's scrubber: its shown fraction, enabled while it may seek, and
// its drag handed to the player.
ui::El playerScrubber(VideoPlayer& player);

class ViewerScrubberState final : public ui::State<ViewerScrubber> {
 public:
  ui::El build(ui::BuildContext& ctx) override;
  bool dragging() const { return dragging_; }

 private:
  double at(double x) const;
  bool dragging_ = false;
};

// ---- ViewerTime, VideoFrame, ViewerFade -------------------------------------------------------------------------

// A duration as the video lengths read ("59:59", "1:00:00"), in small light
// monospaced digits.
class ViewerTime final : public ui::StatelessElement {
 public:
  explicit ViewerTime(std::int64_t ms) : ms_(ms) {}
  ui::El build(ui::BuildContext& ctx) const override;
  std::int64_t ms() const { return ms_; }

 private:
  std::int64_t ms_;
};

// A box of the given aspect: the picture fills it, and the player's surface,
// when given, lies over it turned by the quarter turns.
class VideoFrame final : public ui::StatelessElement {
 public:
  struct Props {
    double aspect = 16.0 / 9.0;
    int turns = 0;
    ui::El picture;
    ui::El texture;
  };
  explicit VideoFrame(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// The child at opacity clamp(value, 0, 1) while shown, else 0, easing over
// 180 ms; while not shown it takes no pointer input.
class ViewerFade final : public ui::StatelessElement {
 public:
  struct Props {
    bool shown = true;
    double value = 1;
    ui::El child;
  };
  explicit ViewerFade(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// The opacity a ViewerFade settles at.
double viewerFadeOpacity(bool shown, double value);

}  // namespace velmo::controls

#pragma once
// The sizes, timings and line icons of the review screen of picked media and
// of the camera screen (the screens read them from here).
#include "controls/stroke_icon.h"
#include "ui/element.h"
#include "ui/paint.h"

namespace velmo::controls {

struct MediaSendMetrics {
  // The page view.
  static constexpr double pageRadius = 14;
  static constexpr double pagePad = 12;
  static constexpr int pageMoveMs = 300;
  // The bar.
  static constexpr double barHeight = 52;
  static constexpr double barButton = 44;
  static constexpr double barIcon = 22;
  static constexpr double titleSize = 16;
  static constexpr int titleFadeMs = 180;
  // The strip and its thumbs.
  static constexpr double stripHeight = 76;
  static constexpr double stripPad = 8;
  static constexpr double thumb = 60;
  static constexpr double thumbGap = 8;
  static constexpr double thumbOuter = 12;
  static constexpr double thumbInner = 9;
  static constexpr double thumbBorder = 2;
  static constexpr int thumbBorderMs = 180;
  static constexpr double badge = 20;
  static constexpr double badgeVeil = 0.6;
  static constexpr double badgeIcon = 12;
  static constexpr double playBadge = 22;
  static constexpr double playBadgeVeil = 0.45;
  static constexpr double playBadgeIcon = 12;
  static constexpr int shrinkMs = 300;
  static constexpr int popMs = 300;
  static constexpr double popFrom = 0.6;
  static constexpr double popOvershoot = 1.2;
  static constexpr double dragLift = 1.08;
  static constexpr double addBorderAlpha = 0.5;
  static constexpr double addIcon = 24;
  static constexpr double addPressed = 0.92;
  // The composer.
  static constexpr double composerPad = 10;
  static constexpr double captionRadius = 20;
  static constexpr double captionPadH = 14;
  static constexpr double captionPadV = 10;
  static constexpr double captionSize = 15;
  static constexpr int captionLines = 4;
  static constexpr double send = 44;
  static constexpr double sendIcon = 22;
  static constexpr double sendPressed = 0.88;
  static constexpr double countBadge = 18;
  static constexpr double countSize = 11;
  static constexpr double gap = 8;
};

struct CameraMetrics {
  static constexpr double failedWidth = 260;
  static constexpr double failedIcon = 40;
  static constexpr double failedGap = 14;
  static constexpr double failedSize = 15;
  static constexpr double round = 40;
  static constexpr double roundIcon = 20;
  static constexpr double roundVeil = 0.55;
  static constexpr double roundPressed = 0.88;
  static constexpr double areaRadius = 18;
  static constexpr double inset = 12;
};

enum class SendGlyph { close, bin, shield, addPicture, arrowUp, cameraCrossed, play };
StrokePaths sendGlyphPaths(SendGlyph g);
ui::El sendGlyph(SendGlyph g, double size, ui::Color colour, double stroke = 1.8);

}  // namespace velmo::controls

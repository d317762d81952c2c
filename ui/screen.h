#pragma once
// What a subtree knows about the screen it is drawn on (the media data):
// size, pixel ratio, text scale, insets and the platform's accessibility
// wishes. A subtree may be given its own (a pane laid out as on a screen of
// its box).
#include "ui/geometry.h"

namespace velmo::ui {

enum class Brightness { dark, light };

struct ScreenInfo {
  Size size;
  double devicePixelRatio = 1;
  double textScaleFactor = 1;
  EdgeInsets padding;      // safe-area insets (zero on the desktop)
  EdgeInsets viewPadding;  // insets including those covered by the keyboard
  EdgeInsets viewInsets;   // keyboard insets (zero on the desktop)
  bool disableAnimations = false;     // reduced motion
  bool accessibleNavigation = false;  // an assistive technology drives the screen
  bool boldText = false;
  bool highContrast = false;
  bool alwaysUse24HourFormat = false;
  Brightness platformBrightness = Brightness::dark;
  bool operator==(const ScreenInfo&) const = default;
};

// Whether the process shows the desktop program (set before the first build).
struct Platform {
  static bool isDesktop();
  static void setDesktop(bool on);
};

}  // namespace velmo::ui

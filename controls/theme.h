#pragma once
// The theme definition beside the colours and the type scale: the metrics
// that controls repeat, the timings of the theme's own motion (each with
// what reduced motion makes of it), the toolkit theme of the whole tree
// (buildWremTheme), the system bar style and the scroll behaviour.
// Nothing outside this definition holds a colour, size or timing of its own.
#include <optional>

#include "controls/theme_colors.h"
#include "controls/type.h"
#include "ui/animation.h"
#include "ui/element.h"
#include "ui/scroll.h"

namespace velmo::controls {

// ---- Metrics ---------------------------------------------------------------------------------------------------

struct WremMetrics {
  // Radii.
  static constexpr double focusRingRadius = 12;  // the keyboard focus ring of a tappable
  static constexpr double buttonRadius = 13;     // primary buttons and confirmation buttons
  // Sizes.
  static constexpr double iconGrid = 24;          // line icons and glyphs are drawn in this square
  static constexpr double faceBox = 108;          // launcher faces; the middle 72 show
  static constexpr double faceShown = 72;
  static constexpr double backChevron = 26;       // the back button's chevron
  static constexpr double buttonMinHeight = 46;   // primary buttons
  static constexpr double handleWidth = 36;       // the sheet handle, 36 by 4
  static constexpr double handleHeight = 4;
  static constexpr double sheetMaxWidth = 560;    // sheets on the desktop
  static constexpr double readWidth = 720;        // desktop pages and chat lines
  static constexpr double deskMenuMinWidth = 180;
  static constexpr double deskMenuMaxWidth = 232;
  // Insets and gaps.
  static constexpr double handleAbove = 10;        // space above and below the sheet handle
  static constexpr double handleBelow = 6;
  static constexpr double sheetSide = 20;          // confirmation sheets: sides, bottom, after the handle
  static constexpr double sheetBottom = 16;
  static constexpr double sheetAfterHandle = 12;
  static constexpr double quietButtonPad = 10;     // above and below a quiet button's label
  static constexpr double toastSide = 16;          // the toast from the left and right edges
  static constexpr double toastTop = 58;           // the toast below the top safe padding
  static constexpr double windowMargin = 8;        // menus keep this far from the window's edges
  static constexpr double menuGap = 4;             // a menu below (or above) its control
  // Alphas.
  static constexpr double sheetBarrier = 0.62;     // the ink barrier behind a sheet
  static constexpr double pressScale = 0.96;       // buttons' press scale
};

// The toast's look.
struct WremToastMetrics {
  static constexpr double radius = 12;
  static constexpr double border = 0.5;        // in the accent at borderAlpha
  static constexpr double borderAlpha = 0.4;
  static constexpr double shadowAlpha = 0.35;  // ink
  static constexpr double shadowDrop = 6;
  static constexpr double shadowBlur = 18;
  static constexpr double padX = 16;
  static constexpr double padY = 14;
  static constexpr double textSize = 13;
};

// The desktop context menu's look.
struct WremMenuMetrics {
  static constexpr double radius = 10;          // the panel, with a hairline border in line
  static constexpr double border = 0.5;
  static constexpr double shadowAlpha = 0.28;   // black
  static constexpr double shadowDrop = 6;
  static constexpr double shadowBlur = 18;
  static constexpr double inset = 4;            // space inside the panel on every side
  static constexpr double rule = 0.5;           // the separator between groups, in line
  static constexpr double ruleGap = 4;          // above and below it
  static constexpr double noteSize = 12;
  static constexpr double noteHeight = 1.35;
  static constexpr double noteSide = 10;
  static constexpr double noteGap = 6;
  static constexpr double rowIcon = 16;
  static constexpr double rowGap = 10;          // between icon, label and tick
  static constexpr double rowLabel = 13.5;
  static constexpr double rowDetail = 11.5;
  static constexpr double rowDetailHeight = 1.3;
  static constexpr double rowStart = 10;
  static constexpr double rowEnd = 12;
  static constexpr double rowPadY = 7;
  static constexpr double rowRadius = 7;
  static constexpr double dangerWashAlpha = 0.07;  // rose
  static constexpr double washAlpha = 0.06;        // text
  static constexpr double reactionInset = 2;
  static constexpr double reactionRadius = 9;
  static constexpr double reactionBox = 34;
  static constexpr double reactionSize = 19;
  static constexpr double reactionBorder = 1;      // the current reaction, in the accent
  static constexpr double ringRadius = 16;         // a message bubble's focus ring
};

// ---- Motion ----------------------------------------------------------------------------------------------------

// What reduced motion (motionStill) makes of a timing.
enum class StillForm {
  none,      // no duration at all: the final state at once
  fadeOnly,  // only the opacity changes, over the timing's own durations
};

struct Timing {
  double forwardMs = 0;
  double reverseMs = 0;
  ui::CurvePtr forwardCurve = ui::curves::linear;
  ui::CurvePtr reverseCurve = ui::curves::linear;
  StillForm still = StillForm::none;

  // The durations to run with; zero under reduced motion unless only the fade goes.
  ui::Duration forward(bool motionStill) const;
  ui::Duration reverse(bool motionStill) const;
};

// The timings of the theme and of the house controls that ride on it (the
// pushed page, press feedback and the house spring are the motion section's
// own, in controls/motion_theme.h).
struct WremTimings {
  static const Timing& themeSwitch();  // 200 ms: a palette or accent change
  static const Timing& sheet();        // 260 ms in (ease-out cubic), 200 ms out (ease-in cubic)
  static const Timing& deskMenu();     // 130 ms in (ease-out cubic), 90 ms out (ease-in back)
  static const Timing& toast();        // 280 ms in (ease-out back), 180 ms out (ease-in); fades only
  static constexpr double toastLifeMs = 3500;
  static constexpr double clipLifeMs = 60000;  // an unkept sensitive copy is cleared this long after
  static constexpr double deskMenuScaleFrom = 0.96;
  static constexpr double toastDrop = 14;
  static constexpr double toastScaleFrom = 0.96;
};

// ---- The toolkit theme -----------------------------------------------------------------------------------------

struct WremColorScheme {
  Color surface, onSurface, primary, onPrimary, secondary, error;
  bool operator==(const WremColorScheme&) const = default;
};

// The system bars' brightness fields (every colour field stays unset).
struct OverlayStyle {
  ui::Brightness statusBarBrightness = ui::Brightness::dark;
  ui::Brightness statusBarIconBrightness = ui::Brightness::light;
  ui::Brightness navigationBarIconBrightness = ui::Brightness::light;
  bool operator==(const OverlayStyle&) const = default;
};
// The bar style of the current palette; navigation bar icons are dark only on
// the light palette with `underNav`.
OverlayStyle wremOverlayStyle(bool underNav = true);

struct WremTheme {
  ui::Brightness brightness = ui::Brightness::dark;
  WremColorScheme scheme;
  // The tree's default text style: the sans family of the interface language
  // with its fallbacks, in text.
  ui::TextStyle text;
  Color scaffold, canvas;
  double backChevronSize = WremMetrics::backChevron;
  bool paddedTapTargets = true;
  bool inkSplash = false;
  Color highlight = Color::transparent();
  double appBarScrolledUnderElevation = 0;
  Color appBarSurfaceTint = Color::transparent();
  OverlayStyle appBarOverlay;
  bool operator==(const WremTheme&) const = default;
};

// The theme of the current palette, accent and interface language.
WremTheme buildWremTheme();

// The tree under a theme: the scaffold ground and the default text style, with
// the theme as an inherited value (wremThemeOf).
ui::El wremThemed(const WremTheme& theme, ui::El child);
// The theme given above; the current one when none is.
WremTheme wremThemeOf(ui::BuildContext& ctx);

// ---- Scrolling -------------------------------------------------------------------------------------------------

// Every scrollable of the application bounces and takes drags even when its
// content fits (a wheel or touchpad may overscroll), on every platform.
struct WremScrollBehavior {
  static ui::PhysicsPtr physics();
};

}  // namespace velmo::controls

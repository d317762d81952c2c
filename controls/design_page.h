#pragma once
// The design-system page of the gallery program: every colour of the palette
// in force with its name, the tones of each accent, specimens of the three
// faces in several scripts, the standard tappable at rest, pressed and
// focused, and a page pushed with the standard route. It reads the theme
// while it builds, so the palette and accent in force are what it shows.
#include <string>

#include "ui/element.h"

namespace velmo::controls::design {

// Screen-reader labels of the page's parts and controls.
inline constexpr const char* kPageLabel = "Design system";
inline constexpr const char* kPaletteLabel = "Palette";
inline constexpr const char* kAccentsLabel = "Accent tones";
inline constexpr const char* kTypeLabel = "Type";
inline constexpr const char* kPressLabel = "Press feedback";
inline constexpr const char* kAtRestLabel = "At rest";
inline constexpr const char* kPressedLabel = "Pressed";
inline constexpr const char* kFocusedLabel = "Focused";
inline constexpr const char* kOpenRouteLabel = "Open a page with the standard route";
inline constexpr const char* kPushedPageLabel = "A page on the standard route";
inline constexpr const char* kBackLabel = "Back";
inline constexpr const char* kSectionsLabel = "Pages of the design system";
// The gallery's name of the page (its --page argument).
inline constexpr const char* kPageName = "design";

// The page under the toolkit theme of the palette in force (the gallery pushes it).
ui::El designPage();
// The page on a navigator of its own (golden frames and benchmarks draw this).
ui::El designApp();
// How tall the whole page is at the width it is drawn at (the gallery's 1280).
inline constexpr double kPageHeight = 1160;

}  // namespace velmo::controls::design

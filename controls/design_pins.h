#pragma once
// The design system's page of secret entry: the PIN dots at 0, 4, 9 and 13
// and in error, the PIN pad ready to submit and not yet, and the strength
// meter at each rating. It reads the theme while it builds.
#include "ui/element.h"

namespace velmo::controls::design::pins {

// Screen-reader labels of the page and its parts.
inline constexpr const char* kPageLabel = "PIN pad, dots and strength";
inline constexpr const char* kDotsLabel = "PIN dots";
inline constexpr const char* kPadLabel = "PIN pad";
inline constexpr const char* kPadReadyLabel = "PIN pad ready to submit";
inline constexpr const char* kPadWaitingLabel = "PIN pad not ready";
inline constexpr const char* kStrengthLabel = "Strength meter";
inline constexpr const char* kBackLabel = "Back to the design system";
// The row of the design page that opens it.
inline constexpr const char* kRowLabel = "Open PIN pad, dots and strength";
// The gallery's name of the page (its --page argument).
inline constexpr const char* kPageName = "design-pins";

// The page under the toolkit theme of the palette in force.
ui::El pinsPage();
// The page on a navigator of its own (golden frames draw this).
ui::El pinsApp();
// How tall the whole page is at the gallery's width of 1280.
inline constexpr double kPageHeight = 780;

}  // namespace velmo::controls::design::pins

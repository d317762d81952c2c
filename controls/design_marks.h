#pragma once
// The design system's page of drawn marks: the five launcher faces large and
// as glyphs, the onion at several stages of its drawing and as the finished
// mark, the send pill's spinners, and each animated mark at a few progress
// values. Every specimen is drawn still at its value, so the page is the same
// on every frame; it reads the theme while it builds.
#include "ui/element.h"

namespace velmo::controls::design::marks {

// Screen-reader labels of the page and its parts.
inline constexpr const char* kPageLabel = "Marks, faces and the onion";
inline constexpr const char* kFacesLabel = "App faces";
inline constexpr const char* kOnionLabel = "Onion";
inline constexpr const char* kSpinnersLabel = "Spinners";
inline constexpr const char* kMarksLabel = "Animated marks";
inline constexpr const char* kBackLabel = "Back to the design system";
// The row of the design page that opens it.
inline constexpr const char* kRowLabel = "Marks, faces and the onion";
// The gallery's name of the page (its --page argument).
inline constexpr const char* kPageName = "design-marks";

// The page under the toolkit theme of the palette in force.
ui::El marksPage();
// The page on a navigator of its own (golden frames draw this).
ui::El marksApp();
// How tall the whole page is at the gallery's width of 1280.
inline constexpr double kPageHeight = 1040;

}  // namespace velmo::controls::design::marks

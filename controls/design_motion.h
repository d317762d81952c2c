#pragma once
// The motion and layout page of the design system: each swap, fold and
// entrance caught in motion (they all begin together shortly after the page
// shows, each timed so that 160 ms in it is half way), a list whose top row
// goes while the rows below glide into place, a fit column short and tall, and
// status pills fitted at user text scales 1.0 and 1.15 in English, German and
// Arabic. It reads the theme while it builds.
#include "ui/element.h"

namespace velmo::controls::design_motion {

// Screen-reader labels of the page's parts.
inline constexpr const char* kPageLabel = "Motion and layout";
inline constexpr const char* kSwapsLabel = "Swaps and folds";
inline constexpr const char* kEntrancesLabel = "Staggered entrance";
inline constexpr const char* kShiftLabel = "Rows kept in place";
inline constexpr const char* kFitLabel = "Fit column";
inline constexpr const char* kShortLabel = "A short fit column";
inline constexpr const char* kTallLabel = "A tall fit column";
inline constexpr const char* kPillsLabel = "Pill fitting";
// The gallery's name of the page (its --page argument).
inline constexpr const char* kPageName = "design-motion";
// How long after the first frame every specimen is half way through its motion.
inline constexpr int kMiddleMs = 160;
// The drawn size of the whole page (the gallery's width).
inline constexpr double kPageWidth = 1280;
inline constexpr double kPageHeight = 780;

// The page under the toolkit theme of the palette in force.
ui::El designMotionPage();
// The page on a navigator of its own (golden frames draw this).
ui::El designMotionApp();

}  // namespace velmo::controls::design_motion

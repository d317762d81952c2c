#pragma once
// The design-system page's section on toasts and menus: toasts entering,
// resting and dragged; desktop menus opened at a pointer near each window
// edge, under a focused row, and with the reaction strip, a note, a ticked
// toggle and a disabled row, left to right and right to left. It reads the
// theme while it builds, so the palette and accent in force are what it shows.
#include "ui/element.h"

namespace velmo::controls::design {

// Screen-reader labels of the page's parts.
inline constexpr const char* kMenusPageLabel = "Toasts and menus";
inline constexpr const char* kToastsLabel = "Toasts";
inline constexpr const char* kToastEnteringLabel = "Entering";
inline constexpr const char* kToastRestingLabel = "Resting";
inline constexpr const char* kToastDraggedLabel = "Dragged up";
inline constexpr const char* kMenusLtrLabel = "Menus, left to right";
inline constexpr const char* kMenusRtlLabel = "Menus, right to left";
// The name of each specimen window (its menu is labelled the same with " menu").
inline constexpr const char* kAtTopStart = "At the pointer, top start";
inline constexpr const char* kAtRightEdge = "At the pointer, by the right edge";
inline constexpr const char* kAtBottom = "At the pointer, by the bottom";
inline constexpr const char* kUnderRow = "Under a focused row";
inline constexpr const char* kWithReactions = "With reactions";
inline constexpr const char* kWithNote = "With a note, a toggle and a disabled row";
// The try-out: a control with a real menu (right click, Menu key, Enter on
// it), the last choice made in it, a sensitive copy and its clear, and a toast.
inline constexpr const char* kTryLabel = "Try it";
inline constexpr const char* kTryTarget = "Right-click here or press Menu";
inline constexpr const char* kTryMenuLabel = "Try-out menu";
inline constexpr const char* kCopyLabel = "Copy a secret";
inline constexpr const char* kClearLabel = "Clear our copy";
inline constexpr const char* kToastLabel = "Show a toast";
inline constexpr const char* kToastText = "Saved for a moment";
inline constexpr const char* kSecretSample = "velmo-sample-secret-4711";
// The last choice line reads "Chose: " and the row's label ("Chose: nothing" at first).
inline constexpr const char* kChosePrefix = "Chose: ";
// The row on the design page that opens this page.
inline constexpr const char* kMenusRowLabel = "Toasts and menus";
// The gallery's name of the page (its --page argument).
inline constexpr const char* kMenusPageName = "design-menus";

// The page under the toolkit theme of the palette in force.
ui::El menusPage();
// The page on a navigator of its own (golden frames and benchmarks draw this).
ui::El menusApp();
// How tall the whole page is at the gallery's width of 1280.
inline constexpr double kMenusPageHeight = 1900;

}  // namespace velmo::controls::design

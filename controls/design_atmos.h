#pragma once
// The design page's section on chat atmospheres, as a page of its own: the
// fourteen atmospheres side by side at a chat's size and as picker swatches,
// the three drifts frozen at phases 0, 0.25 and 0.9, and an incoming bubble
// under each mood (atmoBubbleIn). The tints follow the accent in force.
#include "ui/element.h"

namespace velmo::controls::design {

// Screen-reader labels of the page's parts.
inline constexpr const char* kAtmosPageLabel = "Atmospheres";
inline constexpr const char* kAtmosChatsLabel = "Atmospheres at a chat's size";
inline constexpr const char* kAtmosSwatchesLabel = "Atmosphere swatches";
inline constexpr const char* kAtmosDriftsLabel = "Drifts at phases 0, 0.25 and 0.9";
inline constexpr const char* kAtmosBubblesLabel = "Incoming bubbles in each mood";
inline constexpr const char* kAtmosOpenLabel = "Open the atmospheres";
// The gallery's name of the page (its --page argument).
inline constexpr const char* kAtmosPageName = "design-atmos";
// How tall the whole page is at the gallery's width of 1280.
inline constexpr double kAtmosPageHeight = 1360;

// The page under the toolkit theme of the palette in force.
ui::El atmosPage();
// The page on a navigator of its own (golden frames draw this).
ui::El atmosApp();

}  // namespace velmo::controls::design

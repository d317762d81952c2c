#pragma once
// The gallery's page of settings cards and rows, switches, buttons, card
// actions, onion marks, page heads,
// progress bars and faces: cards with switches on, off and disabled and a
// danger card; a card with every kind of row; the filled and ghost buttons
// in their looks; card actions in their three looks and the onion marks; a page with a parallax head
// scrolled to 0, 100 and 200 under a page bar with its hairline; bars with a
// known, an unknown (moving and held) and a labelled value; and the generated
// faces (initial faces of ids in several scripts, marked faces of a range of
// choices) at 28, 44 and 96. It reads the theme while it builds.
#include "ui/element.h"

namespace velmo::controls::design {

// Screen-reader labels of the page's parts.
inline constexpr const char* kRowsPageLabel = "Rows, bars and faces";
inline constexpr const char* kRowsCardsLabel = "Cards and switches";
inline constexpr const char* kRowsButtonsLabel = "Buttons";
inline constexpr const char* kRowsSettingsLabel = "Settings rows";
inline constexpr const char* kRowsActionsLabel = "Card actions and marks";
inline constexpr const char* kRowsSwitchOnLabel = "Read receipts";
inline constexpr const char* kRowsFilledLabel = "Continue";
inline constexpr const char* kRowsBusyLabel = "Saving";
inline constexpr const char* kRowsHeadsLabel = "Page heads";
inline constexpr const char* kRowsBarsLabel = "Progress bars";
inline constexpr const char* kRowsFacesLabel = "Faces";
inline constexpr const char* kRowsGhostLabel = "Ghost";
inline constexpr const char* kRowsQuietLabel = "Quiet";
inline constexpr const char* kRowsInertLabel = "Without action";
inline constexpr const char* kRowsBarLabel = "Upload";
// The link to it on the design page.
inline constexpr const char* kRowsLinkLabel = "Open rows, bars and faces";
// The gallery's name of the page (its --page argument).
inline constexpr const char* kRowsPageName = "design-rows";

// The page under the toolkit theme of the palette in force.
ui::El designRowsPage();
// The page on a navigator of its own (golden frames and benchmarks draw this).
ui::El designRowsApp();
// How tall the whole page is at the gallery's width of 1280.
inline constexpr double kRowsPageHeight = 2500;

}  // namespace velmo::controls::design

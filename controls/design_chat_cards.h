#pragma once
// The design system's page of chat cards: a room link's card open and closed,
// the link and place strips, the not-them prompts and panel, the developers'
// note and forward tile, the pin button and a pinned card, the attach grid
// and the received-file sheet, the attach tray's row (over drawn stand-in
// tiles), the link preview strip, the composer's hint, the moved strip, the
// earlier-messages chip, the jump-down button and a sheet row with a switch.
// Each section is named for screen readers. Taps on the page do nothing
// beyond the parts' own motion.
#include "ui/element.h"

namespace velmo::controls::design {

inline constexpr const char* kChatCardsPageLabel = "Chat cards";
inline constexpr const char* kCardsRoomLabel = "Room links";
inline constexpr const char* kCardsStubsLabel = "Link and place strips";
inline constexpr const char* kCardsNotThemLabel = "When the numbers differ";
inline constexpr const char* kCardsDevLabel = "The developers chat";
inline constexpr const char* kCardsPinsLabel = "Pins";
inline constexpr const char* kCardsAttachLabel = "Attach choices";
inline constexpr const char* kCardsFileLabel = "A received file";
inline constexpr const char* kCardsComposerLabel = "Above the composer";
inline constexpr const char* kCardsMarkersLabel = "Chat markers";
// The switch row of the page's sheet rows (read as a toggle).
inline constexpr const char* kCardsSwitchRow = "Show link previews";
// The gallery's name of the page (its --page argument).
inline constexpr const char* kChatCardsPageName = "design-chat-cards";

// The page under the toolkit theme of the palette in force.
ui::El designChatCardsPage();
// The page on a navigator of its own (golden frames draw this).
ui::El designChatCardsApp();
inline constexpr double kChatCardsPageWidth = 1280;
inline constexpr double kChatCardsPageHeight = 1040;

}  // namespace velmo::controls::design

#pragma once
// The design system's page of link text: a message with words, a contact link
// and more words; a message that is exactly a room link (its invite card); a
// link followed by a right-to-left mark and Hebrew words; and a bubble whose
// words the mouse can select and copy. Each part is named for screen readers.
#include "ui/element.h"

namespace velmo::controls::design {

inline constexpr const char* kLinksPageLabel = "Link text";
inline constexpr const char* kContactLinkLabel = "Words around a contact link";
inline constexpr const char* kRoomLinkLabel = "A message that is a room link";
inline constexpr const char* kMarkLinkLabel = "A link before a right-to-left mark";
inline constexpr const char* kSelectableLabel = "Selectable words";
// The words of the selectable bubble (window tests select and copy them).
inline constexpr const char* kSelectableWords = "Select these words with the mouse and copy them";
// The gallery's name of the page (its --page argument).
inline constexpr const char* kLinksPageName = "design-links";

// The page under the toolkit theme of the palette in force. While it is on
// screen and no application reads links, it reads its specimen links itself
// (taps on them follow nothing).
ui::El designLinksPage();
// The page on a navigator of its own (golden frames draw this).
ui::El designLinksApp();
inline constexpr double kLinksPageWidth = 1280;
inline constexpr double kLinksPageHeight = 720;

}  // namespace velmo::controls::design

#pragma once
// The design page's section of line icons and glyphs, a page of its own: the
// navigation tabs' icons and the passphrase field's eyes as stroke icons, in
// left-to-right and right-to-left text, mirrored and not; the four notice
// glyphs; the brand glyphs. It reads the theme while it builds.
#include <string>

#include "ui/element.h"

namespace velmo::controls::design::icons {

// Screen-reader labels of the page's parts.
inline constexpr const char* kPageLabel = "Icons and glyphs";
inline constexpr const char* kTabsLabel = "Navigation tab icons";
inline constexpr const char* kEyesLabel = "Passphrase eyes";
inline constexpr const char* kMirrorLabel = "Mirrored in right-to-left text";
inline constexpr const char* kNoticeLabel = "Notice glyphs";
inline constexpr const char* kBrandLabel = "Brand glyphs";
inline constexpr const char* kBackLabel = "Back";
// The label of the design page's row that opens this page.
inline constexpr const char* kOpenLabel = "Icons and glyphs";
// The gallery's name of the page (its --page argument).
inline constexpr const char* kPageName = "design-icons";

// The screen-reader label of one specimen ("chats icon", "clock glyph", ...).
std::string specimenLabel(const char* name, const char* kind);

// The page under the toolkit theme of the palette in force.
ui::El iconsPage();
// The page on a navigator of its own (golden frames draw this).
ui::El iconsApp();
// How tall the whole page is at the gallery's width of 1280.
inline constexpr double kPageHeight = 840;

}  // namespace velmo::controls::design::icons

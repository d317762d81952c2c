#pragma once
// Font families: the application's own font folders are registered with
// fontconfig, family names are resolved against what is installed (with
// aliases for families that ship under another name), and the shared Pango
// contexts that measure and draw all text are made here.
#include <pango/pango.h>

#include <optional>
#include <string>
#include <vector>

namespace velmo::ui::fonts {

// Registers the application's font folders (once; cheap afterwards):
// $VELMO_FONT_DIR (colon-separated), "data/fonts" beside the program, and the
// user's "~/.local/share/fonts/velmo" (found through the password database, so
// it is seen even when HOME points elsewhere).
void ensureRegistered();
std::vector<std::string> appFontDirs();

// Whether a family is installed (case-insensitive).
bool hasFamily(const std::string& family);

// The installed family that stands in for a family name no installed font
// carries (none when the name has no alias).
std::optional<std::string> aliasOf(const std::string& family);

// The family list Pango gets for a style: the family and its fallbacks in
// order, each replaced by its alias when missing (or dropped), then the
// generic sans face and the colour emoji face.
std::string resolveFamilies(const std::string& family, const std::vector<std::string>& fallback);

// The family used when a style names none.
const std::string& defaultFamily();

// Shared contexts (96 dpi, unhinted outlines, subpixel glyph positions) for
// left-to-right and right-to-left paragraphs.
PangoContext* context(bool rtl);

}  // namespace velmo::ui::fonts

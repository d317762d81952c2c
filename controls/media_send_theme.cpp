// The review and camera screens' line icons.
#include "controls/media_send_theme.h"

namespace velmo::controls {

StrokePaths sendGlyphPaths(SendGlyph g) {
  static const StrokePaths kClose = strokePaths({"M6 6l12 12", "M18 6L6 18"});
  static const StrokePaths kBin = strokePaths({"M4 7h16", "M9 7V4.5h6V7", "M6.5 7l1 13h9l1-13", "M10 11v5", "M14 11v5"});
  static const StrokePaths kShield = strokePaths({"M12 3l7 3v5.5c0 4.2-3 7.8-7 9.5-4-1.7-7-5.3-7-9.5V6z"});
  static const StrokePaths kAdd =
      strokePaths({"M4 6h11v11H4z", "M4 14l3.5-3.5 3 3 1.5-1.5 3 3", "M19 4v6", "M16 7h6"});
  static const StrokePaths kUp = strokePaths({"M12 19V5", "M6 11l6-6 6 6"});
  static const StrokePaths kCamera =
      strokePaths({"M4 8h3l2-2.5h6L17 8h3v11H4z", "M12 10.5a3 3 0 1 1-.1 0", "M3 3l18 18"});
  static const StrokePaths kPlay = strokePaths({"M8 5.5v13l10.5-6.5z"});
  switch (g) {
    case SendGlyph::close: return kClose;
    case SendGlyph::bin: return kBin;
    case SendGlyph::shield: return kShield;
    case SendGlyph::addPicture: return kAdd;
    case SendGlyph::arrowUp: return kUp;
    case SendGlyph::cameraCrossed: return kCamera;
    case SendGlyph::play: return kPlay;
  }
  return kClose;
}

ui::El sendGlyph(SendGlyph g, double size, ui::Color colour, double stroke) {
  return ui::make<StrokeIcon>({.paths = sendGlyphPaths(g), .size = size, .colour = colour, .stroke = stroke});
}

}  // namespace velmo::controls

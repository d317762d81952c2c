#pragma once
// The row of the desktop's attach tray strip above the composer: the files
// waiting to be sent as a horizontal list of their tiles (one screen-reader
// container, "Ready to send: " and their number) and the tray's one-line
// message under them, a warning in the rose while files are shown. The
// desktop's tray strip draws its tiles and hands them here with the tray's
// line, a copy taken when the strip builds (the desktop start sets this row
// into desktop::trayStripRow()).
#include <optional>
#include <string>
#include <vector>

#include "ui/element.h"
#include "ui/geometry.h"

namespace velmo::controls {

struct TrayRowTile {
  std::string path;  // the item's identity
  ui::El tile;
};

struct TrayRowFacts {
  std::vector<TrayRowTile> tiles;
  std::optional<std::string> line;
  // The strip's colours (the theme's unless the strip is given a look of its own).
  ui::Color text, rose, border;
};

ui::El trayRow(TrayRowFacts facts);

}  // namespace velmo::controls

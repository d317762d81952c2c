#pragma once
// The shared pictures of a chat as a section of the contact and group pages:
// while the caller loads, the title and four blank squares; with nothing
// shared, one plain row saying so; otherwise the title with the number and
// the first four pictures in one row (the fourth covered with "+N" when more
// were shared), the whole row one tappable that opens the gallery. A change
// of state cross-fades while the section's height eases to the new content.
// MissingTile is the square shown for a picture that cannot be drawn.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/element.h"

namespace velmo::controls {

struct SharedMediaMetrics {
  static constexpr double tileGap = 6;
  static constexpr double tileRadius = 10;
  static constexpr double moreVeil = 0.62;
  static constexpr double moreSize = 15;
  static constexpr double missingIconShare = 0.32;
  static constexpr double rowPressed = 0.98;
  static constexpr double rowRadius = 12;
  static constexpr int easeMs = 260;
  // The gallery's grid.
  static constexpr double gridGap = 2;
  static constexpr double gridTileMost = 160;
  static constexpr int gridColumns = 3;
  static constexpr int gridDecode = 360;
  static constexpr double gridPressed = 0.96;
  static constexpr double gridRadius = 12;
  static constexpr double gridBrokenIcon = 22;
  static constexpr double countSize = 10.5;  // the bar's count line
};

// The side of each of the four tiles of a row this wide.
double sharedTileSide(double width);
// The "+N" of the tile at a position, 0 for none: the fourth counts itself and
// every picture behind it when more than four were shared.
std::int64_t sharedMoreAt(int position, std::int64_t count);

// A surface-coloured square with a crossed-out picture.
class MissingTile final : public ui::StatelessElement {
 public:
  explicit MissingTile(double side) : side(side) {}
  double side;
  ui::El build(ui::BuildContext& ctx) const override;
};

class SharedMediaSection final : public ui::StatelessElement {
 public:
  struct Props {
    std::vector<std::string> paths;  // newest first; the first four are shown
    std::int64_t count = 0;
    bool loaded = false;
    std::function<void()> onOpen;  // none when there is nothing to open
  };
  explicit SharedMediaSection(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

}  // namespace velmo::controls

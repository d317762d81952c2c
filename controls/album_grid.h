#pragma once
// An album drawn as one bubble: up to four cells in a rounded frame (the
// fourth covered with "+N" when more were sent), each showing what is known of
// its item: the photo or the poster with a play mark and the length, a ring
// while an own item sends, a waiting face with download, pause and resume, a
// turning ring while the item is on its way, or a crossed-out picture when it
// is lost. A tap opens the album viewer at the item; a long press (a secondary
// click on the desktop) the message menu for it.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "media/albums.h"
#include "ui/animation.h"
#include "ui/element.h"

namespace velmo::controls {

struct AlbumMetrics {
  static constexpr double videoPlay = 38;
  static constexpr double videoPlayIcon = 16;
  static constexpr double videoVeil = 0.45;
  static constexpr double tagInset = 6;
  static constexpr double tagVeil = 0.5;
  static constexpr double tagSize = 10;
  static constexpr double tagRadius = 4;
  static constexpr double tagPadH = 5;
  static constexpr double tagPadV = 1.5;
  static constexpr double ringInset = 8;  // the sending ring inside its disc
  static constexpr double markGap = 6;
  static constexpr double progress = 40;
  static constexpr double progressStroke = 2.4;
  static constexpr double progressTrack = 0.25;
  static constexpr double progressMin = 0.04;
  static constexpr int progressMs = 240;
  static constexpr int progressFadeMs = 200;
  static constexpr double moreVeil = 0.5;
  static constexpr double moreSize = 26;
  static constexpr double sizeText = 10;
  static constexpr double ring = 22;
  static constexpr double cornerInset = 8;
  static constexpr double flightRadius = 4;
};

// The screen-reader label of a cell: the kind word, ", " and "i of n".
std::string albumCellLabel(const std::optional<media::AlbumTile>& tile, std::size_t index, std::size_t count);

struct AlbumGridProps {
  std::vector<std::optional<media::AlbumTile>> tiles;  // in the album's order
  double width = 260;
  bool flatBottom = false;  // a caption follows: only the top corners are rounded
  std::function<void(std::size_t)> onOpen;
  std::function<void(std::size_t)> onHold;
  std::function<void(const std::string&)> onDownload;
  std::function<void(const std::string&)> onPause;
  ui::El corner;
  bool cornerAtStart = false;
  double radius = 14;
};

class AlbumGrid final : public ui::StatelessElement {
 public:
  using Props = AlbumGridProps;
  explicit AlbumGrid(AlbumGridProps p) : props(std::move(p)) {}
  AlbumGridProps props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// The flight tag of an album's item, the same in its cell and in the viewer.
std::string albumHeroTag(const std::string& path);

// The picture drawn while an item flies between its cell and the viewer: its
// corners go from 4 to square as the flight ends; a video shows its known
// poster (black when none is known).
ui::El albumFlight(const ui::Anim& animation, const std::string& path, bool video);

}  // namespace velmo::controls

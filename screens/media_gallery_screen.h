#pragma once
// Every picture exchanged in a chat as a grid, newest first (the caller hands
// over the paths and which of them were sent with screenshot protection): a
// bar with the back button, the title and the count with the chat's name;
// the empty view when there are none; otherwise square tiles, built as they
// scroll into view (on the desktop as many columns as fit tiles at most 160
// wide, elsewhere three). A tap opens the picture in the viewer, flying from
// its tile, with the window kept secret when it was sent protected.
#include <set>
#include <string>
#include <vector>

#include "ui/element.h"
#include "ui/navigator.h"

namespace velmo::screens {

// The grid's columns and tile side for a width.
struct GalleryGrid {
  int columns = 3;
  double side = 0;
};
GalleryGrid galleryGrid(double width, bool desktop);

class MediaGalleryScreen final : public ui::StatelessElement {
 public:
  struct Props {
    std::vector<std::string> paths;
    std::set<std::string> protectedPaths;
    std::string name;
  };
  explicit MediaGalleryScreen(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// The gallery on the standard page route.
ui::RoutePtr mediaGalleryRoute(MediaGalleryScreen::Props props);

}  // namespace velmo::screens

#pragma once
// The gallery program's body, for the programs that host the gallery: the
// toolkit's own (velmo_gallery) and hosts higher up that add pages of their
// layers (the desktop's pictures read through its sealed layer).
#include <functional>
#include <vector>

#include "ui/gallery/gallery_page.h"

namespace velmo::ui::gallery {

struct GalleryHost {
  // The host's pages, after the design system's (the first page's pills and --page).
  std::vector<GalleryLink> links;
  // While it answers false, the headless picture and the window's screenshot
  // wait (at most 30 s): what the host's pages draw is still on its way.
  std::function<bool()> ready;
};

// Reads the gallery's arguments (see gallery_main.cpp) and runs it; answers
// the program's exit status.
int galleryMain(int argc, char** argv, const GalleryHost& host = {});

}  // namespace velmo::ui::gallery

// velmo_gallery: the toolkit gallery with the design system's pages.
#include "ui/gallery/gallery_main.h"

int main(int argc, char** argv) { return velmo::ui::gallery::galleryMain(argc, argv); }

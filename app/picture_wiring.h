#pragma once
// Stored pictures in the program: the toolkit's picture codec over the media
// decoder, the stored-picture views' links to the lock, the blur store and the
// open container, the chat bubbles' pictures drawn by the sealed-picture view,
// and the screens' side of the picture lock (the toolkit's decoded-picture
// cache, emptied and held at zero while pictures are shut).
#include <memory>

#include "vault/pictures.h"

namespace velmo::app {

void installPictureWiring();

// The screens' pictures as the lock shuts and opens them.
std::shared_ptr<vault::PictureScreens> pictureScreens();

}  // namespace velmo::app

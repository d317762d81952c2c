#pragma once
// The saved-messages page as the application serves it: the database
// session's saved rows, contacts and groups and its saved mark, the
// screenshot rules of the application state's chat lists, the room tags of
// the groups layer, and a card opened as its chat in the pane. Stickers and
// stored pictures stand at their neutral forms until their layers land (no
// value reads as a sticker; the placeholder box stays).
#include <memory>

#include "screens/saved_ports.h"
#include "ui/element.h"

namespace velmo::app {

// The neighbours the application gives the saved page (one object for the process).
std::shared_ptr<screens::SavedNeighbours> appSavedNeighbours();
// The saved page over the application's neighbours.
ui::El savedPageOf();

}  // namespace velmo::app

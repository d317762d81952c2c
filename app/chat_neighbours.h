#pragma once
// The one-to-one chat screen's neighbours over the running application: the
// outbox's sending claims and holds, the link as the application state keeps
// it, the media sends in flight, sealing through the messaging layer's
// sessions, the first-contact router, the frames of actions on one message,
// and the chat list's refresh.
#include <memory>

#include "screens/chat_screen_ports.h"

namespace velmo::app {

// The neighbours of the application in force (a chat opened before the
// application state exists refuses like the stand-in).
std::unique_ptr<screens::chat::ChatNeighbours> makeChatNeighbours();

}  // namespace velmo::app

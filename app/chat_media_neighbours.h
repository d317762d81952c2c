#pragma once
// The one-to-one chat screen's media neighbours over the running program: the
// outbox's media sender, the metadata strippers and cleaned copies, the voice
// takes and their wire form, the app lock, and the strict fetch of link
// previews over Tor.
#include <memory>

#include "screens/chat_screen_media_ports.h"

namespace velmo::app {

// The process's media neighbours (made at first use).
std::shared_ptr<screens::chat::ChatMediaNeighbours> appChatMedia();

}  // namespace velmo::app

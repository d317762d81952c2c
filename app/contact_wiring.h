#pragma once
// A contact's page as the application serves it: the database session's rows
// of the contact, the contacts layer's placing of the chat (mute, archive,
// delete), the block of the data layer, the name check and the status line,
// the chat list's entry and the chat's revision, and the trust pages'
// neighbours. Stored pictures and the screenshot pacer stand at their neutral
// forms until their layers land. openContactPage is the hook the chat screen
// and the group information call for a peer.
#include <memory>
#include <string>

#include "runtime/task.h"
#include "screens/contact_screen_ports.h"
#include "ui/element.h"

namespace velmo::app {

// The neighbours the application gives contact pages (one object for the process).
std::shared_ptr<screens::ContactNeighbours> appContactNeighbours();

// Opens the page of the peer (their key as the opener knows it, maybe empty)
// and completes when it closes.
rt::Task<void> openContactPage(ui::BuildContext& ctx, std::string peer, std::string theirKey = {},
                               std::optional<std::string> knownName = std::nullopt);

}  // namespace velmo::app

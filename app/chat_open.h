#pragma once
// Opening a chat at a message, as the pages of the home ask for it (the
// search's results, the saved messages): the group chat when the group
// exists, the developers chat when the id is the current developers row's,
// or the one-to-one chat of a contact, pushed into the pane under its pane id.
// Until the chat screens land the page is the home's plain chat page.
#include <optional>
#include <string>

#include "runtime/task.h"
#include "ui/element.h"

namespace velmo::app {

// Answers true when it opened a chat, false when there is no such chat (also
// for an empty peer id without a group id).
rt::Task<bool> openChatAt(ui::BuildContext& ctx, std::string peer, std::optional<std::string> groupId,
                          std::optional<std::string> uid);

}  // namespace velmo::app

#pragma once
// Opening a chat at a message, as the pages of the home ask for it (the
// search's results, the saved messages) and as a tapped notification does:
// the group chat when the group exists, the developers chat when the id is
// the current developers row's, or the one-to-one chat of a contact, pushed
// into the pane under its pane id. The one-to-one chat page lands on the
// message when one is given; the group pages are their own issue's.
#include <memory>
#include <optional>
#include <string>

#include "messaging/notify/notify_ports.h"
#include "runtime/task.h"
#include "screens/home_ports.h"
#include "ui/element.h"

namespace velmo::app {

// The pane id of the chat (a peer id, or "group:" and a group id) as the
// application state lists it; "" when there is no such chat (also for an
// empty peer id without a group id).
std::string chatIdOf(const std::string& peer, const std::optional<std::string>& groupId);

// Answers true when it opened a chat, false when there is no such chat. The
// page comes from the home's neighbours (the application's by default).
rt::Task<bool> openChatAt(ui::BuildContext& ctx, std::string peer, std::optional<std::string> groupId,
                          std::optional<std::string> uid);
rt::Task<bool> openChatAt(ui::BuildContext& ctx, std::string peer, std::optional<std::string> groupId,
                          std::optional<std::string> uid, std::shared_ptr<screens::HomeNeighbours> home);

// The chat of a tapped notification (already resolved by the notifications),
// pushed on the root navigator's chat navigator (the pane while the wide home
// shows it) at the message when one is given. Completes once it is pushed.
rt::Task<void> openChatFromNotice(std::string chat, messaging::notify::NotifTarget target,
                                  std::optional<std::string> uid);

}  // namespace velmo::app

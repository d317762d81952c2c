#include "app/chat_open.h"

#include "app/app_state.h"
#include "app/home_wiring.h"
#include "controls/motion.h"
#include "wide/wide_pane.h"

namespace velmo::app {

rt::Task<bool> openChatAt(ui::BuildContext& ctx, std::string peer, std::optional<std::string> groupId,
                          std::optional<std::string> uid) {
  // The chat page of the home until the chat screens land; the message id
  // goes with it for the page that jumps to it.
  (void)uid;
  const AppState& s = appState();
  std::string id;
  if (groupId && !groupId->empty()) {
    for (const auto& g : s.groups)
      if (g.groupId == *groupId) id = "group:" + *groupId;
  } else if (!peer.empty()) {
    if (s.devRow && s.devRow->chatId == peer) id = peer;
    for (const auto& c : s.contacts)
      if (c.id == peer) id = peer;
  }
  if (id.empty()) co_return false;
  auto page = controls::wremRoute(appHomeNeighbours()->chatPage(id));
  co_await wide::deskPusher(ctx)(page, id);
  co_return true;
}

}  // namespace velmo::app

#include "app/chat_open.h"

#include "app/app_state.h"
#include "app/home_wiring.h"
#include "app/root_nav.h"
#include "controls/motion.h"
#include "wide/wide_pane.h"

namespace velmo::app {

std::string chatIdOf(const std::string& peer, const std::optional<std::string>& groupId) {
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
  return id;
}

rt::Task<bool> openChatAt(ui::BuildContext& ctx, std::string peer, std::optional<std::string> groupId,
                          std::optional<std::string> uid) {
  return openChatAt(ctx, std::move(peer), std::move(groupId), std::move(uid), appHomeNeighbours());
}

rt::Task<bool> openChatAt(ui::BuildContext& ctx, std::string peer, std::optional<std::string> groupId,
                          std::optional<std::string> uid, std::shared_ptr<screens::HomeNeighbours> home) {
  const std::string id = chatIdOf(peer, groupId);
  if (id.empty() || !home) co_return false;
  auto page = controls::wremRoute(home->chatPageAt(id, uid));
  co_await wide::deskPusher(ctx)(page, id);
  co_return true;
}

rt::Task<void> openChatFromNotice(std::string chat, messaging::notify::NotifTarget target,
                                  std::optional<std::string> uid) {
  using Kind = messaging::notify::NotifTarget::Kind;
  std::string id;
  if (target.kind == Kind::group) {
    if (!target.group.empty()) id = "group:" + target.group;
  } else if (target.kind == Kind::chat) {
    id = chat;
  }
  if (id.empty()) co_return;
  RootNavigatorState* root = rootNavigator();
  ui::NavigatorState* nav = wide::chatNavigator(root ? root->navigator() : nullptr);
  if (!nav) co_return;
  // The push completes when the page closes; the tap is done once it is shown.
  rt::detach(wide::chatPush(nav, controls::wremRoute(appHomeNeighbours()->chatPageAt(id, uid)), id), "notice chat");
}

}  // namespace velmo::app

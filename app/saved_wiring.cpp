#include "app/saved_wiring.h"

#include "app/app_state.h"
#include "app/chat_open.h"
#include "app/db/session.h"
#include "app/ports.h"
#include "controls/toast.h"
#include "groups/room_links.h"
#include "screens/saved_screen.h"

namespace velmo::app {

namespace {

class AppSavedNeighbours final : public screens::NeutralSavedNeighbours {
 public:
  rt::Task<db::Rows> savedMessages() override {
    db::SessionPtr session = db::currentSession();
    co_return co_await session->savedMessages();
  }
  rt::Task<void> setSaved(std::string uid, bool saved) override {
    db::SessionPtr session = db::currentSession();
    co_await session->setSaved(uid, saved);
  }
  rt::Task<db::Rows> contacts() override {
    db::SessionPtr session = db::currentSession();
    co_return co_await session->contacts();
  }
  rt::Task<db::Rows> loadGroups() override {
    db::SessionPtr session = db::currentSession();
    co_return co_await session->loadGroups();
  }
  bool shotsBlocksChat(const std::string& peer) override {
    for (const auto& c : appState().contacts)
      if (c.id == peer) return c.shotsBlocked;
    return false;
  }
  bool shotsBlocksGroup(const std::string& groupId) override {
    for (const auto& g : appState().groups)
      if (g.groupId == groupId) return g.expiresAt.has_value() || g.shotsBlocked;
    return false;
  }
  std::string roomTag(const std::string& key) override { return groups::roomTag(key); }
  rt::Task<bool> openChatAt(ui::BuildContext& ctx, std::string peer, std::optional<std::string> groupId,
                            std::optional<std::string> uid) override {
    return app::openChatAt(ctx, std::move(peer), std::move(groupId), std::move(uid));
  }
  void toast(ui::BuildContext& ctx, const std::string& text) override { controls::showWremToast(ctx, text); }
  void trace(const std::string& line) override { ports().platform->trace(line); }
};

}  // namespace

std::shared_ptr<screens::SavedNeighbours> appSavedNeighbours() {
  static auto* n = new std::shared_ptr<screens::SavedNeighbours>(std::make_shared<AppSavedNeighbours>());
  return *n;
}

ui::El savedPageOf() { return ui::make<screens::SavedScreen>({.n = appSavedNeighbours()}); }

}  // namespace velmo::app

#include "app/home_wiring.h"

#include "app/app_state.h"
#include "app/screen_life.h"
#include "app/search_wiring.h"
#include "screens/home_screen.h"
#include "screens/search_screen.h"

namespace velmo::app {

namespace {

// The home's neighbours that the application core serves today.
class AppHomeNeighbours final : public screens::NeutralHomeNeighbours {
 public:
  ui::El settingsScreen() override { return ports().screens->settingsScreen(); }
  ui::RoutePtr searchRoute(ui::BuildContext& ctx) override { return screens::searchRoute(ctx, appSearchNeighbours()); }
  // The app lock: not loaded counts as shut; on (or unreadable) and locked is locked.
  bool lockLoaded() override { return ports().lock->lockFacts().loaded; }
  bool locked() override {
    const LockFacts f = ports().lock->lockFacts();
    if (!f.loaded) return true;
    return (f.enabled || f.unreadable) && f.locked;
  }
  rt::Subscription listenLock(std::function<void()> changed) override {
    return ports().lock->listenLock(std::move(changed));
  }
  messaging::chat::ScreenLife& life() override { return screenLife(); }
};

}  // namespace

screens::HomeInputs homeInputsOf(const HomeFacts& f) {
  screens::HomeInputs in;
  in.sessionId = f.sessionId;
  in.contactCount = f.contacts.size();
  in.groupCount = f.groups.size();
  in.requests = f.requests;
  in.onAdd = f.onAdd;
  in.onNewGroup = f.onNewGroup;
  in.onRoom = f.onRoom;
  in.expiredRoom = f.expiredRoom;
  in.onSettings = f.onSettings;
  in.onOpenChat = f.onOpenChat;
  in.onOpenGroup = f.onOpenGroup;
  if (f.devRow) in.devChatId = f.devRow->chatId;
  in.supportCount = f.supportCount;
  return in;
}

std::shared_ptr<screens::HomeNeighbours> appHomeNeighbours() {
  static auto* n = new std::shared_ptr<screens::HomeNeighbours>(std::make_shared<AppHomeNeighbours>());
  return *n;
}

ui::El homeScreenOf(const HomeFacts& facts) {
  return ui::make<screens::HomeScreen>({.in = homeInputsOf(facts), .n = appHomeNeighbours()});
}

}  // namespace velmo::app

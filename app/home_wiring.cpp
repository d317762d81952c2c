#include "app/home_wiring.h"

#include "app/app_state.h"
#include "app/home_top_wiring.h"
#include "app/requests_wiring.h"
#include "app/chat_neighbours.h"
#include "app/my_velmo_wiring.h"
#include "app/profile_wiring.h"
#include "app/screen_life.h"
#include "app/saved_wiring.h"
#include "app/search_wiring.h"
#include "controls/motion.h"
#include "controls/share_sheet.h"
#include "runtime/not_yet.h"
#include "screens/dev_avatar.h"
#include "screens/add_contact_sheet.h"
#include "screens/chat_list_ports.h"
#include "screens/chat_screen.h"
#include "screens/home_screen.h"
#include "screens/search_screen.h"
#include "vault/lock_guard.h"
#include "wide/wide_pane.h"

namespace velmo::app {

namespace {

// The app lock as the screens test it: not loaded counts as shut; on (or unreadable) and locked is locked.
bool appLocked() {
  const LockFacts f = ports().lock->lockFacts();
  if (!f.loaded) return true;
  return (f.enabled || f.unreadable) && f.locked;
}

// The chat list's neighbours that the application core serves today: the
// lock guard's quiet test, the vault and the linked-computer flags.
class AppChatListNeighbours final : public screens::NeutralChatListNeighbours {
 public:
  bool quiet() override { return appLocked(); }
  bool vaultOpen() override { return ports().lock->lockFacts().inVault; }
  bool linkedComputer() override { return ports().devices->linkedDevice(); }
};

// The add sheet's neighbours over the running program. The desktop has no
// camera, so nothing scans.
class AppAddContact final : public screens::AddContactPort, public rt::NotYet {
 public:
  AppAddContact() : rt::NotYet("AddContact") {}
  bool linkedComputer() override { return ports().devices->linkedDevice(); }
  bool camera() override { return false; }
  void toast(const std::string& text) override { ports().overlays->showToast(text); }
  rt::Task<void> openMyAddress(ui::BuildContext& ctx) override {
    auto pushed = wide::deskPush(ctx, controls::wremRoute(myVelmoPage()));
    co_await pushed;
  }
  // The scan page in contact mode; on the desktop it shows its no-camera card
  // and answers nothing.
  rt::Task<std::optional<std::string>> scan(ui::BuildContext& ctx) override {
    auto pushed = wide::deskPush(ctx, controls::wremRoute(scanPage(screens::ScanMode::contact)));
    std::any answer = co_await pushed;
    if (const auto* text = std::any_cast<std::string>(&answer)) co_return *text;
    co_return std::nullopt;
  }
  rt::Task<std::optional<std::string>> take(controls::LinkPlace place, std::string text, bool scanned) override {
    controls::OpenLink open = [scanned](std::string t) -> rt::Task<std::optional<std::string>> {
      if (scanned) return controls::addScanned(std::move(t));
      return pasted(std::move(t));
    };
    auto taking = controls::takeOwnLink(std::move(place), std::move(text), std::move(open));
    auto answer = co_await taking;
    co_return answer;
  }
  rt::Task<void> refreshContacts() override { return appState().refreshContacts(); }

 private:
  static rt::Task<std::optional<std::string>> pasted(std::string text) {
    auto handling = controls::linkFollowPort().handleWremUri(std::move(text), false);
    std::string answer = co_await handling;
    co_return answer;
  }
};

// The home's neighbours that the application core serves today.
class AppHomeNeighbours final : public screens::NeutralHomeNeighbours {
 public:
  ui::El chatsTab(const screens::HomeInputs& in, std::function<void(const std::string&)> onOpenDev) override {
    return screens::chatsTabOf(in, std::move(onOpenDev), list_, topOf(in, list_->linkedComputer()));
  }
  ui::El settingsScreen() override { return ports().screens->settingsScreen(); }
  ui::El profileScreen(std::function<void()> toSupport) override { return profilePage(std::move(toSupport)); }
  ui::El requestsPage() override { return appRequestsPage(); }
  ui::El archivedPage() override { return appArchivedPage(); }
  // A one-to-one chat opens its page; a group's page is its own issue's.
  ui::El chatPage(const std::string& chatId) override { return chatPageAt(chatId, std::nullopt); }
  ui::El chatPageAt(const std::string& chatId, const std::optional<std::string>& uid) override {
    if (chatId.rfind("group:", 0) == 0) return screens::NeutralHomeNeighbours::chatPage(chatId);
    return ui::make<screens::chat::ChatScreen>(
        {.peerId = chatId,
         .n = std::shared_ptr<screens::chat::ChatNeighbours>(makeChatNeighbours()),
         .jumpToUid = uid && !uid->empty() ? uid : std::nullopt});
  }
  ui::RoutePtr searchRoute(ui::BuildContext& ctx) override { return screens::searchRoute(ctx, appSearchNeighbours()); }
  ui::El savedPage() override { return savedPageOf(); }
  // The app lock: not loaded counts as shut; on (or unreadable) and locked is locked.
  bool lockLoaded() override { return ports().lock->lockFacts().loaded; }
  bool locked() override { return appLocked(); }
  rt::Subscription listenLock(std::function<void()> changed) override {
    return ports().lock->listenLock(std::move(changed));
  }
  messaging::chat::ScreenLife& life() override { return screenLife(); }
  std::shared_ptr<screens::HomeTopNeighbours> topNeighbours() override { return appHomeTop(); }
  void showAddContact(ui::BuildContext& ctx, controls::LinkPlace place) override {
    rt::detach(screens::showAddContact(ctx, std::move(place), add_), "add contact");
  }
  // One ShareTexts for each home screen: the next home starts a fresh one.
  void takeShareTexts(ui::BuildContext& ctx, std::function<bool()> still) override {
    rt::detach(share_->take(ctx, std::move(still)), "share texts");
  }
  void shareTextArrived(ui::BuildContext& ctx, std::function<bool()> still) override {
    share_->arrived(ctx, std::move(still));
  }
  void shareTextsEnd() override { share_ = std::make_shared<controls::ShareTexts>(); }

 private:
  std::shared_ptr<controls::ShareTexts> share_ = std::make_shared<controls::ShareTexts>();
  std::shared_ptr<screens::ChatListNeighbours> list_ = std::make_shared<AppChatListNeighbours>();
  std::shared_ptr<AppAddContact> add_ = std::make_shared<AppAddContact>();
};

screens::ListContact listContactOf(const ContactPreview& c) {
  screens::ListContact l;
  l.peerId = c.id;
  l.nickname = c.nickname;
  l.line = c.lastLine;
  if (c.lastAt > 0) l.time = c.lastAt;
  l.avatarSeed = c.faceKey.empty() ? c.id : c.faceKey;
  l.avatar = c.avatar;
  l.blocked = c.blocked;
  l.archived = c.archived;
  l.muted = c.muted;
  l.verified = c.verified;
  l.unread = c.unread;
  l.pinned = c.pinned;
  l.supporterBadge = c.supporterBadge;
  l.hidden = c.hidden;
  return l;
}

screens::ListGroup listGroupOf(const GroupSummary& g) {
  return {.groupId = g.groupId,
          .name = g.name,
          .memberCount = g.memberCount,
          .unread = g.unread,
          .mentioned = g.mentioned,
          .expiresAt = g.expiresAt,
          .joiningAt = g.joiningAt && *g.joiningAt > 0 ? g.joiningAt : std::nullopt,
          .hidden = g.hidden,
          .endedBy = g.endedBy};
}

}  // namespace

screens::HomeInputs homeInputsOf(const HomeFacts& f) {
  screens::HomeInputs in;
  in.sessionId = f.sessionId;
  for (const ContactPreview& c : f.contacts) in.contacts.push_back(listContactOf(c));
  for (const GroupSummary& g : f.groups) in.groups.push_back(listGroupOf(g));
  in.requests = f.requests;
  in.onAdd = f.onAdd;
  in.onNewGroup = f.onNewGroup;
  in.onRoom = f.onRoom;
  in.expiredRoom = f.expiredRoom;
  in.onSettings = f.onSettings;
  in.onOpenChat = f.onOpenChat;
  in.onOpenGroup = f.onOpenGroup;
  if (f.devRow) {
    in.devRow = screens::ListDev{.chatId = f.devRow->chatId,
                                 .line = f.devRow->lastLine,
                                 .time = f.devRow->lastAt,
                                 .unread = f.devRow->unread,
                                 .pinned = f.devRow->pinned,
                                 .muted = f.devRow->muted,
                                 .archived = f.devRow->archived};
  }
  in.supportCount = f.supportCount;
  return in;
}

std::shared_ptr<screens::HomeNeighbours> appHomeNeighbours() {
  static auto* n = [] {
    // Each lift of the lock ends the row entrance when rows were first built behind it.
    vault::LockGuard& guard = vault::lockGuard();
    guard.onLift = [before = std::move(guard.onLift)] {
      screens::entranceLockLifted();
      if (before) before();
    };
    // The developers' tick does not pop behind the lock.
    screens::devTickGuard() = [] { return appLocked(); };
    return new std::shared_ptr<screens::HomeNeighbours>(std::make_shared<AppHomeNeighbours>());
  }();
  return *n;
}

ui::El homeScreenOf(const HomeFacts& facts) {
  return ui::make<screens::HomeScreen>({.in = homeInputsOf(facts), .n = appHomeNeighbours()});
}

}  // namespace velmo::app

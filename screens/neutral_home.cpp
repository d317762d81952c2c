// The home's neighbours as they stand until each lands: the chats tab is the
// chat list over neutral list neighbours, the other tabs and pages are plain pages, nothing
// is picked, shared or swept, no file opens a tool, and a chat opens as a
// plain page in the pane, so the pane, its mark and back work before the chat
// screens exist.
#include <string>

#include "controls/motion.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "runtime/task.h"
#include "screens/chat_list.h"
#include "screens/home_ports.h"
#include "screens/home_top.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::screens {

using namespace velmo::ui;
using controls::WremColors;
using controls::WremType;

namespace {

struct PlainMetrics {
  static constexpr double side = 24;
  static constexpr double gap = 14;
  static constexpr double title = 24;
  static constexpr double line = 15;
};

template <class T>
rt::Task<T> neutralAnswer(T value) {
  rt::Completer<T> done;
  done.complete(std::move(value));
  return done.task();
}

// The lifecycle as the neutral home sees it: in front, never changing.
class FrontLife final : public messaging::chat::ScreenLife {
 public:
  std::optional<bool> inFront() const override { return true; }
  rt::Subscription listen(std::function<void(bool)>) override { return {}; }
};

}  // namespace

El plainHomePage(std::string title, std::string line) {
  using M = PlainMetrics;
  std::vector<El> kids{make<Text>(Text::Props{.text = std::move(title),
                                              .style = WremType::sans({.size = M::title,
                                                                       .weight = FontWeight::semiBold})})};
  if (!line.empty()) {
    kids.push_back(make<Text>(
        Text::Props{.text = std::move(line), .style = WremType::sans({.color = WremColors::text2(), .size = M::line})}));
  }
  return make<Container>(
      {.color = WremColors::surface(),
       .child = padding(EdgeInsets::all(M::side),
                        Column({.crossAxisAlignment = CrossAxisAlignment::start,
                                .spacing = M::gap,
                                .children = std::move(kids)}))});
}

RoutePtr HomeNeighbours::searchRoute(BuildContext&) { return controls::wremRoute(searchScreen()); }

El HomeNeighbours::chatPageAt(const std::string& chatId, const std::optional<std::string>&) { return chatPage(chatId); }

std::shared_ptr<HomeTopNeighbours> HomeNeighbours::topNeighbours() {
  static auto* top = new std::shared_ptr<HomeTopNeighbours>(std::make_shared<NeutralHomeTop>());
  return *top;
}

std::vector<El> HomeNeighbours::topOf(const HomeInputs& in, bool linkedComputer) {
  std::int64_t archived = 0;
  for (const ListContact& c : in.contacts) archived += c.archived ? 1 : 0;
  if (in.devRow && in.devRow->archived) ++archived;
  return homeTop({.sessionId = in.sessionId,
                  .requests = in.requests,
                  .archived = archived,
                  .supportCount = in.supportCount,
                  .onAdd = in.onAdd,
                  .onSettings = in.onSettings,
                  .onSearch = in.onSearch,
                  .linkedComputer = linkedComputer,
                  .n = topNeighbours(),
                  .life = &life(),
                  .requestsPage = [this] { return requestsPage(); },
                  .archivedPage = [this] { return archivedPage(); },
                  .savedPage = [this] { return savedPage(); },
                  .historyCopyPage = [this] { return historyCopyScreen(); }});
}

El chatsTabOf(const HomeInputs& in, std::function<void(const std::string&)> onOpenDev,
              std::shared_ptr<ChatListNeighbours> n, std::vector<El> above) {
  return make<ChatsTab>(ChatsTabProps{.contacts = in.contacts,
                                      .groups = in.groups,
                                      .devRow = in.devRow,
                                      .expiredRoom = in.expiredRoom,
                                      .onOpenChat = in.onOpenChat,
                                      .onOpenDev = std::move(onOpenDev),
                                      .onOpenGroup = in.onOpenGroup,
                                      .onAdd = in.onAdd,
                                      .onNewGroup = in.onNewGroup,
                                      .onRoom = in.onRoom,
                                      .onSearch = in.onSearch,
                                      .above = std::move(above),
                                      .n = std::move(n)});
}

El NeutralHomeNeighbours::chatsTab(const HomeInputs& in, std::function<void(const std::string&)> onOpenDev) {
  static auto* neutral = new std::shared_ptr<ChatListNeighbours>(std::make_shared<NeutralChatListNeighbours>());
  return chatsTabOf(in, std::move(onOpenDev), *neutral, topOf(in, (*neutral)->linkedComputer()));
}
El NeutralHomeNeighbours::toolsScreen(const ToolsCalls&) {
  asked("toolsScreen");
  return plainHomePage("Tools", "");
}
El NeutralHomeNeighbours::donateScreen() {
  asked("donateScreen");
  return plainHomePage("Support", "");
}
El NeutralHomeNeighbours::profileScreen(std::function<void()>) {
  asked("profileScreen");
  return plainHomePage("Me", "");
}
El NeutralHomeNeighbours::settingsScreen() {
  asked("settingsScreen");
  return plainHomePage("Settings", "");
}
El NeutralHomeNeighbours::searchScreen() {
  asked("searchScreen");
  return plainHomePage("Search", "");
}
El NeutralHomeNeighbours::historyCopyScreen() {
  asked("historyCopyScreen");
  return plainHomePage("History copy", "");
}
El NeutralHomeNeighbours::requestsPage() {
  asked("requestsPage");
  return plainHomePage("Requests", "");
}
El NeutralHomeNeighbours::archivedPage() {
  asked("archivedPage");
  return plainHomePage("Archived", "");
}
El NeutralHomeNeighbours::savedPage() {
  asked("savedPage");
  return plainHomePage("Saved", "");
}
El NeutralHomeNeighbours::chatPage(const std::string& chatId) {
  asked("chatPage");
  return plainHomePage("Chat", chatId);
}
El NeutralHomeNeighbours::toolPage(ToolScreen, const std::string&) {
  asked("toolPage");
  return plainHomePage("Tools", "");
}
void NeutralHomeNeighbours::showAddContact(BuildContext&, controls::LinkPlace) { asked("showAddContact"); }
void NeutralHomeNeighbours::openNewGroup(BuildContext&) { asked("openNewGroup"); }
rt::Task<std::optional<std::string>> NeutralHomeNeighbours::showRoomCreateSheet(BuildContext&) {
  asked("showRoomCreateSheet");
  return neutralAnswer<std::optional<std::string>>(std::nullopt);
}
rt::Task<std::optional<std::string>> NeutralHomeNeighbours::pick(std::string) {
  asked("pick");
  return neutralAnswer<std::optional<std::string>>(std::nullopt);
}
rt::Task<std::optional<std::string>> NeutralHomeNeighbours::takeShared() {
  asked("takeShared");
  return neutralAnswer<std::optional<std::string>>(std::nullopt);
}
void NeutralHomeNeighbours::sweep() { asked("sweep"); }
rt::Subscription NeutralHomeNeighbours::listenShared(std::function<void()>) {
  asked("listenShared");
  return {};
}
rt::Subscription NeutralHomeNeighbours::listenSharedText(std::function<void()>) {
  asked("listenSharedText");
  return {};
}
void NeutralHomeNeighbours::takeShareTexts(BuildContext&, std::function<bool()>) { asked("takeShareTexts"); }
void NeutralHomeNeighbours::shareTextArrived(BuildContext&, std::function<bool()>) { asked("shareTextArrived"); }
rt::Task<std::optional<DeskFile>> NeutralHomeNeighbours::deskPicked(std::string) {
  asked("deskPicked");
  return neutralAnswer<std::optional<DeskFile>>(std::nullopt);
}
DeskTool NeutralHomeNeighbours::deskToolFor(const DeskFile&) {
  asked("deskToolFor");
  return DeskTool::other;
}
rt::Task<bool> NeutralHomeNeighbours::askLockThisFile(BuildContext&, std::string) {
  asked("askLockThisFile");
  return neutralAnswer(false);
}
rt::Task<std::vector<std::string>> NeutralHomeNeighbours::clipboardFiles() {
  asked("clipboardFiles");
  return neutralAnswer(std::vector<std::string>{});
}
std::vector<std::string> NeutralHomeNeighbours::draggedFiles(const std::vector<std::string>&) {
  asked("draggedFiles");
  return {};
}
rt::Task<std::optional<std::vector<std::uint8_t>>> NeutralHomeNeighbours::clipboardPicture() {
  asked("clipboardPicture");
  return neutralAnswer<std::optional<std::vector<std::uint8_t>>>(std::nullopt);
}
rt::Task<std::optional<std::string>> NeutralHomeNeighbours::pastedPicture(std::vector<std::uint8_t>) {
  asked("pastedPicture");
  return neutralAnswer<std::optional<std::string>>(std::nullopt);
}
bool NeutralHomeNeighbours::typingInAField() {
  asked("typingInAField");
  return false;
}
bool NeutralHomeNeighbours::toolPageInFront() {
  asked("toolPageInFront");
  return false;
}
void NeutralHomeNeighbours::toast(BuildContext&, const std::string&) { asked("toast"); }
bool NeutralHomeNeighbours::lockLoaded() {
  asked("lockLoaded");
  return false;
}
bool NeutralHomeNeighbours::locked() {
  asked("locked");
  return true;
}
rt::Subscription NeutralHomeNeighbours::listenLock(std::function<void()>) {
  asked("listenLock");
  return {};
}
messaging::chat::ScreenLife& NeutralHomeNeighbours::life() {
  static auto* life = new FrontLife();
  return *life;
}
bool NeutralHomeNeighbours::bridgeAskDue() { return false; }
void NeutralHomeNeighbours::bridgeAskTaken() { asked("bridgeAskTaken"); }
void NeutralHomeNeighbours::showTorBlockedSheet(BuildContext&) { asked("showTorBlockedSheet"); }

}  // namespace velmo::screens

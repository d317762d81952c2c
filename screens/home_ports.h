#pragma once
// What the home screen takes from its neighbours: the bodies of its tabs and
// the pages it opens, the tools' bridge (picks, shared-in files, the sweep of
// leftover copies), the desktop's clipboard and file checks, the lock, the
// shared-in texts and the lifecycle its clock follows. The composition root
// passes the real ones; neutralHomeNeighbours() is what stands until each
// neighbour lands (plain pages, nothing picked, nothing shared, nothing
// swept), and tests pass recording fakes.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/link_follow.h"
#include "messaging/chat/clocks.h"
#include "runtime/not_yet.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "screens/chat_list_model.h"
#include "ui/element.h"
#include "ui/navigator.h"

namespace velmo::screens {

class HomeTopNeighbours;

// What the root shell hands the home, in its order.
struct HomeInputs {
  std::string sessionId;
  // The rows of the chat list.
  std::vector<ListContact> contacts;
  std::vector<ListGroup> groups;
  std::int64_t requests = 0;
  std::function<void()> onAdd, onNewGroup, onRoom;
  std::optional<std::string> expiredRoom;
  std::function<void()> onSettings;
  std::function<void(const std::string&)> onOpenChat, onOpenGroup;
  std::optional<ListDev> devRow;  // the developers chat row
  std::optional<std::int64_t> supportCount;
  // The search (the home's own: the search route in the pane).
  std::function<void()> onSearch;
};

// The tool screens the home opens.
enum class ToolScreen { photoKnows, lockFile, openLocked, qr };
// What the desktop's tool choice makes of a file.
enum class DeskTool { picture, locked, other };

// A file dropped or pasted, as described for the tools.
struct DeskFile {
  std::string path, name;
  std::int64_t size = 0;
};

// The five callbacks of the tools tab.
struct ToolsCalls {
  std::function<void()> pictureCheck, videoCheck, qrMaker, lockFile, openLocked;
};

class HomeNeighbours {
 public:
  virtual ~HomeNeighbours() = default;

  // ---- bodies and pages
  // The chats tab (the chat list of screens/chat_list.h over the list's
  // neighbours), given the inputs and the opener of the developers chat.
  virtual ui::El chatsTab(const HomeInputs& in, std::function<void(const std::string&)> onOpenDev) = 0;
  virtual ui::El toolsScreen(const ToolsCalls& calls) = 0;
  virtual ui::El donateScreen() = 0;
  virtual ui::El profileScreen(std::function<void()> toSupport) = 0;
  virtual ui::El settingsScreen() = 0;
  virtual ui::El searchScreen() = 0;
  // The route of the search (Ctrl+F, the head's door, pull to search): by
  // default a plain page of searchScreen().
  virtual ui::RoutePtr searchRoute(ui::BuildContext& ctx);
  virtual ui::El historyCopyScreen() = 0;
  // The pages the home pins and the saved tile open: the message requests,
  // the archived chats and the saved messages.
  virtual ui::El requestsPage() = 0;
  virtual ui::El archivedPage() = 0;
  virtual ui::El savedPage() = 0;
  // A chat page, under its pane id (a peer id, or "group:" and a group id).
  virtual ui::El chatPage(const std::string& chatId) = 0;
  // The chat page opened at a message (a search hit, a saved message, a
  // tapped notification): it lands on the message with that id. By default
  // the plain chatPage.
  virtual ui::El chatPageAt(const std::string& chatId, const std::optional<std::string>& uid);
  virtual ui::El toolPage(ToolScreen which, const std::string& file) = 0;

  // ---- sheets of other subsystems, over ctx
  // The add sheet over ctx; what is chosen is carried out at `place` (the
  // caller's screen while it is there).
  virtual void showAddContact(ui::BuildContext& ctx, controls::LinkPlace place) = 0;
  virtual void openNewGroup(ui::BuildContext& ctx) = 0;
  // The room made, or none.
  virtual rt::Task<std::optional<std::string>> showRoomCreateSheet(ui::BuildContext& ctx) = 0;

  // ---- the tools' bridge
  // A picked file of a kind ("image", "video", "any"), or none.
  virtual rt::Task<std::optional<std::string>> pick(std::string kind) = 0;
  // A file another application shared in, or none.
  virtual rt::Task<std::optional<std::string>> takeShared() = 0;
  virtual void sweep() = 0;
  // Each file and each text shared in.
  [[nodiscard]] virtual rt::Subscription listenShared(std::function<void()> fn) = 0;
  [[nodiscard]] virtual rt::Subscription listenSharedText(std::function<void()> fn) = 0;
  // The texts shared in: takes what waits, or handles one that arrived, while still() holds.
  virtual void takeShareTexts(ui::BuildContext& ctx, std::function<bool()> still) = 0;
  virtual void shareTextArrived(ui::BuildContext& ctx, std::function<bool()> still) = 0;
  // The home screen is gone: every wait for a shared text ends.
  virtual void shareTextsEnd() {}

  // ---- the desktop's files
  virtual rt::Task<std::optional<DeskFile>> deskPicked(std::string path) = 0;
  virtual DeskTool deskToolFor(const DeskFile& file) = 0;
  virtual rt::Task<bool> askLockThisFile(ui::BuildContext& ctx, std::string name) = 0;
  virtual rt::Task<std::vector<std::string>> clipboardFiles() = 0;
  virtual std::vector<std::string> draggedFiles(const std::vector<std::string>& paths) = 0;
  virtual rt::Task<std::optional<std::vector<std::uint8_t>>> clipboardPicture() = 0;
  // The picture stored as a file in the tools folder, or none.
  virtual rt::Task<std::optional<std::string>> pastedPicture(std::vector<std::uint8_t> bytes) = 0;
  // A text field has the keyboard focus.
  virtual bool typingInAField() = 0;
  // A tool page is the page in front.
  virtual bool toolPageInFront() = 0;
  virtual void toast(ui::BuildContext& ctx, const std::string& text) = 0;

  // ---- the lock, the lifecycle, the bridge question
  virtual bool lockLoaded() = 0;
  virtual bool locked() = 0;
  [[nodiscard]] virtual rt::Subscription listenLock(std::function<void()> changed) = 0;
  virtual messaging::chat::ScreenLife& life() = 0;
  // The bridge question is due and can be shown (false while its sheet is absent).
  virtual bool bridgeAskDue() = 0;
  virtual void bridgeAskTaken() = 0;
  virtual void showTorBlockedSheet(ui::BuildContext& ctx) = 0;

  // ---- the top of the chats tab
  // The neighbours of the head, the status cards, the tiles and the pins (by
  // default the stand-ins of NeutralHomeTop).
  virtual std::shared_ptr<HomeTopNeighbours> topNeighbours();
  // The head, the cards, the tiles and the pins over the inputs, opening this
  // object's pages.
  std::vector<ui::El> topOf(const HomeInputs& in, bool linkedComputer);
};

// The stand-ins until each neighbour lands: plain pages, nothing picked or
// shared, no sweep, nothing opened for a file, no bridge question. Each call
// traces once. The lock is taken as shut, so no tool opens behind it; the
// composition root passes its own lock and lifecycle.
class NeutralHomeNeighbours : public HomeNeighbours, public rt::NotYet {
 public:
  NeutralHomeNeighbours() : rt::NotYet("HomeNeighbours") {}
  ui::El chatsTab(const HomeInputs& in, std::function<void(const std::string&)> onOpenDev) override;
  ui::El toolsScreen(const ToolsCalls& calls) override;
  ui::El donateScreen() override;
  ui::El profileScreen(std::function<void()> toSupport) override;
  ui::El settingsScreen() override;
  ui::El searchScreen() override;
  ui::El historyCopyScreen() override;
  ui::El requestsPage() override;
  ui::El archivedPage() override;
  ui::El savedPage() override;
  ui::El chatPage(const std::string& chatId) override;
  ui::El toolPage(ToolScreen which, const std::string& file) override;
  void showAddContact(ui::BuildContext& ctx, controls::LinkPlace place) override;
  void openNewGroup(ui::BuildContext& ctx) override;
  rt::Task<std::optional<std::string>> showRoomCreateSheet(ui::BuildContext& ctx) override;
  rt::Task<std::optional<std::string>> pick(std::string kind) override;
  rt::Task<std::optional<std::string>> takeShared() override;
  void sweep() override;
  rt::Subscription listenShared(std::function<void()> fn) override;
  rt::Subscription listenSharedText(std::function<void()> fn) override;
  void takeShareTexts(ui::BuildContext& ctx, std::function<bool()> still) override;
  void shareTextArrived(ui::BuildContext& ctx, std::function<bool()> still) override;
  rt::Task<std::optional<DeskFile>> deskPicked(std::string path) override;
  DeskTool deskToolFor(const DeskFile& file) override;
  rt::Task<bool> askLockThisFile(ui::BuildContext& ctx, std::string name) override;
  rt::Task<std::vector<std::string>> clipboardFiles() override;
  std::vector<std::string> draggedFiles(const std::vector<std::string>& paths) override;
  rt::Task<std::optional<std::vector<std::uint8_t>>> clipboardPicture() override;
  rt::Task<std::optional<std::string>> pastedPicture(std::vector<std::uint8_t> bytes) override;
  bool typingInAField() override;
  bool toolPageInFront() override;
  void toast(ui::BuildContext& ctx, const std::string& text) override;
  bool lockLoaded() override;
  bool locked() override;
  rt::Subscription listenLock(std::function<void()> changed) override;
  messaging::chat::ScreenLife& life() override;
  bool bridgeAskDue() override;
  void bridgeAskTaken() override;
  void showTorBlockedSheet(ui::BuildContext& ctx) override;
};

class ChatListNeighbours;
// The chats tab over the given list neighbours, with `above` (the head, the
// cards, the tiles and the pins) over the list.
ui::El chatsTabOf(const HomeInputs& in, std::function<void(const std::string&)> onOpenDev,
                  std::shared_ptr<ChatListNeighbours> n, std::vector<ui::El> above = {});

// A plain page: a title and a line (the pages whose screens have not landed).
ui::El plainHomePage(std::string title, std::string line);

}  // namespace velmo::screens

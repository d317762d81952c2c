#pragma once
// The chat page's search, pins, forwarding and chat menu over the model: the
// head's search, pin and menu buttons, the search head that takes the head's
// place while the search is open (with the marks of matches in the list),
// the message menu's pin, save and forward, the pinned sheet, and the chat
// menu with its actions and the note sheet.
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "controls/chat_backdrop.h"
#include "controls/held_menu.h"
#include "runtime/task.h"
#include "controls/stroke_icon.h"
#include "screens/chat_screen_menu.h"
#include "screens/chat_screen_model.h"
#include "screens/chat_screen_pins.h"
#include "screens/chat_screen_search.h"
#include "screens/chat_screen_standing.h"
#include "ui/element.h"

namespace velmo::screens::chat {

struct ChatToolsMetrics {
  static constexpr double button = 40, icon = 20, stroke = 1.8, gap = 4;
  static constexpr double fieldRadius = 18, fieldPadX = 12, fieldPadY = 7, fieldText = 13, fieldIcon = 16;
  static constexpr double countText = 10, countPadY = 4, headPadY = 6, headSide = 8, hairline = 0.5;
  static constexpr double dimmed = 0.45, noteTitle = 18, noteText = 16, notePad = 16, noteGap = 10, noteLine = 13;
  static constexpr double saveRadius = 18, savePadX = 18, savePadY = 8;
  static constexpr int noteLines = 4;
};

// The line icon of a chat menu row.
controls::StrokePaths chatMenuPaths(ChatMenuIcon icon);
// A chat menu row as the sheet draws it: its icon, words, danger look, the
// hide row's violet and its switch; the caller gives enabled rows their handler.
controls::MenuSheetRow chatMenuSheetRow(const ChatMenuRow& r);

// The search head shown instead of the chat head while the search is open.
class SearchHead final : public ui::StatefulElement {
 public:
  struct Props {
    std::size_t count = 0;
    std::size_t position = 0;
    std::function<void(const std::string&)> onQuery;
    std::function<void()> onPrevious, onNext, onClose;
  };
  explicit SearchHead(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class ChatToolsPage {
 public:
  struct Hooks {
    std::function<ui::BuildContext*()> context;  // null once the page has gone
    std::function<void()> rebuild;
    std::function<ChatStanding()> standing;
    std::function<std::string()> name;  // the chat's name (the peer id without one)
    std::function<void(const std::string&)> takeWords;
    std::function<void()> unfocus;
    std::function<Task<void>()> openContact;
    std::function<void()> leave;  // closes the chat page
    std::shared_ptr<ChatNeighbours> n;
  };
  ChatToolsPage() = default;
  ChatToolsPage(const ChatToolsPage&) = delete;
  ChatToolsPage& operator=(const ChatToolsPage&) = delete;
  ~ChatToolsPage() { dispose(); }
  void start(const std::shared_ptr<ChatModel>& model, Hooks hooks);
  void dispose();

  ChatSearch* search() const { return search_.get(); }
  ChatPins* pins() const { return pins_.get(); }
  bool searching() const { return search_ && search_->searching(); }
  // Ctrl+F: opens the search unless it is open already.
  void find();
  // The query the bubbles light while the search is open (empty otherwise).
  std::string litQuery() const;
  // What the page draws behind the list: the stored wallpaper, or the one
  // the wallpaper sheet previews while it is open.
  const controls::ChatWall& wall() const { return wall_; }
  // Reads the chat's wallpaper and redraws when it changed.
  Task<void> loadWall();

  // The head's buttons: search, the pins (with their count) and the chat menu.
  ui::El headButtons();
  ui::El searchHead();
  // Escape: an open search closes (true), else false.
  bool escapeSearch();
  // A row in the list while a search is open: its match marks.
  ui::El marked(const Msg& row, ui::El bubble);

  // The message menu's pin, save and forward.
  void addDeeds(controls::HeldDeeds& deeds, const MsgPtr& row);

  Task<void> showPinnedSheet();
  Task<void> forwardMessage(MsgPtr row);
  Task<void> chatActions();
  Task<void> onChatAction(std::string key);

 private:
  Task<void> archive(bool archived);
  Task<void> moveHidden(bool hidden);
  Task<void> moveToInbox();
  Task<void> introduce();
  Task<void> pickAtmosphere();
  // A step that did not go through: "Not yet" for a neighbour not built yet, else "Try again".
  void toldNotDone(std::exception_ptr failed, const char* what);
  void toast(const std::string& text);
  Task<void> openGallery();
  Task<void> togglePinned();
  Task<void> flipDisguise();
  Task<void> toggleMute();
  Task<void> editNote();
  Task<void> clearConversation();
  Task<void> blockContact();
  std::function<bool()> still() const;

  std::shared_ptr<ChatModel> model_;
  Hooks hooks_;
  std::unique_ptr<ChatSearch> search_;
  std::unique_ptr<ChatPins> pins_;
  rt::ListenerId searchId_{}, pinsId_{};
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool muted_ = false;
  bool hidden_ = false;
  bool archived_ = false;
  controls::ChatWall wall_;
};

}  // namespace velmo::screens::chat

#pragma once
// The menu of a held message, as both conversation screens run it.
//
// HeldMenu is the part of a chat screen's state that follows the one menu the
// screen has open: it keeps the page from being left while the menu is up (a
// first back folds the menu, a later one leaves), closes the menu at once when
// another page covers the chat page, when the page starts to leave and when
// the screen goes, and ignores every closer but the one that opened the menu.
//
// The action tables of the one-to-one and the group chat give each screen the
// actions of a held message from plain facts about it; on the desktop they go
// to the desktop context menu at the pointer (showHeldDeskMenu) with the reply
// first and the reactions above. MenuSheet is the sheet of grouped rows (with
// switch rows) that the chat screen's chat menu shows.
//
// Interface thread only.
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/desk_menu.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "ui/animation.h"
#include "ui/element.h"
#include "ui/navigator.h"

namespace velmo::controls {

// ---- The closer ------------------------------------------------------------------------------------------------

// What a closer is asked: `now` removes the menu at once, without its closing
// animation; `then` runs once the menu is gone.
struct ShutArgs {
  bool now = false;
  std::function<void()> then;
};

// The closer of one open menu. Copies are the same closer; two closers made
// apart are different even when they do the same.
class MenuShut {
 public:
  MenuShut() = default;
  explicit MenuShut(std::function<void(ShutArgs)> fn)
      : fn_(std::make_shared<std::function<void(ShutArgs)>>(std::move(fn))) {}
  // A closer that is handed itself when called (to tell the screen that it
  // folds or is gone), without keeping itself alive.
  static MenuShut withSelf(std::function<void(const MenuShut& self, ShutArgs)> fn) {
    MenuShut s;
    s.fn_ = std::make_shared<std::function<void(ShutArgs)>>();
    std::weak_ptr<std::function<void(ShutArgs)>> weak = s.fn_;
    *s.fn_ = [fn = std::move(fn), weak](ShutArgs a) {
      MenuShut self;
      self.fn_ = weak.lock();
      if (self.fn_) fn(self, std::move(a));
    };
    return s;
  }
  void operator()(ShutArgs a = {}) const {
    if (fn_ && *fn_) (*fn_)(std::move(a));
  }
  explicit operator bool() const { return fn_ != nullptr; }
  bool operator==(const MenuShut& o) const { return fn_ == o.fn_; }

 private:
  std::shared_ptr<std::function<void(ShutArgs)>> fn_;
};

// ---- The screen's side -----------------------------------------------------------------------------------------

class HeldMenu {
 public:
  virtual ~HeldMenu();
  // A menu has been put on screen over the page of `page` (none: no route to watch).
  void menuOpened(const MenuShut& shut, ui::Route* page);
  // That menu has begun to close.
  void menuFolding(const MenuShut& shut);
  // That menu has left the screen.
  void menuRemoved(const MenuShut& shut);
  // The screen may still be changed: mounted and not gone.
  bool menuMayTouch() const { return !gone_ && heldMounted(); }
  // The screen's page behind the pop guard: a pop is refused while a menu is
  // open and not folding, and the refused pop closes the menu.
  ui::El menuBack(ui::El page);
  // After the page's own step: when the page is no longer the current route
  // the menu goes at once. (A page pushed over it while the menu is open is
  // also seen through the page's route.)
  void menuDependenciesChanged(ui::Route* page);
  // At the screen's disposal, before the page's own step.
  void menuDisposed();

  bool menuOpen() const { return static_cast<bool>(shut_); }
  bool menuFolds() const { return folding_; }

 protected:
  virtual bool heldMounted() const = 0;
  virtual void heldRebuild() = 0;

 private:
  void unwatch();
  bool mayPop();
  MenuShut shut_;
  bool folding_ = false;
  bool gone_ = false;
  ui::Anim watched_;
  rt::ListenerHandle watch_;
  ui::Anim covered_;
  rt::ListenerHandle coverWatch_, coverChange_;
};

// ---- The entrance of rows --------------------------------------------------------------------------------------

// The length of an entrance of n items spaced step ms apart (the thirteenth
// item on shares the last slot).
double staggeredMs(int n, double step);
// Item i of n at clock v: moved down by rise × dy and drawn at opacity.
struct RowInLook {
  double dy = 0;
  double opacity = 1;
};
RowInLook rowInAt(double v, int i, int n, double step);

// ---- The action tables -----------------------------------------------------------------------------------------

// What a screen knows of the held message (of its album's anchor, of the held
// tile, of the file it carries).
struct HeldMessage {
  bool welcome = false;       // the developers' welcome message
  bool mine = false;
  bool pinned = false;
  bool hasText = false;
  bool sticker = false;
  bool picture = false;
  bool file = false;          // the file target carries a file
  bool fileNamed = false;     // ... with a name
  bool voice = false;         // ... that is a voice note
  bool installer = false;     // ... that is an application installer
  bool secure = false;        // received and marked secure
  bool album = false;
  bool sendingMedia = false;  // it (or its album) is still sending a picture or file
  bool saveTarget = true;     // there is a message to save
  bool saved = false;         // the save target is saved
  bool keepForbidden = false; // the screenshot rule blocks keeping and it is the peer's
  // The translation the chat offers for it, when it offers one.
  struct Offer {
    bool shown = false;       // the translation is shown
    bool automatic = false;   // the chat translates by itself
    std::string language;     // the offered language's name
  };
  std::optional<Offer> translation;
};

// What each row does (the screen wraps the close around it). A missing deed
// leaves its row out.
struct HeldDeeds {
  std::function<void()> pin, save, copy, translate, alwaysTranslate, neverOffer, forward, share, saveToDevice, edit,
      unsend;
};

// The rows of the one-to-one chat, in order (the card and the desktop menu put
// destructive rows last). `desktop` leaves Share out.
std::vector<MenuAction> chatHeldActions(const HeldMessage& m, const HeldDeeds& d, bool desktop = true);
// The rows of the group and room chat.
std::vector<MenuAction> groupHeldActions(const HeldMessage& m, const HeldDeeds& d, bool desktop = true);
enum class HeldChat { direct, group, room };
// The note under the rows when keeping is forbidden (none otherwise).
std::optional<std::string> heldMenuNote(HeldChat chat, bool keepForbidden);

// ---- The desktop menu ------------------------------------------------------------------------------------------

struct HeldDeskMenu {
  std::vector<MenuAction> actions;
  std::function<void()> onReply;  // none: no reply row (the picker would not be offered)
  std::optional<DeskReactions> reactions;
  std::optional<std::string> note;
};
// The desktop context menu of a held message: the reply first, then the
// actions, ordinary before destructive, the reactions above and the note
// below, labelled "Message actions".
rt::Task<std::any> showHeldDeskMenu(ui::BuildContext& ctx, HeldDeskMenu menu);
// Its groups (tests and the gallery).
DeskMenuGroups heldDeskGroups(const HeldDeskMenu& menu);

// ---- The sheet of rows -----------------------------------------------------------------------------------------

// Grouped rows in framed boxes (a group of only destructive rows tinted rose)
// under the sheet handle, each group entering after the one before. A row
// without a handler is faint and deaf to taps; a row with `switchOn` ends in a
// switch and reads as a toggle.
class MenuSheet final : public ui::StatefulElement {
 public:
  struct Props {
    SheetGroups groups;
  };
  explicit MenuSheet(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

// Shows the rows as a MenuSheet in the house sheet; completes with what a row
// closed it with (empty when dismissed).
rt::Task<std::any> showMenuSheetPanel(ui::BuildContext& ctx, std::function<SheetGroups(ui::BuildContext&)> rows,
                                      std::string label = {});

}  // namespace velmo::controls

#pragma once
// Desktop context menus: an item's actions (a chat row, a message, a note)
// offered as a small floating panel at the pointer after a right click, or
// under the focused control after the Menu key or Shift+F10, split into an
// ordinary and a destructive group, and closed when the application locks.
// The same list that a phone shows as a sheet of rows (showMenuSheet) opens
// the menu on the desktop.
//
// The panel (DeskMenu) is a focus scope: the first entry takes the focus, the
// arrows move it, Tab goes round, Enter and Space choose, Escape, Menu and
// Shift+F10 close; the pointer's hover moves the same focus, so mouse and
// keyboard share one highlight. It is named for screen readers by its label;
// each row is a button with its enabled and toggled state.
//
// Interface thread only.
#include <any>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/task.h"
#include "ui/element.h"
#include "ui/focus.h"
#include "ui/geometry.h"
#include "ui/layout.h"
#include "ui/navigator.h"

namespace velmo::controls {

// An icon drawn in a colour at a size (none: an empty place of the size).
using MenuGlyph = std::function<ui::El(ui::Color color, double size)>;

// One action of a context menu (a handler of none: not offered).
struct MenuAction {
  MenuGlyph icon;
  std::string label;
  std::function<void()> handler;
  bool destructive = false;
  std::optional<ui::Color> color;
  std::optional<bool> ticked;
};

// One row of a menu sheet; its handler closes the sheet or menu itself (with its result).
struct MenuSheetRow {
  MenuGlyph icon;
  std::string label;
  std::optional<std::string> detail;
  std::function<void()> handler;
  bool destructive = false;
  std::optional<ui::Color> color;
  std::optional<bool> ticked;
  std::optional<bool> switchOn;  // the row ends in a switch showing this (a tick on the desktop menu)
};

// One line of a desktop menu.
struct DeskMenuItem {
  MenuGlyph icon;
  std::string label;
  std::optional<std::string> detail;
  std::function<void()> onTap;         // none: shown disabled
  bool danger = false;                 // drawn in the rose colours
  std::optional<ui::Color> tint;       // the icon's and (made readable) the label's colour
  std::optional<bool> ticked;          // none: no tick column; else a tick shown when true
  bool closeFirst = true;              // the menu closes before onTap runs
};
using DeskMenuGroups = std::vector<std::vector<DeskMenuItem>>;
using SheetGroups = std::vector<std::vector<MenuSheetRow>>;

// The reaction strip of a message's menu: the user's present reaction and where a pick goes.
struct DeskReactions {
  std::optional<std::string> current;
  std::function<void(const std::string&)> onPick;
};
// The strip's emoji, in order.
inline const std::array<std::string, 6> kDeskReactionEmoji = {"\u2764\uFE0F", "\U0001F44D", "\U0001F602",
                                                               "\U0001F62E", "\U0001F622", "\U0001F525"};

// ---- Making the groups --------------------------------------------------------------------------------------------

// The two groups of a desktop menu: the ordinary actions, then the destructive
// ones (either may be empty); actions without a handler are left out; every
// item closes the menu before its action.
DeskMenuGroups deskGroupsOf(const std::vector<MenuAction>& actions);
// Sheet rows as menu items, in order; they close the menu themselves.
DeskMenuGroups deskGroupsOfSheet(const SheetGroups& groups);

// ---- Opening ------------------------------------------------------------------------------------------------------

// The rectangle of ctx's control in window coordinates, or none when it has no size or is not on screen.
std::optional<ui::Rect> deskRectOf(ui::BuildContext& ctx);

// Registers a close with the lock guard (runs when the application locks);
// answers the remover. Set once by the main entry; none: menus are not closed
// on lock (tests and the gallery).
using CloseOnLock = std::function<std::function<void()>(std::function<void()>)>;
CloseOnLock& deskMenuCloseOnLock();

struct DeskMenuExtras {
  std::optional<std::string> note;          // a text under the items
  std::optional<DeskReactions> reactions;   // a reaction strip above them
};
// Opens a desktop menu at the remembered pointer position, else at the
// remembered rectangle, else at ctx's control (taking and clearing both);
// closes it when the application locks; completes with what it was closed
// with (empty when dismissed). After a menu opened at the pointer, the pointer
// leads again (focus rings hidden).
rt::Task<std::any> showDeskMenu(ui::BuildContext& ctx, std::function<DeskMenuGroups(ui::BuildContext&)> items,
                                std::string label, DeskMenuExtras extras = {});
// On the desktop the desktop menu of the rows' groups, labelled "Chat options"
// when no label is given. (The phone's sheet of rows is not built here.)
rt::Task<std::any> showMenuSheet(ui::BuildContext& ctx, std::function<SheetGroups(ui::BuildContext&)> rows,
                                 std::optional<std::string> label = std::nullopt);

// ---- Placement ------------------------------------------------------------------------------------------------

// Where the panel goes in the overlay (the toolkit's one menu placement with the 8 margin).
ui::Offset deskMenuSpot(ui::Size overlay, ui::TextDirection dir, ui::Size panel, std::optional<ui::Offset> at,
                        std::optional<ui::Rect> anchor);

// Lays the panel out at most the overlay less 16 each way, placed by deskMenuSpot.
class DeskMenuPlace final : public ui::SingleChildLayoutDelegate {
 public:
  DeskMenuPlace(std::optional<ui::Offset> at, std::optional<ui::Rect> anchor, ui::TextDirection dir)
      : at_(at), anchor_(anchor), dir_(dir) {}
  ui::BoxConstraints getConstraintsForChild(const ui::BoxConstraints& c) const override;
  ui::Offset getPositionForChild(ui::Size size, ui::Size child) const override;
  bool shouldRelayout(const ui::SingleChildLayoutDelegate& old) const override;

 private:
  std::optional<ui::Offset> at_;
  std::optional<ui::Rect> anchor_;
  ui::TextDirection dir_;
};

// ---- The route and the panel ----------------------------------------------------------------------------------

// The popup route of a desktop menu: a transparent barrier whose primary or
// secondary click closes the menu (when it is the top route), the panel placed
// by DeskMenuPlace, opening in 130 ms and closing in 90 ms with a fade and a
// scale from 0.96 (none when still).
class DeskMenuRoute final : public ui::ModalRoute {
 public:
  struct Fields {
    std::optional<ui::Offset> at;
    std::optional<ui::Rect> anchor;  // none whenever `at` is given
    bool still = false;
    std::string label;
    std::string closeText;           // the barrier's screen-reader label
    std::function<DeskMenuGroups(ui::BuildContext&)> items;
    std::optional<DeskReactions> reactions;
    std::optional<std::string> note;
  };
  explicit DeskMenuRoute(Fields f);
  Fields fields;
  // Pops the route with no result when it is the top route; else nothing.
  void close();

 protected:
  ui::El buildPage(ui::BuildContext& ctx) override;
  ui::El buildTransitions(ui::BuildContext& ctx, const ui::Anim& a, const ui::Anim& secondary, ui::El child) override;
};

// The highlight of a row (while lit): rose at 7 % for a danger row, else text at 6 %.
ui::Color deskMenuWash(bool danger);

// The panel: the reaction strip, the groups (empty ones dropped, a thin rule
// before every group but a first one without a strip), the note; 180 to 232
// wide, scrolling when taller than allowed.
class DeskMenu final : public ui::StatelessElement {
 public:
  struct Props {
    std::string label;
    DeskMenuGroups groups;
    std::optional<DeskReactions> reactions;
    std::optional<std::string> note;
    std::function<void()> close;
  };
  explicit DeskMenu(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// The focusable cell of an entry: enabled with an action; hover takes the
// focus; lit while focused; tapped or activated runs the action.
class MenuPick final : public ui::StatefulElement {
 public:
  struct Props {
    std::function<void()> onChoose;  // none: disabled
    bool danger = false;
    bool first = false;              // asks for the focus on opening
    double radius = 0;
    ui::El child;
  };
  explicit MenuPick(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class MenuPickState final : public ui::State<MenuPick> {
 public:
  ui::El build(ui::BuildContext& ctx) override;
  bool lit() const { return lit_; }
  ui::FocusNode& focusNode() { return node_; }

 private:
  bool enabled() const { return element().props.onChoose != nullptr; }
  ui::FocusNode node_{"desk menu entry"};
  bool lit_ = false;
};

// ---- Asking for a menu at the right spot -----------------------------------------------------------------------

// The intent of the Menu key and Shift+F10 on a control with a context menu:
// remembers the control's rectangle (when it has been laid out), then opens.
struct DeskMenuIntent {
  static void invoke(ui::BuildContext& ctx, const std::function<void()>& onMenu);
};

// Around a control with a context menu (a chat row): on the desktop it
// installs the pointer watch and maps Menu and Shift+F10 to DeskMenuIntent.
class DeskMenuKeys final : public ui::StatelessElement {
 public:
  struct Props {
    std::function<void()> onMenu;
    ui::El child;
  };
  explicit DeskMenuKeys(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// Around a message bubble: on the desktop with a menu, the focus ring (corner
// radius 16, no hover wash, no tap action) with the menu as its menu action.
class DeskMenuFocus final : public ui::StatelessElement {
 public:
  struct Props {
    std::function<void()> onMenu;
    ui::El child;
  };
  explicit DeskMenuFocus(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

}  // namespace velmo::controls

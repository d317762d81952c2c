#pragma once
// Things shown above the pages: modal bottom sheets (a dim barrier, at most
// 560 wide on the desktop and 90 % of the height, dragged down to close, with
// an inner scroll that hands its pull to the sheet), the one toast of an
// overlay (announced to screen readers), popup menus placed at the pointer or
// next to a rectangle (closed by a press outside and all at once on lock), and
// centred dialogs.
#include <any>
#include <functional>
#include <optional>
#include <string>

#include "runtime/task.h"
#include "ui/navigator.h"
#include "ui/scroll.h"

namespace velmo::ui {

// ---- Bottom sheets -----------------------------------------------------------------------------------------

// A release faster than this (px/s, downwards) closes a sheet.
inline constexpr double kSheetCloseVelocity = 700;
// A released sheet risen at least this share of its height springs back open.
inline constexpr double kSheetCloseFraction = 0.5;
// The room a sheet always leaves above itself, below the window's top inset.
inline constexpr double kSheetTopRoom = 12;

struct SheetOptions {
  // The sheet's body; an inner list takes primaryScrollController(ctx) (or `primary`) to pull the sheet with it.
  std::function<El(BuildContext&)> builder;
  Color barrierColor = Color(0xFF000000).withOpacity(0.62);
  std::string barrierLabel;
  double maxWidth = 560;
  double maxHeightFraction = 0.9;
  bool dismissible = true;  // a tap on the barrier closes, and so does a pull
  bool enableDrag = true;   // pulls need this and `dismissible`
  Duration enter{260};
  Duration exit{200};
  bool useRootNavigator = true;
  RouteSettings settings;
};

class SheetRoute final : public ModalRoute {
 public:
  explicit SheetRoute(SheetOptions o);
  SheetOptions options;
  // The inner scroll controller handed to the body as the primary one.
  ScrollController& innerController() { return inner_; }
  // Drag handling (the body's drags and diverted inner scroll drags come here).
  // Whether the sheet can be pulled now: dragging allowed, dismissible, laid
  // out, and not closing.
  bool canPull() const;
  void dragBy(double dy);  // screen pixels, positive = down
  // Moves the sheet by a drag distance (positive = down) and answers what it
  // did not use: rising needs a pull under way and a lowered sheet.
  double take(double dy);
  // Ends a pull (px/s, positive = down): above 700 closes; moving up or a
  // rise of at least 0.5 springs back open; otherwise closes. Answers whether
  // the pull took the end of the drag (false without a pull, and at full rise,
  // where the drag end passes on and nothing closes).
  bool release(double velocity);
  bool dragging() const { return dragging_; }
  double sheetHeight() const;

 protected:
  El buildTransitions(BuildContext& ctx, const Anim& a, const Anim& secondary, El child) override;
  El buildPage(BuildContext& ctx) override;

 private:
  ScrollController inner_;
  GlobalKey sheetKey_{"sheet"};
  bool dragging_ = false;
};

rt::Task<std::any> showModalBottomSheet(BuildContext& ctx, SheetOptions o);

// ---- Toasts ----------------------------------------------------------------------------------------------------

struct ToastOptions {
  El content;
  Duration life{3500};
  double top = 58;    // below the window's top inset
  double sides = 16;  // left and right margins
  std::string announcement;  // read by screen readers (live region)
  Duration enter{280};
  Duration exit{180};
};
// Shows the overlay's one toast (a toast already there goes at once).
void showToast(OverlayState& overlay, ToastOptions o);
void hideToast(OverlayState& overlay);
bool toastShowing(OverlayState& overlay);

// ---- Menus and dialogs ----------------------------------------------------------------------------------------------

struct MenuOptions {
  std::optional<Offset> position;  // at the pointer
  std::optional<Rect> anchor;      // or next to a rectangle (keyboard)
  std::function<El(BuildContext&)> builder;
  std::string label;
  double margin = 8;  // kept from the window's edges
  Color barrier = Color(0x00000000);
};
// Pushes a popup menu on the root navigator; resolves with what it was popped with.
rt::Task<std::any> showMenu(BuildContext& ctx, MenuOptions o);
// Closes every popup on top of the navigator (the application locked).
void closePopups(NavigatorState& nav);
// A menu opened next to a rectangle keeps this far from it.
inline constexpr double kMenuGap = 4;
// Where a panel of `panel` size goes in a window of `window` size (the one
// placement of every menu of the program):
//  - at a pointer: its start edge at the pointer (the left edge, or the right
//    one right to left), flipped to the other side when it would cross the far
//    edge less the margin; its top at the pointer, moved up by its height when
//    it would cross the bottom less the margin;
//  - next to a rectangle (an empty one at the window's centre when there is
//    none): start edges lined up, kMenuGap below it, or kMenuGap above it when
//    it would cross the bottom less the margin;
//  - then held at least the margin inside the window (at the margin when it is
//    larger than the window allows).
Offset menuSpot(Size window, Size panel, std::optional<Offset> at, std::optional<Rect> anchor, double margin,
                TextDirection dir = TextDirection::ltr);

struct DialogOptions {
  std::function<El(BuildContext&)> builder;
  Color barrierColor = Color(0xFF000000).withOpacity(0.54);
  bool dismissible = true;
  std::string barrierLabel;
  bool useRootNavigator = true;
};
rt::Task<std::any> showDialog(BuildContext& ctx, DialogOptions o);

}  // namespace velmo::ui

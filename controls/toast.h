#pragma once
// The toast: one short notice at a time, floating near the top of the window
// over everything and leaving by itself after 3.5 s. A new toast replaces the
// one on screen (the old one animates out underneath for up to 180 ms). A
// toast asked for while the application is locked waits for the unlock
// (through the toast gate, the lock guard's afterUnlock) and is shown then
// only when the caller's `still` check still answers true.
//
// The toast is an entry of the root overlay (the toast host gives it); the
// map of entries still in the overlay and the entry on screen make sure an
// entry is removed exactly once, whichever of its gone callback and
// wremClearToasts comes first. There are no snack bars in this system.
//
// Interface thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "runtime/clock.h"
#include "runtime/notifier.h"
#include "ui/element.h"
#include "ui/navigator.h"

namespace velmo::controls {

// ---- The hooks the main entry sets once ---------------------------------------------------------------------------

// Takes a show action and decides when it runs (the lock guard's afterUnlock:
// at once while unlocked, after the next unlock while locked, every action
// separately and in order). None: the action runs at once.
using ToastGate = std::function<void(std::function<void()>)>;
ToastGate& toastGate();
// Gives the overlay to put toasts in (the root navigator's), or none.
using ToastHost = std::function<ui::OverlayState*()>;
ToastHost& toastHost();

// ---- Asking for a toast -------------------------------------------------------------------------------------------

// Asks for a toast; `still` is asked right before it shows (a toast it does
// not answer true for is dropped). An empty message shows nothing.
void showWremToast(ui::BuildContext& ctx, std::string message, std::function<bool()> still = {});
// The same without a page (on the toast host's overlay).
void showWremToastAnywhere(std::string message, std::function<bool()> still = {});
// The gate step both of the above take.
void _toastWhenOpen(ui::BuildContext* ctx, std::string message, std::function<bool()> still);
// Puts a toast on screen now (the one on screen starts leaving).
void _showWremToast(ui::BuildContext* ctx, std::string message);
// Takes an entry out of the map and, only when it was there, out of the overlay.
void _dropToast(const ui::OverlayEntryPtr& entry);
// Removes every toast at once (the lock screen takes over, the root navigator is renewed).
void wremClearToasts();

// The entries still in an overlay, each with the global key of its toast's state.
std::map<ui::OverlayEntryPtr, ui::GlobalKey>& _toastKeys();
// The entry of the toast on screen (none when there is none).
ui::OverlayEntryPtr& _toastNow();

// ---- The toast control ---------------------------------------------------------------------------------------------

// What the toast's drag does on release.
struct ToastDrag {
  static constexpr double maxUp = 80;          // the toast follows an upward drag this far
  static constexpr double leaveBeyond = 24;    // released further up than this, it leaves
  static constexpr double leaveFaster = 300;   // or flung upward faster than this (px/s)
};

// The toast's card: surface2, radius 12, a hairline of the accent, the shadow,
// the text in sans 13; a live region that screen readers announce.
ui::El toastFace(const std::string& text);
// The card at a point of its motion: v the controller's value (0 out, 1 in),
// leaving or entering, the drag offset; under reduced motion only the fade.
ui::El toastPose(ui::El face, double v, bool leaving, double dragY, bool still);

class Toast final : public ui::StatefulElement {
 public:
  struct Props {
    std::string text;
    std::function<void()> onGone;  // once it has finished leaving
  };
  explicit Toast(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class ToastState final : public ui::State<Toast> {
 public:
  void initState() override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  // Makes the toast leave (nothing when it already is, or is gone).
  void leave();
  bool leaving() const { return leaving_; }
  double dragY() const { return dragY_; }
  // The controller's value (0 out, 1 in).
  double shown() const;
  // A drag of the toast (screen pixels, negative = up) and its release.
  void dragBy(double dy);
  void release(double velocity);

 private:
  std::shared_ptr<ui::AnimationController> motion_;
  rt::ListenerHandle status_;
  rt::Timer life_;
  bool leaving_ = false;
  double dragY_ = 0;
  bool still_ = false;
};

}  // namespace velmo::controls

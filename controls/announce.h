#pragma once
// Short announcements for a screen reader: sayOnce speaks one text for the
// view of a context, in the context's direction; sayArrivals speaks the
// messages that just arrived in the conversation on screen, only when a
// screen reader drives the screen, the application is unlocked and in front,
// and the conversation's page is the top one.
//
// Two neighbours stand behind ports here, each replaceable by the
// composition root (and by tests): the announcer (the toolkit's screen-reader
// announcement by default) and the application's signals (its lock, its life
// state and its state changes), which the application core fills in; until it
// does, a stand-in answers "locked", so nothing is ever spoken behind the lock.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime/notifier.h"
#include "ui/element.h"
#include "ui/text.h"

namespace velmo::ui {
class View;
}

namespace velmo::controls {

// Where announcements go.
class Announcer {
 public:
  virtual ~Announcer() = default;
  virtual void announce(ui::View& view, const std::string& text, ui::TextDirection direction) = 0;
};
// The process's announcer: the toolkit's screen-reader announcement (ATK's
// announcement signal carries no direction; the direction is for announcers
// that can use it). Tests put a recording one in.
std::shared_ptr<Announcer>& announcer();

// What the controls read of the application itself.
class AppSignals {
 public:
  virtual ~AppSignals() = default;
  // The app lock is up.
  virtual bool locked() = 0;
  // Whether the application is in front (resumed); none while the platform
  // has not said yet.
  virtual std::optional<bool> resumed() = 0;
  // Every change of the application's state.
  [[nodiscard]] virtual rt::Subscription onChange(std::function<void()> fn) = 0;
  // Each time the application comes to the front again.
  [[nodiscard]] virtual rt::Subscription onResume(std::function<void()> fn) = 0;
  // Runs `closer` once when the lock goes up, or on the next turn of the
  // loop when it is up already; the answer takes the closer out again (and
  // does nothing once it ran). By default built on locked() and onChange();
  // the application core hands it to its lock guard.
  virtual std::function<void()> closeOnLock(std::function<void()> closer);
};
// The process's application signals; a NotYet stand-in until the
// application core installs its own (it answers locked, and never fires).
std::shared_ptr<AppSignals>& appSignals();

// Announces `text` once for the view of ctx, in ctx's direction; nothing for
// an empty text or a context without a view.
void sayOnce(ui::BuildContext& ctx, const std::string& text);

// Announces `count` messages that just arrived ("3 new messages" in the
// number format of the interface language), stopping at the first gate that
// fails: a count above 0; a screen reader drives the screen (the context's
// screen information says so); the app lock is down; the application is in
// front or has not said; the context's page is the top route, or in no route.
void sayArrivals(ui::BuildContext& ctx, int count);

}  // namespace velmo::controls

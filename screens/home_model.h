#pragma once
// The home screen's decisions, kept apart from its elements: the current tab,
// the tabs built so far, the direction and arrival of the last change, the
// pop guard, the desktop paste key's five conditions, what a paste of copied
// files comes to, and the tool that waits for the unlock.
#include <functional>
#include <optional>
#include <set>
#include <utility>

#include "ui/events.h"
#include "wide/nav_bar.h"

namespace velmo::screens {

using wide::WremTab;

class HomeModel {
 public:
  WremTab tab() const { return tab_; }
  const std::set<WremTab>& built() const { return built_; }
  int direction() const { return direction_; }
  std::optional<WremTab> arrived() const { return arrived_; }

  // Selects a tab; answers false (nothing changes) when it is the current one.
  bool pick(WremTab t);
  // After the frame that followed a change.
  void clearArrived() { arrived_.reset(); }
  // Whether the page may be popped: only from the chats tab.
  bool popAllowed() const { return tab_ == WremTab::chats; }
  // A back on the home: false when it leaves the page (the chats tab); else
  // it selects the chats tab and answers true (handled).
  bool back();

 private:
  WremTab tab_ = WremTab::chats;
  std::set<WremTab> built_{WremTab::chats};
  int direction_ = 1;
  std::optional<WremTab> arrived_;
};

// What the desktop paste key checks, all at the moment of the key.
struct PasteFacts {
  bool onScreen = false;
  bool locked = false;
  WremTab tab = WremTab::chats;
  bool typing = false;            // a text field has the keyboard focus
  bool homePageCurrent = false;   // the home's page is the current page of its navigator
  int paneDepth = 0;              // pages above the pane's root (0 without a pane)
  bool toolPageInFront = false;
};

// A key-down that is the paste shortcut, taken only when all five conditions hold.
bool takesPaste(const ui::KeyEvent& e, const PasteFacts& f);

// What a paste of copied files comes to.
enum class PasteOutcome { picture, oneFile, oneFileAtATime };
PasteOutcome pasteOutcome(std::size_t regularFiles);

// The tool that waits for the unlock: only the last request survives.
class PendingTool {
 public:
  void hold(std::function<void()> open) { open_ = std::move(open); }
  bool waiting() const { return static_cast<bool>(open_); }
  // Hands the waiting tool over (once) when the lock has loaded and is open.
  std::function<void()> release(bool lockLoaded, bool locked) {
    if (!open_ || !lockLoaded || locked) return {};
    return std::exchange(open_, nullptr);
  }

 private:
  std::function<void()> open_;
};

}  // namespace velmo::screens

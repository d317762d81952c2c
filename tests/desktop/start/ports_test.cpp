// The desktop start's composition root: every port whose subsystem exists is
// served for real, and the ones still at NotYet are exactly those listed here,
// each with the subsystem that will bring it. A port that lands comes off the
// list in the same change.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/root.h"
#include "desktop/desk_start.h"

namespace velmo::desktop {
namespace {

// The ports of the application core still at NotYet on the desktop, and what brings each.
const std::map<std::string, std::string>& allowedNotYet() {
  static const std::map<std::string, std::string> allowed = {
      {"PhoneHost", "a phone host (the desktop has no phone seal, system bars, haptics or launcher face)"},
      {"Overlays", "controls/ (toasts and sheets over the root)"},
      {"LaunchSweeps", "media/ and vault/ (the sweeps of what earlier runs left)"},
      {"RouteState", "engine/ (the route layer: send route, bridges, first-run Tor choice)"},
      {"AppLock", "vault/ with the desktop lock (the app lock's state and gate)"},
      {"Containers", "vault/ (containers, the vault router, moves and wipes)"},
      {"MediaFiles", "media/ (fetches and held files)"},
      {"Wallpapers", "media/ (chat wallpapers)"},
      {"Delivery", "messaging/ (outbox, drains, arrivals, delivery mode)"},
      {"Drafts", "messaging/ (drafts and the chat on screen)"},
      {"Notices", "messaging/ (notifications)"},
      {"ChatSettings", "contacts/ and groups/ (each chat's settings, the search index)"},
      {"FirstContact", "contacts/ (outside links, first contact, held arrivals)"},
      {"Profile", "contacts/ (own handle, avatar, pass)"},
      {"SignalBoot", "signal/ (the store's opening, the restore's landing)"},
      {"Devices", "signal/ and engine/ (linked devices)"},
      {"Groups", "groups/ (group rows, timed-message burns, capabilities)"},
      {"CaptureRules", "contacts/ (the chats' screenshot rules and their card)"},
      {"DevChat", "messaging/ (the developers chat)"},
      {"Screens", "screens/ (splash, onboarding, home, restore, settings, moved)"},
  };
  return allowed;
}

TEST(DeskRootTest, OnlyTheListedPortsAreStillNotYet) {
  const app::Root root = deskRoot();
  const std::vector<std::string> notYet = app::notYetPorts(root);
  for (const auto& name : notYet) {
    EXPECT_TRUE(allowedNotYet().count(name)) << name << " is left at NotYet on the desktop";
  }
  for (const auto& [name, by] : allowedNotYet()) {
    EXPECT_TRUE(std::find(notYet.begin(), notYet.end(), name) != notYet.end())
        << name << " is real now (it came with " << by << "): take it off the list";
  }
}

TEST(DeskRootTest, ADefaultRootIsAllNotYetButTheCoresOwn) {
  const std::vector<std::string> notYet = app::notYetPorts(app::Root());
  for (const char* own : {"InterfaceBasics", "DesignPalette", "RowRules"}) {
    EXPECT_TRUE(std::find(notYet.begin(), notYet.end(), own) == notYet.end()) << own;
  }
  for (const char* real : {"Platform", "CoreLibrary", "Network", "Store", "LaunchTidy", "DataFlags", "LinkSource"}) {
    EXPECT_TRUE(std::find(notYet.begin(), notYet.end(), real) != notYet.end()) << real;
  }
}

}  // namespace
}  // namespace velmo::desktop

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

// The ports still at NotYet on the desktop, and what brings each.
const std::map<std::string, std::string>& allowedNotYet() {
  static const std::map<std::string, std::string> allowed = {
      {"PhoneHost", "a phone host (the desktop has no phone seal, system bars, haptics or launcher face)"},
      {"LaunchSweeps", "media/ and vault/ (the sweeps of what earlier runs left)"},
      {"RouteState", "engine/ (the route layer: send route, bridges, first-run Tor choice)"},
      {"Containers", "vault/ (containers, the vault's moves and wipes; the router's loading and keys are served)"},
      {"Wallpapers", "media/ (chat wallpapers)"},
      {"ChatSettings", "contacts/ and groups/ (each chat's voice disguise, the search index; the typing switch is served)"},
      {"Profile", "contacts/ and media/ (avatar, pass; the own handle's load is served)"},
      {"contacts.care.notThem", "contacts/ (not-them removal's neighbours: lanes, shade, vault cards, seats)"},
      {"contacts.care.place", "contacts/ (chat placement's neighbours: the support inbox, notices, drafts)"},
      {"contacts.care.roster", "groups/ (the roster invites' group calls)"},
      {"SignalBoot", "backups (the restore's landing: its cut and the held outbox; the store's opening, the restore's marks and settling are served)"},
      {"Devices", "signal/ and engine/ (linked devices; the restore's device cuts are served)"},
      {"Groups", "groups/ (group rows, member counts, capabilities; the timed-message burn sweep is served)"},
      {"CaptureRules", "contacts/ (the screenshot card and turning rules; a chat's own rule is read from its rows)"},
      {"DevChat", "messaging/ (the developers chat)"},
      // The data layer's neighbours.
      {"data.media", "media/ (names at open, cancelled sends, finished fetches)"},
      {"data.photos", "media/ (the picture cleaner of wallpapers and incoming photos)"},
      {"data.ownDevices", "devices (own-device sync bookkeeping)"},
      {"data.envelopes", "messaging/ (the uid of a stored envelope)"},
      {"data.contacts", "contacts/ (developer card, scam shield)"},
      {"data.translations", "translation (forgetting a chat's translations)"},
      {"data.devices", "devices (pinned device lists)"},
      {"data.sessions", "contacts/ with signal/ (the main session's lane, everyday keys)"},
      {"data.groups", "groups/ (roster invites)"},
      // The engine's and the Signal layer's neighbours.
      {"signal.devLane", "messaging/ (the developers lane)"},
      {"signal.frames", "contacts/ (screenshot words; the identity door, the caps words and v4 opener fields are served)"},
      {"signal.devices", "devices (device copies)"},
      // The messaging pipeline's neighbours.
      {"contacts.heal", "groups/, messaging/ and signal/ (resends after a peer's restore, the developers' seat card, post-quantum restarts; the rest of the heal exchange's neighbours are served)"},
      {"contacts.resend", "groups/ and vault/ (group resends, the resend owed to a chat hidden in the shut vault; one-to-one resends are served)"},
      {"contacts.bundle", "groups/ and vault/ (group frames owed, group resends and the resend owed to a chat hidden in the shut vault after a peer's restore; the controls' and the ask-afresh passes' neighbours are served)"},
      {"messaging.groups", "groups/ (roster pairing, group drains, polls)"},
      {"messaging.devices", "devices (sends through the phone, own-device drains)"},
      // The receiving side's neighbours.
      {"filing.devices", "devices (device words and phone frames)"},
      {"filing.words", "contacts/ and groups/ (screenshot words, group members' words; the caps step is served)"},
      {"filing.pq", "signal/ (post-quantum upkeep and restarts)"},
      {"filing.groups", "groups/ (group controls, votes, poll closes, ended groups)"},
      {"filing.media", "media/ (profile photos of arrivals; the take-back of a fetch is served)"},
      {"filing.support", "messaging/ (the developers' support inbox)"},
      {"filing.own", "devices (passing arrivals on to the own devices)"},
      {"filing.dev", "messaging/ (the developers lane)"},
      {"message.groups", "groups/ (rosters, caps, rooms)"},
      {"message.ownGone", "devices (the own devices' deletions)"},
      {"message.developers", "messaging/ (the developers chat)"},
      {"message.stickers", "stickers (the sticker library)"},
      {"receive.dev", "messaging/ (the developers lane's arrivals)"},
      {"receive.devices", "devices (device copies)"},
      {"receive.rooms", "groups/ (room frames and knocks)"},
      {"listen.identities", "devices and signal/ (pair seeds, post-quantum upkeep; the doors and the Signal store's readiness are served)"},
      {"listen.neighbours", "contacts/ and groups/ (rooms, kept first contacts; the capture sweep and the own invites are served)"},
      // The vault's part of the state and the panic wipe.
      {"vault.lists", "the application core's chat lists (with home)"},
      {"vault.own", "the application core (own identity and side)"},
      {"vault.media", "media/ (photos and unnamed files of the vault; its fetches, held drops and file waits are served)"},
      {"vault.drafts", "messaging/ (drafts)"},
      {"vault.firsts", "contacts/ (marks at open, the decoy's invite; retries, held arrivals, trims, forgets and the restore's cuts are served)"},
      {"vault.blocks", "contacts/ (block rows)"},
      {"vault.devices", "devices (hidden devices)"},
      {"vault.screens", "screens/ (frames, caches, notes exports, move toasts, decoy notes; the clipboard drops and toast clearing are served)"},
      {"vault.signal", "signal/ (sessions of the vault)"},
      {"vault.upkeep", "messaging/ and contacts/ (tidying at open)"},
      {"wipe.stores", "the desktop start (its vault file and databases)"},
      {"wipe.side", "the application core (the side on screen)"},
      {"wipe.exit", "the desktop start (the end of the process)"},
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
  for (const char* real : {"Platform", "CoreLibrary", "Network", "Store", "LaunchTidy", "DataFlags", "LinkSource",
                           "OutboxCalls", "messaging.core", "messaging.route", "messaging.reach",
                           "messaging.sessions", "signal.keyHolds"}) {
    EXPECT_TRUE(std::find(notYet.begin(), notYet.end(), real) != notYet.end()) << real;
  }
}

}  // namespace
}  // namespace velmo::desktop

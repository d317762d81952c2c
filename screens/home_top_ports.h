#pragma once
// What the top of the chats tab (the head, the status cards, the quick tiles
// and the pins) takes from its neighbours: one snapshot of the facts the cards
// and the link pill decide on, the notifier that says when they changed, the
// operations the card buttons run, and the pages they open. The composition
// root fills it from the application state, the route, the bridges, the valve
// and the delivery state; NeutralHomeTop is what stands until each neighbour
// lands (a plain "Tor off", nothing waiting, no card due, plain pages); tests
// pass recording fakes.
#include <cstdint>
#include <optional>
#include <string>

#include "controls/valve_card.h"
#include "runtime/not_yet.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "ui/element.h"

namespace velmo::screens {

// The kinds of the connection status view, in the engine's order.
enum class LinkLook { offline, off, connecting, climbing, relayWait, ready, relay, relayDown, fast };

// The connection status view at the moment of the snapshot.
struct LinkFactsView {
  LinkLook kind = LinkLook::off;
  bool held = false;       // a ready state kept for a grace period
  bool reachable = false;  // Tor reports the onion service reachable
  bool starting = false;
  std::optional<std::int64_t> until;  // ms since the epoch: the view changes by itself then
  std::string text;                   // the one-line status text
  std::string spoken;                 // what a screen reader says
};

// The bridge line in use, as the automatic strip shows it.
enum class BridgeLineAction { none, retry, getBridge, wifiSettings };
struct BridgeLineView {
  std::string title;
  std::optional<std::string> text;
  bool rose = false;
  BridgeLineAction action = BridgeLineAction::none;
  bool offersFast = false;
};

// A history copy between the phone and a linked computer, as its card reads it.
struct HistoryCopyView {
  std::string title, line;  // the stage's words
  bool done = false;        // whole, gaps, ended or failed
  bool seen = false;        // the finished copy was looked at
  bool making = false;      // the copy is still being made
  std::int64_t copied = 0, total = 0;
  std::int64_t bytes = 0;  // counted bytes; 0 before any are counted
};

struct HomeTopFacts {
  LinkFactsView link;
  std::string route = "private";  // "private", "balanced" or "fast"
  bool online = true;
  bool linkUp = false;
  bool quiet = false;      // the quiet container is in use
  bool decoyView = false;  // the lock's decoy mark or the quiet container
  bool vaultOpen = false;
  // The bridges: the home card answer ("auto", "stuck", "hint", "offer" or none),
  // the line in use, and the status the pill reads.
  std::optional<std::string> bridgeCard;
  BridgeLineView bridgeLine;
  int bridgeAttempt = 0;
  bool bridgeExhausted = false;
  bool tryingAnother = false;
  // The outbox: queued messages and how many of them are parked for a route.
  std::int64_t queued = 0, parked = 0;
  bool relayHintDue = false;   // every relay of the balanced route failing for more than 90 s
  bool routeMergeDue = false;  // the merged-routes note
  std::optional<std::int64_t> offlineForMs;  // without Tor while it should be connected
  bool nudgeDue = false;
  std::string helperNote;  // "due:<reason>:<name>", "said:…" or empty
  bool shotsCardDue = false;
  bool shotsCanChats = false;  // some chat can take the screenshot rule
  // The linked-device notices as their words, or none when the list is empty.
  std::optional<std::pair<std::string, std::string>> linkNotice;
  std::optional<HistoryCopyView> historyCopy;
};

class HomeTopNeighbours {
 public:
  virtual ~HomeTopNeighbours() = default;

  // ---- facts
  virtual HomeTopFacts facts() = 0;
  // Notifies on every change of the facts (the application state).
  virtual rt::Notifier& changes() = 0;
  // The process-wide recovery valve of a stuck Tor link.
  virtual controls::ValvePort& valve() = 0;

  // ---- the route and the bridges
  // Fails when the route could not be changed.
  virtual rt::Task<void> setSendMode(std::string route) = 0;
  virtual void bridgeRetry() = 0;
  virtual void chooseAutomatic() = 0;  // the automatic choice, applied 900 ms later
  virtual void applyBridgeNow() = 0;
  virtual void dismissAutoOffer() = 0;
  virtual void dismissBridgeHint() = 0;
  virtual void dismissRelayHint() = 0;
  virtual void routeMergeSeen() = 0;
  // True when the platform opened them.
  virtual rt::Task<bool> openWifiSettings() = 0;
  virtual void showTorBlockedSheet(ui::BuildContext& ctx) = 0;
  virtual void showTorSheet(ui::BuildContext& ctx) = 0;

  // ---- delivery, notifications and screenshots
  virtual rt::Task<void> switchToCheckIns() = 0;  // the delivery mode set to check-ins
  virtual void nudgeAnswered() = 0;
  virtual void backgroundPrompt(ui::BuildContext& ctx) = 0;
  virtual void helperGoneAnswered() = 0;
  // An empty answer or a failure counts as enabled.
  virtual rt::Task<bool> notificationsEnabled() = 0;
  virtual rt::Task<bool> openNotificationSettings() = 0;
  virtual rt::Task<bool> notifHintDismissed() = 0;
  virtual void clearNotifHintDismissal() = 0;
  virtual void dismissNotifHint() = 0;
  // How many chats the answer turned the rule on in.
  virtual rt::Task<int> answerShotsCard(bool yes) = 0;

  // ---- pages the cards, the pill and the tiles open
  virtual ui::El bridgesPage() = 0;
  virtual ui::El transportPage() = 0;
  virtual ui::El notificationsPage() = 0;
  // Completes with the linked-devices page once its source is ready.
  virtual rt::Task<ui::El> linkedDevicesPage() = 0;
  virtual ui::El notesPage() = 0;
  // The support inbox pin and its route (developer mode only).
  virtual ui::El supportPin(std::int64_t count, std::function<void()> onTap) = 0;
  virtual ui::RoutePtr supportRoute() = 0;
};

// The stand-ins: "Tor off" with nothing waiting and no card due; the route
// change fails (nothing is changed behind the user's back); the platform opens
// nothing; notifications count as enabled; the pages are plain pages.
class NeutralHomeTop : public HomeTopNeighbours, public rt::NotYet {
 public:
  NeutralHomeTop() : rt::NotYet("HomeTopNeighbours") {}
  HomeTopFacts facts() override;
  rt::Notifier& changes() override { return changes_; }
  controls::ValvePort& valve() override;
  rt::Task<void> setSendMode(std::string route) override;
  void bridgeRetry() override { asked("bridgeRetry"); }
  void chooseAutomatic() override { asked("chooseAutomatic"); }
  void applyBridgeNow() override { asked("applyBridgeNow"); }
  void dismissAutoOffer() override { asked("dismissAutoOffer"); }
  void dismissBridgeHint() override { asked("dismissBridgeHint"); }
  void dismissRelayHint() override { asked("dismissRelayHint"); }
  void routeMergeSeen() override { asked("routeMergeSeen"); }
  rt::Task<bool> openWifiSettings() override;
  void showTorBlockedSheet(ui::BuildContext&) override { asked("showTorBlockedSheet"); }
  void showTorSheet(ui::BuildContext&) override { asked("showTorSheet"); }
  rt::Task<void> switchToCheckIns() override;
  void nudgeAnswered() override { asked("nudgeAnswered"); }
  void backgroundPrompt(ui::BuildContext&) override { asked("backgroundPrompt"); }
  void helperGoneAnswered() override { asked("helperGoneAnswered"); }
  rt::Task<bool> notificationsEnabled() override;
  rt::Task<bool> openNotificationSettings() override;
  rt::Task<bool> notifHintDismissed() override;
  void clearNotifHintDismissal() override { asked("clearNotifHintDismissal"); }
  void dismissNotifHint() override { asked("dismissNotifHint"); }
  rt::Task<int> answerShotsCard(bool yes) override;
  ui::El bridgesPage() override;
  ui::El transportPage() override;
  ui::El notificationsPage() override;
  rt::Task<ui::El> linkedDevicesPage() override;
  ui::El notesPage() override;
  ui::El supportPin(std::int64_t count, std::function<void()> onTap) override;
  ui::RoutePtr supportRoute() override;

 private:
  rt::Notifier changes_;
};

}  // namespace velmo::screens

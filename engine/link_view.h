#pragma once
// The connection status shown on every screen: one immutable view derived from
// the route and Tor facts at a moment, with its texts, and the clock that wakes
// a watcher when the view changes by itself.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/tor_status.h"
#include "runtime/clock.h"

namespace velmo::engine {

enum class LinkKind { offline, off, connecting, climbing, relayWait, ready, relay, relayDown, fast };
const char* linkKindName(LinkKind k);

// The facts the view is derived from.
struct LinkFacts {
  bool startCaught = true;
  bool routeSeen = false;
  std::string sendMode = "private";
  Ms now = 0;
  bool online = true;
  int bootPercent = 0;
  OptMs relayWeakSince;
  TorStatus shown = TorStatus::off;
  OptMs notReadySince;
  bool routeUp = false;
  OptMs routeOkAt;
};
LinkFacts linkFactsOf(const RouteState& r, Ms now);

class LinkView {
 public:
  LinkKind kind = LinkKind::off;
  TorStatus status = TorStatus::off;
  int percent = 0;
  bool held = false;
  OptMs changesAt;
  bool starting = false;
  bool fetching = false;

  bool operator==(const LinkView& o) const {
    return kind == o.kind && status == o.status && percent == o.percent && held == o.held &&
           starting == o.starting && fetching == o.fetching;
  }
  std::size_t hash() const;
  std::string toString() const;

  std::string text() const;
  std::string spoken() const;
  std::string line() const;
  std::string spokenLine() const;
  std::optional<std::string> detail() const;
  bool offerModes() const { return detail().has_value() && kind != LinkKind::offline; }
  std::optional<std::string> sendLine() const;
  std::optional<std::string> chatLine() const;
};

LinkView linkViewOf(const LinkFacts& f);
bool pillHoldsReady(Ms now, bool online, TorStatus status, OptMs routeOkAt);
OptMs pillGraceEnds(Ms now, bool online, TorStatus status, OptMs routeOkAt);
bool sendReadsBlocked(const LinkView& v, bool online, bool torReady);

// The English texts of the view (the catalogue's keys are named beside each).
struct LinkWords {
  std::string appOffline = "Offline";
  std::string appTorOff = "Tor off";
  std::string appStartingTor = "Starting Tor";
  std::function<std::string(int percent)> appStartingTorPct = [](int p) {
    return "Starting Tor \u00b7 " + std::to_string(p) + "%";
  };
  std::string appRelayWaitStarting = "Reaching a relay";
  std::string appWaitingForARelay = "Waiting for a relay";
  std::string appGettingNewMessages = "Getting new messages";
  std::string appTorReady = "Tor ready";
  std::string modesFastConnected = "Fast \u00b7 connected";
  std::string appServersNotAnswering = "Servers not answering";
  std::string chatStillConnectingToTor = "Still connecting to Tor \u00b7 it'll go out on its own";
  std::string chatBuildingAPrivateRoute =
      "Building a private route \u00b7 first connect is the slow one, later ones are quick. Anything you send now "
      "is queued and delivers itself.";
  std::string onboardingVelmoBuildsAPrivateRouteBefore =
      "Velmo builds a private route before it sends anything. While you are offline, messages wait and arrive "
      "when you are back.";
  std::string appTorIsOffTurn = "Tor is off. Turn it on to connect privately.";
  std::string appTheFirstConnectionTakes =
      "The first connection takes a minute or two while Tor builds a private route. After that it is cached, so "
      "opening Velmo later is much faster.";
  std::string appTorNoRelayYet =
      "Tor is up, but no relay is answering yet. Velmo keeps trying, and messages wait here until one does.";
  std::string appTorIsOff = "Tor is off";
  std::string appConnectedRoutedThrough3 = "Connected \u00b7 routed through 3 relays";
  std::string appReadyToChatAddressFinishing = "Ready to chat \u00b7 address finishing";
  std::string appRelayAndFastModes =
      "Fast skips Tor and is quicker. It is in settings, under speed & privacy, and says what it costs.";
};
// The words in use (the catalogue replaces them for another language).
LinkWords& linkWords();

// Wakes its watcher 50 ms after the time the view changes by itself.
class LinkClock {
 public:
  void arm(OptMs time, std::function<void()> callback);
  void cancel();
  OptMs armedFor() const { return armedFor_; }
  bool pending() const { return timer_.active(); }

 private:
  rt::Timer timer_;
  OptMs armedFor_;
};

}  // namespace velmo::engine

#pragma once
// Tor status and connectivity as the application sees them: the core's status
// line taken into the route state, the readiness tests every sender consults,
// relay health, online and offline, and the network underneath moving.
// Times are milliseconds since the epoch; std::nullopt is "none".
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/ports.h"
#include "runtime/notifier.h"

namespace velmo::engine {

enum class TorStatus { off, starting, bootstrapped, publishing, reachable };
const char* torStatusName(TorStatus s);
inline bool bootstrappedOrLater(TorStatus s) { return s >= TorStatus::bootstrapped; }

using Ms = std::int64_t;
using OptMs = std::optional<Ms>;

// The fields of the engine status line ("state|percent|-|route ok|generation").
TorStatus parseTorStatus(std::string_view line);
int parseBootstrapPct(std::string_view line);
bool parseRouteOK(std::string_view line);
int parseRouteGen(std::string_view line);

// Relay entries of the core's transport state.
bool relayEntryHealthy(const nlohmann::json& entry);
bool relaysAnswer(const nlohmann::json& relays);

// Whether the network moved between two connectivity readings: none when the
// on flag and the names are unchanged, else the new on flag.
std::optional<bool> networkFlip(const std::string& types, const std::optional<std::string>& previous, bool on,
                                bool previousOn);

enum class DeliveryMode { always, checkins, helper, google };
// How long the device has looked offline: only for the delivery mode "always",
// Tor awake and not ready, from the start of the not-ready spell.
OptMs offlineDurationFor(DeliveryMode mode, Ms now, bool asleep, bool ready, OptMs notReadySince);

// The route part of the application state that the Tor status owns. A change
// notifier: every change that screens show ends with a notification.
class RouteState : public rt::Notifier {
 public:
  // What it tells its neighbours (none: the NotYet stand-in).
  explicit RouteState(std::shared_ptr<RouteEvents> events = nullptr);

  // Read from the route choice and the delivery part.
  std::string sendMode = "private";
  bool torAsleep = false;
  bool linkedComputer = false;
  bool wipeBegun = false;
  bool outboxFlushed = false;
  DeliveryMode deliveryMode = DeliveryMode::always;

  // Owned here.
  TorStatus torStatus = TorStatus::off;
  int bootPercent = 0;
  bool routeOk = true;
  int routeGen = 0;
  bool statusSeen = false;
  bool freshTry = false;
  OptMs routeOkAt;
  bool routeSeen = false;
  int routeGenHold = 0;
  OptMs notReadySince;
  int bestPercent = -1;
  OptMs progressAt;
  OptMs relayAnsweredAt;
  std::optional<bool> relaysUp;
  OptMs relayWeakSince;
  bool relayHintDismissed = false;
  bool privateFallbackHint = false;
  bool startCaught = true;
  bool online = true;
  bool connOnline = true;
  std::optional<std::string> connTypes;
  OptMs offlineSince;
  std::optional<bool> netDetailOn;

  TorStatus takeTorStatus(std::string_view line, Ms now);
  bool torReady() const;
  bool linkUp() const { return online && torReady(); }
  bool servicesReady() const;
  TorStatus shownTorStatus() const;
  bool sendLooksDead(Ms sentAt, Ms now, bool mediaInFlight) const;
  OptMs offlineFor(Ms now) const;
  bool looksOffline(Ms now) const;
  bool suggestPrivateFallbackAt(Ms t) const;
  void dismissRelayHint();
  void sampleRelayHealth(Ms now);
  void sampleRelayUp(Ms now);
  bool torLooksBlockedAt(Ms t) const;
  void flushOnRouteUp();
  void takeStartCaught(bool caught);
  void connectivityEvent(const std::vector<std::string>& types, Ms now);
  void noteOnline(bool on, Ms now);
  void networkMoved();
  void backInFront(Ms now, bool quiet);
  void newTorTry();
  void newRoute();
  // The resets of a route switch: at its start, and right before a new
  // transport mode goes to the core.
  void switchStarted();
  void switchHandsNewMode();
  // After the core's answer to a reconnect.
  void reconnectAnswered(const std::string& answer);

 private:
  void noteTorProgress(Ms now);
  void noteRelayHealth(const std::optional<nlohmann::json>& relays, Ms now);
  std::optional<nlohmann::json> relayList();
  std::shared_ptr<RouteEvents> events_;
};

// The joined, sorted connection type names of a reading, and whether it has a connection.
std::string joinedTypes(std::vector<std::string> types);
bool readingHasConnection(const std::vector<std::string>& types);

}  // namespace velmo::engine

#pragma once
// What the engine layer asks of its neighbours. Each port is implemented by the
// subsystem named beside it; until that subsystem exists a NotYet stand-in
// (engine/not_yet_ports.h) answers, refusing where the call decides safety.
//
// The relay sends (free functions) read the ports bound with bindPorts; the
// route state, the bridge state and the pair calls take theirs when made.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/task.h"

namespace velmo::engine {

enum class TorStatus;
struct PairMine;
struct PairPeer;
struct PairAdded;
struct ReadInvite;

// The relay size padding of JSON payloads (messaging).
class RumorPadding {
 public:
  virtual ~RumorPadding() = default;
  virtual std::string pad(const std::string& payload) = 0;
};

// Whether a peer key belongs to a hidden chat (the application state and the vault router).
class HiddenPeers {
 public:
  virtual ~HiddenPeers() = default;
  virtual bool hiddenSend(const std::string& key) = 0;
};

// The developers' gate: their key and address are never sent to or listened on here.
class DevPeers {
 public:
  virtual ~DevPeers() = default;
  virtual bool isDevKey(const std::string& key) = 0;
  virtual bool isDevOnion(const std::string& onion) = 0;
};

// What the route state tells its neighbours (the outbox, contacts, the core).
class RouteEvents {
 public:
  virtual ~RouteEvents() = default;
  virtual std::string transportState() = 0;  // the core's JSON; "" or an error on failure
  virtual void outboxRouteBack() = 0;
  virtual void maybeRepoint() = 0;
  virtual void networkChanged(bool online) = 0;  // the core's WremNetworkState
  virtual void connectivitySeen(bool online) = 0;
  virtual void needRouteUp() = 0;
  virtual void checkFirstListener() = 0;
  virtual void typingFresh() = 0;
  virtual void clearRetryTables() = 0;
  virtual void drainAcks() = 0;
};

// The core's bridge calls (direct, on the interface thread), each with its
// fallback when the core lacks the export.
class BridgeCalls {
 public:
  virtual ~BridgeCalls() = default;
  virtual std::string setBridgeMode(const std::string& mode, const std::string& json) = 0;
  virtual std::string restoreBridgeMode(const std::string& mode, const std::string& json) = 0;
  virtual std::string bridgeLineChecks() = 0;
  virtual std::vector<std::string> builtinBridges() = 0;
  virtual std::string autoMemory() = 0;
  virtual std::string bridgeCache() = 0;
  virtual std::string setAutoMemory(const std::string& json) = 0;
  virtual std::string setBridgeCache(const std::string& json) = 0;
  virtual std::string bridgeStatus() = 0;
  virtual void bridgeRetry() = 0;
};

// What the bridge part reads of the application state and the lock.
class BridgeSides {
 public:
  virtual ~BridgeSides() = default;
  // The decoy view is shown: nothing of the everyday bridge setup changes or shows.
  virtual bool inDecoyView() = 0;
  virtual bool onboardingDone() = 0;
  virtual bool locked() = 0;
  virtual bool vaultOpen() = 0;
  // The lock state's quiet mark (an unreadable one counts as quiet) or decoy flag.
  virtual bool decoySide() = 0;
  // Installs a listener on the lock state.
  virtual void onLockChange(std::function<void()> listener) = 0;
};

// What the bridge part tells elsewhere in the application state.
class BridgeNotices {
 public:
  virtual ~BridgeNotices() = default;
  virtual void typingBridgesMoved() = 0;
  virtual void newRoute() = 0;
  virtual void notify() = 0;
  virtual void tellEngineDecoy(bool decoy) = 0;
  virtual void setBooted() = 0;
  // Blanks (true) or puts back (false) the start-up caption on the splash.
  virtual void blankCaption(bool blank) = 0;
};

// The route part's readings the bridge part uses.
class RouteReadings {
 public:
  virtual ~RouteReadings() = default;
  virtual std::string sendMode() = 0;
  virtual bool online() = 0;
  virtual bool torAsleep() = 0;
  virtual bool routeOk() = 0;
  virtual TorStatus torStatus() = 0;
  virtual bool torLooksBlockedAt(std::int64_t t) = 0;
};

// The contacts layer's operations the everyday pair calls stand on.
class PairInvites {
 public:
  virtual ~PairInvites() = default;
  virtual rt::Task<std::optional<PairMine>> pairInvite() = 0;
  // Keeps the match of the own invite and the peer's until the pair is added.
  virtual rt::Task<void> pairHold(const PairMine& mine, const PairPeer& peer) = 0;
  // Adds a contact from a link, with the own invite row as the pairing invite
  // when given; answers the handling's text and whether it added the peer.
  virtual rt::Task<PairAdded> addByLink(const std::string& link, const PairMine* pairing) = 0;
  virtual rt::Task<void> refreshContacts() = 0;
  virtual rt::Task<void> pairDrop(const PairMine& mine) = 0;
  // What a version 4 invite link says; none when it does not read.
  virtual std::optional<ReadInvite> readInvite(const std::string& link) = 0;
};

// The ports of the layer's free functions. A default-constructed struct is
// complete: every member is the NotYet stand-in.
struct EnginePorts {
  EnginePorts();
  std::shared_ptr<RumorPadding> padding;
  std::shared_ptr<HiddenPeers> hidden;
  std::shared_ptr<DevPeers> devPeers;
};

// The ports of one BridgeState.
struct BridgePorts {
  BridgePorts();
  std::shared_ptr<BridgeCalls> calls;
  std::shared_ptr<BridgeSides> sides;
  std::shared_ptr<BridgeNotices> notices;
  std::shared_ptr<RouteReadings> route;
};

// The layer's one binding point: set once by the composition root at start
// (tests bind their fakes; bindPorts({}) puts the NotYet stand-ins back). A
// member left empty is taken as its NotYet stand-in.
void bindPorts(EnginePorts ports);
const EnginePorts& ports();

// Puts the NotYet stand-in in each empty member.
void fillNotYet(BridgePorts& ports);

// The names of the members still at their NotYet stand-in ("engine.devPeers").
void listNotYet(const EnginePorts& ports, std::vector<std::string>& out);
void listNotYet(const BridgePorts& ports, std::vector<std::string>& out);

}  // namespace velmo::engine

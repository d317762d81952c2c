#pragma once
// What the delivery layer (modes, Tor sleep and wake, the heartbeat, check-ins
// and helper rounds) reads and calls of its neighbours: the fields it shares
// with the application state, the core's Tor control and relay figures, the
// outbox and the listening, the platform channel and the helper delivery. The
// application fills it over the current AppState; tests give a fake core.
// Everything is called on the interface thread.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/tor_status.h"
#include "runtime/chain.h"
#include "runtime/task.h"

namespace velmo::messaging::delivery {

using engine::DeliveryMode;
using rt::Task;

// What one helper sync answered: the registrations the relay took, whether
// the relay was spoken to and whether work remains.
struct HelperSyncResult {
  int taken = 0;
  bool spoke = false;
  bool more = false;
};

class DeliveryHost {
 public:
  virtual ~DeliveryHost() = default;

  // ---- fields shared with the application state ----
  // The desktop program (the mode always loads as always, no kill verdicts).
  virtual bool desktop() = 0;
  virtual DeliveryMode mode() = 0;
  virtual void setMode(DeliveryMode mode) = 0;
  virtual bool inFront() = 0;
  virtual void setInFront(bool front) = 0;
  // Tor has been put to sleep by the delivery layer.
  virtual bool torAsleep() = 0;
  virtual void setTorAsleep(bool asleep) = 0;
  // The engine's data folder (empty until boot came to the engine).
  virtual std::string engineFolder() = 0;
  virtual void setMyOnion(std::string onion) = 0;
  virtual bool wipeBegun() = 0;
  // The current session's container is the quiet (decoy) one.
  virtual bool quiet() = 0;
  virtual bool vaultOpen() = 0;
  virtual void notify() = 0;
  virtual void trace(const std::string& line) = 0;

  // ---- the platform channel ----
  // "applyDeliveryMode"; fails when the platform did not take it.
  virtual Task<void> applyDeliveryMode() = 0;
  // "bootedAtMs" (none when the platform has no answer).
  virtual Task<std::optional<std::int64_t>> bootedAtMs() = 0;

  // ---- the core ----
  // An argument-less Tor control call on a worker, at most 70 s ("error: timeout").
  virtual Task<std::string> torControl(std::string name) = 0;
  // Starts the onion listener in the folder: the own onion address, "client" or an error text.
  virtual Task<std::string> startListener(std::string folder) = 0;
  virtual bool torPaused() = 0;
  // The route mode is not "private", or Tor is up and bootstrapped, publishing or reachable.
  virtual bool torReady() = 0;
  virtual std::string routeMode() = 0;
  virtual void checkInWindow(bool open, std::int64_t agoSecs) = 0;
  // (relays catching up now, catch-up count); (0, 0) when unreadable.
  virtual std::pair<std::int64_t, std::int64_t> catchupState() = 0;
  // Kicks the relay connections; may throw.
  virtual std::string nostrKick() = 0;
  // The core's transport state (the empty object on any error).
  virtual nlohmann::json transportState() = 0;

  // ---- the outbox, listening and the route ----
  virtual std::int64_t outboxPending() = 0;
  virtual bool mediaSending() = 0;
  virtual bool outboxDecoyMark() = 0;
  // The catch-up hold is told that the route is coming up.
  virtual void needRouteUp() = 0;
  virtual Task<void> listenedFirst(std::int64_t waitMs) = 0;
  virtual Task<void> askMissingSlices() = 0;
  // The neighbours' side of coming to or leaving the front (typing cleared and
  // the owed tidying on leaving; the helper looked at, the outbox resumed, the
  // network rechecked and the bridges' retry window opened on coming back).
  virtual void frontMoved(bool front, DeliveryMode mode) = 0;
  virtual void retryStuckAuto() = 0;
  // The route is told that the application is back in front in mode always.
  virtual void backInFront() = 0;

  // ---- helper delivery ----
  virtual bool linkedComputer() = 0;
  // The chain every helper operation runs on.
  virtual rt::SerialChain& helperChain() = 0;
  // Stops the helper of a mode left (started, not waited for).
  virtual void helperOff(DeliveryMode old) = 0;
  virtual void knockAgain() = 0;
  virtual Task<HelperSyncResult> helperSync() = 0;
  virtual Task<int> helperForgetRound() = 0;
  virtual Task<bool> helperForgetsLeft() = 0;
  virtual Task<bool> helperRefusedLasting() = 0;
  // A uniform whole number from 0 to n - 1.
  virtual std::uint32_t random(std::uint32_t n) = 0;

  // ---- the interface language ----
  virtual Task<void> refreshPreviews() = 0;
  virtual Task<void> renameNoticeChannel() = 0;
};

}  // namespace velmo::messaging::delivery

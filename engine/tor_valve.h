#pragma once
// The reconnect valve: what a waiting user is offered on the private route
// (nothing, Reconnect, a cooling minute, Restart), and the facts the restart
// watchdog decides on.
#include <functional>
#include <set>
#include <string>

#include "engine/tor_status.h"
#include "runtime/notifier.h"
#include "runtime/task.h"

namespace velmo::engine {

enum class ValveStage { hidden, working, cooling, offer, restart };
const char* valveStageName(ValveStage s);

ValveStage valveStageAt(bool working, bool linkUp, Ms now, bool online, bool privateRoute, bool quiet,
                        bool restartBlocked, OptMs lastTry, bool lastTryFailed, OptMs waitingSince);
// When a chat's wait starts: never before the peer last answered.
OptMs valveWaitFrom(OptMs oldest, OptMs answeredMs, bool awaitsAnswer);
// The core's answers that mean Tor is waiting rather than failing.
bool torWaitsWith(const std::string& answer, bool autoPassRuns);

// Holders that block a restart (the hold-to-talk microphone while it records).
std::set<const void*>& restartHolds();

class TorValve : public rt::Notifier {
 public:
  TorValve(std::function<rt::Task<std::string>()> reconnect, std::function<rt::Task<void>()> restart,
           std::function<bool()> mediaBusy, std::function<bool()> autoPassRuns);

  ValveStage stageFor(bool linkUp, bool online, bool privateRoute, bool quiet, OptMs waitingSince) const;
  rt::Task<void> tryReconnect();
  rt::Task<void> tryRestart();
  void sawLink(bool linkUp);
  bool restartBlocked() const;

  bool working() const { return working_; }
  OptMs lastTryAt() const { return lastTryAt_; }
  bool lastTryFailed() const { return lastTryFailed_; }

 private:
  std::function<rt::Task<std::string>()> reconnect_;
  std::function<rt::Task<void>()> restart_;
  std::function<bool()> mediaBusy_;
  std::function<bool()> autoPassRuns_;
  bool working_ = false;
  OptMs lastTryAt_;
  bool lastTryFailed_ = false;
};

// The restart watchdog's facts at one moment.
struct AutoView {
  bool inFront = false;
  bool deliveryAlways = false;
  bool privateRoute = false;
  bool quiet = false;
  bool online = false;
  bool restartBlocked = false;
  bool torAsleep = false;
  bool torReady = false;
  int ctrlSilent = 0;
  OptMs stuckSince;
  bool autoPassRuns = false;
};
struct AutoInputs {
  bool inFront = false;
  bool quiet = false;
  bool wipeBegun = false;
  bool lockHolding = false;
  bool backupBusy = false;
  bool autoPassRuns = false;
  bool valveBlocked = false;
};
AutoView autoViewOf(const RouteState& r, const AutoInputs& in, const std::function<std::string()>& transportState);

}  // namespace velmo::engine

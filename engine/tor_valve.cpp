#include "engine/tor_valve.h"

#include "runtime/clock.h"
#include "runtime/loop.h"

namespace velmo::engine {

const char* valveStageName(ValveStage s) {
  switch (s) {
    case ValveStage::hidden: return "hidden";
    case ValveStage::working: return "working";
    case ValveStage::cooling: return "cooling";
    case ValveStage::offer: return "offer";
    case ValveStage::restart: return "restart";
  }
  return "hidden";
}

ValveStage valveStageAt(bool working, bool linkUp, Ms now, bool online, bool privateRoute, bool quiet,
                        bool restartBlocked, OptMs lastTry, bool lastTryFailed, OptMs waitingSince) {
  if (quiet || !privateRoute || !online) return ValveStage::hidden;
  if (working) return ValveStage::working;
  if (!waitingSince || now - *waitingSince < 60'000) return ValveStage::hidden;
  if (!lastTry) return ValveStage::offer;
  bool cool = now - *lastTry < 60'000;
  if (!lastTryFailed && cool) return ValveStage::cooling;
  if (!linkUp && (lastTryFailed || !cool)) return restartBlocked ? ValveStage::offer : ValveStage::restart;
  return ValveStage::offer;
}

OptMs valveWaitFrom(OptMs oldest, OptMs answeredMs, bool awaitsAnswer) {
  if (!oldest || awaitsAnswer) return std::nullopt;
  if (!answeredMs) return oldest;
  return std::max(*oldest, *answeredMs);
}

bool torWaitsWith(const std::string& a, bool autoPassRuns) {
  static const char* waits[] = {"error: tor is asleep",        "error: superseded",
                                "error: one already running",  "error: too soon",
                                "error: no data dir",          "error: no network",
                                "error: automatic is connecting", "error: automatic has no way in yet",
                                "error: bridges not applied"};
  for (auto* w : waits)
    if (a == w) return true;
  return autoPassRuns && a == "error: bridges could not start";
}

std::set<const void*>& restartHolds() {
  static std::set<const void*> holds;
  return holds;
}

TorValve::TorValve(std::function<rt::Task<std::string>()> reconnect, std::function<rt::Task<void>()> restart,
                   std::function<bool()> mediaBusy, std::function<bool()> autoPassRuns)
    : reconnect_(std::move(reconnect)),
      restart_(std::move(restart)),
      mediaBusy_(std::move(mediaBusy)),
      autoPassRuns_(std::move(autoPassRuns)) {}

bool TorValve::restartBlocked() const {
  if (!restartHolds().empty()) return true;
  return mediaBusy_ && mediaBusy_();
}

ValveStage TorValve::stageFor(bool linkUp, bool online, bool privateRoute, bool quiet, OptMs waitingSince) const {
  return valveStageAt(working_, linkUp, rt::appClock().nowMs(), online, privateRoute, quiet, restartBlocked(),
                      lastTryAt_, lastTryFailed_, waitingSince);
}

rt::Task<void> TorValve::tryReconnect() {
  const Ms now = rt::appClock().nowMs();
  if (working_ || (lastTryAt_ && !lastTryFailed_ && now - *lastTryAt_ < 60'000)) co_return;
  working_ = true;
  notifyListeners();
  std::string answer;
  try {
    auto call = reconnect_();
    answer = co_await call;
  } catch (...) {
    answer = "error: " + rt::errorText(std::current_exception());
  }
  working_ = false;
  lastTryAt_ = rt::appClock().nowMs();
  bool autoPass = autoPassRuns_ && autoPassRuns_();
  lastTryFailed_ = answer.rfind("error", 0) == 0 && !torWaitsWith(answer, autoPass);
  notifyListeners();
}

rt::Task<void> TorValve::tryRestart() {
  if (working_ || restartBlocked()) co_return;
  working_ = true;
  notifyListeners();
  co_await rt::sleepMs(0);  // let pending work run once
  try {
    auto call = restart_();
    co_await call;
  } catch (...) {
    working_ = false;
    notifyListeners();
    throw;
  }
  working_ = false;
  notifyListeners();
}

void TorValve::sawLink(bool linkUp) {
  if (!linkUp || working_ || !lastTryAt_) return;
  if (!lastTryFailed_ && rt::appClock().nowMs() - *lastTryAt_ < 60'000) return;
  lastTryAt_.reset();
  lastTryFailed_ = false;
}

AutoView autoViewOf(const RouteState& r, const AutoInputs& in, const std::function<std::string()>& transportState) {
  AutoView v;
  v.inFront = in.inFront;
  v.deliveryAlways = r.deliveryMode == DeliveryMode::always;
  v.privateRoute = r.sendMode == "private";
  v.quiet = in.quiet;
  v.online = r.online;
  v.restartBlocked = in.wipeBegun || in.valveBlocked || in.lockHolding || in.backupBusy;
  v.torAsleep = r.torAsleep;
  v.torReady = r.torReady();
  if (!v.inFront && v.deliveryAlways && v.privateRoute && !v.torAsleep && v.online && !v.torReady && transportState) {
    auto j = nlohmann::json::parse(transportState(), nullptr, false);
    if (j.is_object() && j.contains("ctrl_silent") && j["ctrl_silent"].is_number())
      v.ctrlSilent = static_cast<int>(j["ctrl_silent"].get<double>());
  }
  if (!v.torReady) v.stuckSince = r.progressAt ? r.progressAt : r.notReadySince;
  v.autoPassRuns = in.autoPassRuns;
  return v;
}

}  // namespace velmo::engine

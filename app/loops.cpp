// The periodic loops started by the boot: the one-second status loop, the
// one-second onion drain, the one-second relay poll and the five-second loop.
// Every pass first tests the wipe flag; work that must not overlap itself is
// guarded by a busy flag that the next pass tests and skips on.
#include <algorithm>

#include "app/app_state.h"
#include "app/watchdog.h"
#include "l10n/l10n.h"
#include "messaging/messaging.h"
#include "runtime/clock.h"
#include "runtime/error_type.h"

namespace velmo::app {

namespace {
bool answered(const std::string& a) { return !a.empty() && a.rfind("error", 0) != 0; }

// The poll places of frame indexes; an index outside the places is dropped.
std::vector<std::int64_t> placesOf(const std::vector<std::int64_t>& places, const std::vector<std::int64_t>& indexes) {
  std::vector<std::int64_t> out;
  for (auto i : indexes) {
    if (i >= 0 && static_cast<std::size_t>(i) < places.size()) out.push_back(places[static_cast<std::size_t>(i)]);
  }
  std::sort(out.begin(), out.end());
  return out;
}
}  // namespace

void AppState::startStatusLoop() {
  statusTimer_ = rt::Timer::periodic(kStatusPeriodMs, [this] { statusPass(); });
}
void AppState::startFiveSecondLoop() {
  fiveTimer_ = rt::Timer::periodic(kFivePeriodMs, [this] { rt::detach(fiveSecondPass(), "five-second loop"); });
}
void AppState::startOnionDrainLoop() {
  drainTimer_ = rt::Timer::periodic(kDrainPeriodMs, [this] { rt::detach(onionDrainPass(), "onion drain"); });
}
void AppState::startRelayPollLoop() {
  pollTimer_ = rt::Timer::periodic(kPollPeriodMs, [this] { rt::detach(relayPollPass(), "relay poll"); });
}

void AppState::applyStart(std::string answer, bool repoint) {
  if (!answered(answer)) return;
  myOnion = onionOfStart(answer);
  if (repoint && myOnion.empty()) return;
  if (repoint) ports().firstContact->maybeRepoint();
  notifyListeners();
}

rt::Task<std::string> AppState::startEngineListener() {
  std::string folder = loop_.dataFolder;
  auto starting = ports().network->startListener(std::move(folder));
  co_return co_await starting;
}

void AppState::outboxOnRouteUp() {
  const bool up = messaging_->ports().route->linkUp();
  const bool cameUp = up && !routeWasUp_;
  routeWasUp_ = up;
  if (!cameUp) return;
  try {
    messaging_->outbox().outboxRouteBack();
  } catch (...) {
    ports().platform->trace("outbox: route back not taken (" + rt::errorTypeName(std::current_exception()) + ")");
  }
}

void AppState::statusPass() {
  const AppPorts& s = ports();
  if (s.flags->wipeBegun()) return;
  LoopContext& c = loop_;

  // Relay health matters on the balanced route and while sends wait for it.
  if (sendMode == "balanced" || !waitingSends.empty()) {
    if (++c.relayHealthPasses % 5 == 0) s.route->sampleRelayHealth();
  }

  if (c.startWatch || c.startStepTracing) {
    try {
      if (c.startWatch) {
        const bool caught = s.core->startCaught();
        if (caught != startCaught) {
          startCaught = caught;
          notifyListeners();
        }
      }
      if (c.startStepTracing) {
        for (const auto& line : s.core->startSteps()) s.platform->trace(line);
      }
    } catch (...) {
      c.startWatch = false;
      c.startStepTracing = false;
    }
    if (startCaught && (torWasUp || sendMode != "private")) c.startWatch = false;
    if (++c.startWatchPasses >= kStartWatchLimit) c.startWatch = false;
    if (!c.startWatch && !startCaught) {
      startCaught = true;
      notifyListeners();
    }
  }

  // The screens that show Tor's progress (the splash, the Tor sheet) rebuild
  // when the status or its percentage moves.
  const std::string statusLine = s.core->getStatus();
  const TorStatus torBefore = torStatus;
  const int percentBefore = bootPercent;
  torStatus = s.core->takeTorStatus(statusLine);
  bootPercent = engine::parseBootstrapPct(statusLine);
  if (engine::bootstrappedOrLater(torStatus)) torWasUp = true;
  // Tor turned ready: the own handle may be claimed again with the current invite.
  if (torStatus != torBefore && !torAsleep && engine::bootstrappedOrLater(torStatus)) s.firstContact->maybeRepoint();
  if (torStatus != torBefore || bootPercent != percentBefore) notifyListeners();
  s.route->takeBridgeStatus(s.core->bridgeStatus());
  s.route->flushOnRouteUp();
  outboxOnRouteUp();

  if (++c.statusPasses % kWatchdogEvery == 0) rt::detach(autoRestart().tick(), "watchdog");

  const std::int64_t now = rt::appClock().monoMs();
  std::weak_ptr<bool> alive = alive_;
  if (torStatus == TorStatus::off && !torAsleep && (now - c.lastListenerStart) / 1000 > kListenerRestartAfterS) {
    c.lastListenerStart = now;
    auto starting = startEngineListener();
    starting.onDone([this, alive, starting] {
      if (alive.expired() || starting.failed()) return;
      applyStart(starting.get(), false);
    });
  }

  const bool skipRetry = !myOnion.empty() || s.devices->linkedDevice() || torAsleep || c.retryRunning ||
                         torStatus == TorStatus::off || torStatus == TorStatus::starting;
  if (!skipRetry && (now - c.lastOnionRetry) / 1000 > kOnionRetryAfterS) {
    c.lastOnionRetry = now;
    c.retryRunning = true;
    auto starting = startEngineListener();
    starting.onDone([this, alive, starting] {
      if (alive.expired()) return;
      loop_.retryRunning = false;
      if (!starting.failed()) applyStart(starting.get(), true);
    });
  }
}

rt::Task<void> AppState::onionDrainPass() {
  const AppPorts& s = ports();
  if (s.flags->wipeBegun()) co_return;
  rt::detach(s.containers->unsealOne(), "vault unseal");
  if (_drainingOnion) co_return;
  _drainingOnion = true;
  try {
    std::vector<std::string> frames = s.network->drainInbox();
    if (frames.empty()) {
      _drainingOnion = false;
      co_return;
    }
    s.platform->trace("onion frames in (" + std::to_string(frames.size()) + ")");
    auto receiving = s.receiving->receiveOnion(std::move(frames));
    co_await receiving;
    s.platform->trace("onion frames done");
    _drainingOnion = false;
  } catch (...) {
    _drainingOnion = false;
    throw;
  }
}

rt::Task<void> AppState::relayPollPass() {
  const AppPorts& s = ports();
  if (s.flags->wipeBegun()) co_return;
  if (_pollingRelays) co_return;
  _pollingRelays = true;
  try {
    s.delivery->beat();
    engine::RelayPoll poll = s.network->nostrPoll();
    if (poll.token.empty()) {
      _pollingRelays = false;
      co_return;
    }
    s.platform->trace("relay frames in (" + std::to_string(poll.msgs.size()) + ")");
    auto held = std::make_shared<std::map<std::int64_t, std::string>>();
    auto receiving = s.receiving->receiveRelay(std::move(poll.msgs), held, poll.reached, poll.written);
    std::vector<std::int64_t> again = co_await receiving;
    const std::vector<std::int64_t> failed = placesOf(poll.places, again);
    // Held frames keep their text beside their place.
    std::vector<std::pair<std::int64_t, std::string>> heldPairs;
    for (auto& [index, textHeld] : *held) {
      if (index >= 0 && static_cast<std::size_t>(index) < poll.places.size()) {
        heldPairs.emplace_back(poll.places[static_cast<std::size_t>(index)], textHeld);
      }
    }
    std::stable_sort(heldPairs.begin(), heldPairs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> heldTexts;
    std::vector<std::int64_t> heldPlaces;
    for (auto& [place, textHeld] : heldPairs) {
      heldPlaces.push_back(place);
      heldTexts.push_back(textHeld);
    }
    (void)s.network->nostrAck(poll.token, failed, heldTexts, heldPlaces);
    s.platform->trace("relay frames done (" + std::to_string(failed.size()) + " failed)");
    _pollingRelays = false;
  } catch (...) {
    _pollingRelays = false;
    throw;
  }
}

rt::Task<void> AppState::fiveSecondPass() {
  const AppPorts& s = ports();
  if (s.flags->wipeBegun()) co_return;
  const int pass = ++loop_.fiveSecondPasses;
  if (pass % 720 == 0) rt::detach(s.receiving->unlistenOldBlocks(), "old blocks");
  const bool minute = pass % 12 == 0;
  if (minute) {
    rt::detach(s.firstContact->checkFirstListener(), "first listener");
    rt::detach(s.outbox->sendOpenersAgain(), "openers again");
  }
  // A sweep still running from an earlier pass is not started twice.
  if (sweepingBurns_) co_return;
  sweepingBurns_ = true;
  std::weak_ptr<bool> alive = alive_;
  bool failedSweep = false;
  std::int64_t removed = 0;
  try {
    auto sweep = s.groups->sweepBurns(minute);
    removed = co_await sweep;
  } catch (...) {
    failedSweep = true;
  }
  if (alive.expired()) co_return;
  sweepingBurns_ = false;
  if (!failedSweep) {
    loop_.burnFailures = 0;
    if (removed > 0 && s.store->everydayOpen()) {
      rt::detach(refreshContacts(), "refresh contacts");
      rt::detach(refreshGroups(), "refresh groups");
    }
    co_return;
  }
  if (++loop_.burnFailures == kBurnToastAt && s.basics->rootMounted()) {
    s.overlays->showToast(loc::l10n().appTimedMessagesAreNot());
  }
}

}  // namespace velmo::app

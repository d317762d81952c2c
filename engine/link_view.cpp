#include "engine/link_view.h"

#include <functional>

namespace velmo::engine {

const char* linkKindName(LinkKind k) {
  switch (k) {
    case LinkKind::offline: return "offline";
    case LinkKind::off: return "off";
    case LinkKind::connecting: return "connecting";
    case LinkKind::climbing: return "climbing";
    case LinkKind::relayWait: return "relayWait";
    case LinkKind::ready: return "ready";
    case LinkKind::relay: return "relay";
    case LinkKind::relayDown: return "relayDown";
    case LinkKind::fast: return "fast";
  }
  return "off";
}

LinkWords& linkWords() {
  static LinkWords w;
  return w;
}

LinkFacts linkFactsOf(const RouteState& r, Ms now) {
  LinkFacts f;
  f.startCaught = r.startCaught;
  f.routeSeen = r.routeSeen;
  f.sendMode = r.sendMode;
  f.now = now;
  f.online = r.online;
  f.bootPercent = r.bootPercent;
  f.relayWeakSince = r.relayWeakSince;
  f.shown = r.shownTorStatus();
  f.notReadySince = r.notReadySince;
  f.routeUp = r.routeOk && bootstrappedOrLater(r.torStatus);
  f.routeOkAt = r.routeOkAt;
  return f;
}

bool pillHoldsReady(Ms now, bool online, TorStatus status, OptMs routeOkAt) {
  if (!online || status == TorStatus::off || !routeOkAt) return false;
  Ms d = now - *routeOkAt;
  return d >= 0 && d < 20'000;
}

OptMs pillGraceEnds(Ms now, bool online, TorStatus status, OptMs routeOkAt) {
  if (!pillHoldsReady(now, online, status, routeOkAt)) return std::nullopt;
  return *routeOkAt + 20'000;
}

LinkView linkViewOf(const LinkFacts& f) {
  LinkView v;
  v.status = f.shown;
  v.percent = f.bootPercent;
  v.starting = !f.routeSeen;
  v.fetching = !f.startCaught;
  if (!f.online && !(f.sendMode == "private" && f.shown == TorStatus::off)) {
    v.kind = LinkKind::offline;
    return v;
  }
  if (f.sendMode == "balanced") {
    if (!f.relayWeakSince) {
      v.kind = LinkKind::relay;
      return v;
    }
    Ms end = *f.relayWeakSince + 20'000;
    if (f.now < end) {
      v.kind = LinkKind::relay;
      v.changesAt = end;
    } else {
      v.kind = LinkKind::relayDown;
    }
    return v;
  }
  if (f.sendMode == "fast") {
    v.kind = LinkKind::relay;
    return v;
  }
  if (f.shown == TorStatus::off) {
    v.kind = LinkKind::off;
    return v;
  }
  if (f.routeUp) {
    v.kind = LinkKind::ready;
    return v;
  }
  if (pillHoldsReady(f.now, f.online, f.shown, f.routeOkAt)) {
    v.kind = LinkKind::ready;
    v.held = true;
    v.changesAt = pillGraceEnds(f.now, f.online, f.shown, f.routeOkAt);
    return v;
  }
  if (f.shown == TorStatus::starting) {
    OptMs climb;
    if (f.notReadySince) climb = *f.notReadySince + 30'000;
    if (climb && f.now >= *climb) {
      v.kind = LinkKind::climbing;
    } else {
      v.kind = LinkKind::connecting;
      v.changesAt = climb;
    }
    return v;
  }
  v.kind = LinkKind::relayWait;
  return v;
}

std::size_t LinkView::hash() const {
  std::size_t h = std::hash<int>()(static_cast<int>(kind));
  auto mix = [&](std::size_t x) { h ^= x + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(std::hash<int>()(static_cast<int>(status)));
  mix(std::hash<int>()(percent));
  mix(held);
  mix(starting);
  mix(fetching);
  return h;
}

std::string LinkView::toString() const {
  auto b = [](bool x) { return x ? "true" : "false"; };
  return std::string("LinkView(LinkKind.") + linkKindName(kind) + ", TorStatus." + torStatusName(status) + ", " +
         std::to_string(percent) + "%, held: " + b(held) + ", starting: " + b(starting) + ", fetching: " +
         b(fetching) + ")";
}

std::string LinkView::text() const {
  const auto& w = linkWords();
  switch (kind) {
    case LinkKind::offline: return w.appOffline;
    case LinkKind::off: return w.appTorOff;
    case LinkKind::connecting: return w.appStartingTor;
    case LinkKind::climbing: return w.appStartingTorPct(percent);
    case LinkKind::relayWait: return starting ? w.appRelayWaitStarting : w.appWaitingForARelay;
    case LinkKind::ready: return (fetching && !held) ? w.appGettingNewMessages : w.appTorReady;
    case LinkKind::relay:
    case LinkKind::fast: return w.modesFastConnected;
    case LinkKind::relayDown: return w.appServersNotAnswering;
  }
  return w.appTorOff;
}

std::string LinkView::spoken() const { return kind == LinkKind::climbing ? linkWords().appStartingTor : text(); }

std::string LinkView::line() const {
  const auto& w = linkWords();
  if (kind == LinkKind::off) return w.appTorIsOff;
  if (kind == LinkKind::ready && !held && !fetching) {
    if (status == TorStatus::reachable) return w.appConnectedRoutedThrough3;
    if (status == TorStatus::publishing || status == TorStatus::bootstrapped) return w.appReadyToChatAddressFinishing;
    return w.appTorReady;
  }
  return text();
}

std::string LinkView::spokenLine() const { return kind == LinkKind::climbing ? spoken() : line(); }

std::optional<std::string> LinkView::detail() const {
  const auto& w = linkWords();
  switch (kind) {
    case LinkKind::offline: return w.onboardingVelmoBuildsAPrivateRouteBefore;
    case LinkKind::off: return w.appTorIsOffTurn;
    case LinkKind::connecting:
    case LinkKind::climbing: return w.appTheFirstConnectionTakes;
    case LinkKind::relayWait: return w.appTorNoRelayYet;
    case LinkKind::ready:
      if (held && status != TorStatus::reachable) return w.appTheFirstConnectionTakes;
      return std::nullopt;
    case LinkKind::relay:
    case LinkKind::relayDown:
    case LinkKind::fast: return w.appTheFirstConnectionTakes;
  }
  return std::nullopt;
}

std::optional<std::string> LinkView::sendLine() const {
  const auto& w = linkWords();
  switch (kind) {
    case LinkKind::connecting:
    case LinkKind::climbing: return w.chatStillConnectingToTor;
    case LinkKind::relayWait: return starting ? w.chatStillConnectingToTor : text();
    case LinkKind::ready:
    case LinkKind::relay:
    case LinkKind::fast: return std::nullopt;
    default: return text();
  }
}

std::optional<std::string> LinkView::chatLine() const {
  const auto& w = linkWords();
  switch (kind) {
    case LinkKind::connecting:
    case LinkKind::climbing: return w.chatBuildingAPrivateRoute;
    case LinkKind::ready:
    case LinkKind::relay:
    case LinkKind::fast: return std::nullopt;
    default: return text();
  }
}

bool sendReadsBlocked(const LinkView& v, bool online, bool torReady) {
  if (!online) return true;
  if (torReady) return false;
  if (v.kind == LinkKind::connecting || v.kind == LinkKind::climbing) return false;
  if (v.kind == LinkKind::relayWait && v.starting) return false;
  return true;
}

void LinkClock::arm(OptMs time, std::function<void()> callback) {
  if (time && armedFor_ == time && timer_.active()) return;
  cancel();
  if (!time) return;
  armedFor_ = time;
  const Ms now = rt::appClock().nowMs();
  Ms delay = *time <= now ? 0 : *time - now + 50;
  timer_ = rt::Timer::once(delay, [this, cb = std::move(callback)] {
    armedFor_.reset();
    if (cb) cb();
  });
}

void LinkClock::cancel() {
  timer_.cancel();
  armedFor_.reset();
}

}  // namespace velmo::engine

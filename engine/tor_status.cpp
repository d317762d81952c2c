#include "engine/tor_status.h"

#include "engine/not_yet_ports.h"

#include <algorithm>
#include <charconv>

namespace velmo::engine {

namespace {
std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    auto bar = line.find('|', start);
    out.push_back(line.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return out;
}

std::optional<int> intOf(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

const char* torStatusName(TorStatus s) {
  switch (s) {
    case TorStatus::off: return "off";
    case TorStatus::starting: return "starting";
    case TorStatus::bootstrapped: return "bootstrapped";
    case TorStatus::publishing: return "publishing";
    case TorStatus::reachable: return "reachable";
  }
  return "off";
}

TorStatus parseTorStatus(std::string_view line) {
  auto w = fieldsOf(line)[0];
  if (w == "starting") return TorStatus::starting;
  if (w == "bootstrapped") return TorStatus::bootstrapped;
  if (w == "publishing") return TorStatus::publishing;
  if (w == "reachable") return TorStatus::reachable;
  return TorStatus::off;
}

int parseBootstrapPct(std::string_view line) {
  auto f = fieldsOf(line);
  if (f.size() < 2) return 0;
  return intOf(f[1]).value_or(0);
}

bool parseRouteOK(std::string_view line) {
  auto f = fieldsOf(line);
  if (f.size() < 4) return true;
  return f[3] == "1";
}

int parseRouteGen(std::string_view line) {
  auto f = fieldsOf(line);
  if (f.size() < 5) return 0;
  return intOf(f[4]).value_or(0);
}

bool relayEntryHealthy(const nlohmann::json& e) {
  if (!e.is_object()) return true;
  auto b = [&](const char* k) { return e.contains(k) && e[k].is_boolean() && e[k].get<bool>(); };
  double fails = (e.contains("fails") && e["fails"].is_number()) ? e["fails"].get<double>() : 0;
  return !b("backup") && fails == 0 && !b("benched");
}

bool relaysAnswer(const nlohmann::json& relays) {
  if (!relays.is_array()) return false;
  for (auto& e : relays)
    if (e.is_object() && e.contains("up") && e["up"].is_boolean() && e["up"].get<bool>()) return true;
  return false;
}

std::optional<bool> networkFlip(const std::string& types, const std::optional<std::string>& previous, bool on,
                                bool previousOn) {
  if (on == previousOn && previous && types == *previous) return std::nullopt;
  return on;
}

OptMs offlineDurationFor(DeliveryMode mode, Ms now, bool asleep, bool ready, OptMs notReadySince) {
  if (mode != DeliveryMode::always || asleep || ready || !notReadySince) return std::nullopt;
  return std::max<Ms>(0, now - *notReadySince);
}

std::string joinedTypes(std::vector<std::string> types) {
  std::sort(types.begin(), types.end());
  std::string out;
  for (std::size_t i = 0; i < types.size(); ++i) out += (i ? "," : "") + types[i];
  return out;
}

bool readingHasConnection(const std::vector<std::string>& types) {
  return std::any_of(types.begin(), types.end(), [](const std::string& t) { return t != "none"; });
}

RouteState::RouteState(std::shared_ptr<RouteEvents> events)
    : events_(events ? std::move(events) : std::make_shared<NotYetRouteEvents>()) {}

bool RouteState::torReady() const {
  if (sendMode != "private") return true;
  return routeOk && bootstrappedOrLater(torStatus);
}

bool RouteState::servicesReady() const {
  if (torAsleep || !bootstrappedOrLater(torStatus)) return false;
  if (sendMode == "private") return routeOk;
  return true;
}

TorStatus RouteState::shownTorStatus() const {
  if (linkedComputer && torStatus == TorStatus::bootstrapped) return TorStatus::reachable;
  return torStatus;
}

bool RouteState::sendLooksDead(Ms sentAt, Ms now, bool mediaInFlight) const {
  if (!torReady() || mediaInFlight) return false;
  return now - sentAt > 60'000;
}

OptMs RouteState::offlineFor(Ms now) const {
  return offlineDurationFor(deliveryMode, now, torAsleep || wipeBegun, torReady(), notReadySince);
}

bool RouteState::looksOffline(Ms now) const { return offlineFor(now).value_or(0) >= 300'000; }

std::optional<nlohmann::json> RouteState::relayList() {
  auto j = nlohmann::json::parse(events_->transportState(), nullptr, false);
  if (!j.is_object() || !j.contains("relays")) return std::nullopt;
  return j["relays"];
}

void RouteState::noteRelayHealth(const std::optional<nlohmann::json>& relays, Ms now) {
  bool answer = relays && relaysAnswer(*relays);
  if (answer) relayAnsweredAt = now;
  bool present = relays && relays->is_array() && !relays->empty();
  if (present) {
    auto old = relaysUp;
    relaysUp = answer;
    if (answer && old.has_value() && !*old) events_->outboxRouteBack();
  }
  if (sendMode != "balanced") {
    relayWeakSince.reset();
    return;
  }
  if (!present) {
    relayWeakSince.reset();
    return;
  }
  bool healthy = std::any_of(relays->begin(), relays->end(), [](const nlohmann::json& e) { return relayEntryHealthy(e); });
  if (healthy) relayWeakSince.reset();
  else if (!relayWeakSince) relayWeakSince = now;
}

void RouteState::noteTorProgress(Ms now) {
  try {
    noteRelayHealth(relayList(), now);
  } catch (...) {
    // Reading relay health never fails a status intake.
  }
  if (bestPercent < bootPercent) {
    bestPercent = bootPercent;
    progressAt = now;
  }
  if (torReady()) {
    notReadySince.reset();
    bestPercent = -1;
  } else if (!notReadySince) {
    notReadySince = now;
  }
}

TorStatus RouteState::takeTorStatus(std::string_view line, Ms now) {
  statusSeen = true;
  bool fresh = freshTry;
  freshTry = false;
  if (fresh) {
    bestPercent = -1;
    progressAt = now;
  }
  TorStatus st = parseTorStatus(line);
  int pct = parseBootstrapPct(line);
  bool ok = parseRouteOK(line);
  int gen = parseRouteGen(line);
  bool changed = false;
  if (!(st == torStatus && pct == bootPercent && ok == routeOk && gen == routeGen)) {
    if (gen != routeGen && routeGenHold > 0) {
      routeGenHold = 0;
      routeOkAt.reset();
    }
    torStatus = st;
    bootPercent = pct;
    routeOk = ok;
    routeGen = gen;
    if (!torReady()) outboxFlushed = false;
    noteTorProgress(now);
    if (!torAsleep && bootstrappedOrLater(st)) events_->maybeRepoint();
    changed = true;
  }
  if (fresh) {
    if (torReady()) notReadySince.reset();
    else notReadySince = now;
  }
  if (routeGenHold > 0) --routeGenHold;
  if (netDetailOn.has_value() && !*netDetailOn && sendMode == "private" && routeOk && bootstrappedOrLater(torStatus)) {
    netDetailOn.reset();
    noteOnline(true, now);
  }
  if (sendMode == "private" && routeOk && bootstrappedOrLater(torStatus)) {
    routeOkAt = now;
    if (!routeSeen) {
      routeSeen = true;
      changed = true;
    }
  }
  if (changed) notifyListeners();
  return st;
}

bool RouteState::suggestPrivateFallbackAt(Ms t) const {
  if (relayHintDismissed) return false;
  return sendMode == "balanced" && online && relayWeakSince && (t - *relayWeakSince) / 1000 > 90;
}

void RouteState::dismissRelayHint() {
  relayHintDismissed = true;
  notifyListeners();
}

void RouteState::sampleRelayHealth(Ms now) {
  bool wasWeak = relayWeakSince.has_value();
  try {
    noteRelayHealth(relayList(), now);
  } catch (...) {
    // An unreadable relay list leaves the health samples as they were.
  }
  bool hint = suggestPrivateFallbackAt(now);
  if (hint != privateFallbackHint || wasWeak != relayWeakSince.has_value()) {
    privateFallbackHint = hint;
    notifyListeners();
  }
}

void RouteState::sampleRelayUp(Ms now) {
  try {
    auto r = relayList();
    if (r && relaysAnswer(*r)) relayAnsweredAt = now;
  } catch (...) {
    // An unreadable relay list leaves the last answer time as it was.
  }
}

bool RouteState::torLooksBlockedAt(Ms t) const {
  if (sendMode != "private" || torReady() || !notReadySince) return false;
  if ((t - *notReadySince) / 1000 < 120) return false;
  if (progressAt && (t - *progressAt) / 1000 < 90) return false;
  return bootPercent < 50;
}

void RouteState::flushOnRouteUp() {
  if (linkUp() && !outboxFlushed) events_->outboxRouteBack();
}

void RouteState::takeStartCaught(bool caught) {
  if (caught == startCaught) return;
  startCaught = caught;
  notifyListeners();
}

void RouteState::noteOnline(bool on, Ms now) {
  if (on == online) return;
  online = on;
  relayWeakSince.reset();
  if (on) {
    OptMs since = offlineSince;
    offlineSince.reset();
    if (since && now - *since >= 5'000) routeOkAt.reset();
    if (!since || now - *since >= 60'000) events_->clearRetryTables();
    outboxFlushed = false;
    events_->drainAcks();
  } else {
    offlineSince = now;
  }
  notifyListeners();
}

void RouteState::networkMoved() {
  events_->needRouteUp();
  events_->networkChanged(true);
  newTorTry();
  events_->checkFirstListener();
  events_->outboxRouteBack();
}

void RouteState::connectivityEvent(const std::vector<std::string>& types, Ms now) {
  bool on = readingHasConnection(types);
  std::string names = joinedTypes(types);
  events_->connectivitySeen(on);
  std::optional<bool> flip;
  if (connTypes) flip = networkFlip(names, connTypes, on, connOnline);
  connOnline = on;
  connTypes = names;
  if (flip.has_value()) {
    if (*flip) networkMoved();
    else events_->networkChanged(false);
  }
  noteOnline(netDetailOn.value_or(on), now);
}

void RouteState::backInFront(Ms now, bool quiet) {
  if (sendMode != "private" || torAsleep || !online || quiet || !statusSeen || torReady()) return;
  OptMs since = progressAt ? progressAt : notReadySince;
  if (torStatus == TorStatus::off || (since && now - *since >= 240'000)) {
    events_->networkChanged(true);
    newTorTry();
  }
}

void RouteState::newTorTry() {
  freshTry = true;
  events_->typingFresh();
}

void RouteState::newRoute() {
  newTorTry();
  routeOkAt.reset();
  routeGenHold = 15;
}

void RouteState::switchStarted() { routeOkAt.reset(); }

void RouteState::switchHandsNewMode() {
  relayWeakSince.reset();
  privateFallbackHint = false;
  newTorTry();
}

void RouteState::reconnectAnswered(const std::string& answer) {
  if (answer.rfind("error", 0) == 0) routeGenHold = 0;
}

}  // namespace velmo::engine

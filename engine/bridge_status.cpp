#include "engine/bridge_status.h"

#include <functional>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/bridges.h"
#include "l10n/app_locale.h"
#include "l10n/desk_words.h"
#include "l10n/l10n.h"
#include "l10n/numbers.h"

namespace velmo::engine {

namespace {

std::string joinParts(const std::vector<std::string>& parts, const std::string& sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

void mix(std::size_t& h, std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); }

}  // namespace

BridgeStatus BridgeStatus::parse(std::string_view json) {
  BridgeStatus s;
  auto j = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
  if (!j.is_object()) return s;
  auto text = [&](const char* k) { return j.contains(k) && j[k].is_string() ? j[k].get<std::string>() : std::string(); };
  auto number = [&](const char* k) -> std::int64_t {
    if (!j.contains(k) || !j[k].is_number()) return 0;
    double d = j[k].get<double>();
    if (!(d == d) || d > 9.0e18 || d < -9.0e18) return 0;
    return static_cast<std::int64_t>(d);
  };
  auto flag = [&](const char* k) { return j.contains(k) && j[k].is_boolean() && j[k].get<bool>(); };
  s.mode = text("mode");
  s.phase = text("phase");
  s.method = text("method");
  s.source = text("source");
  s.progress = number("progress");
  s.attempt = number("attempt");
  s.attempts = number("attempts");
  s.sinceMs = number("since_ms");
  s.canSend = flag("can_send");
  s.blocked = flag("blocked");
  s.limited = flag("limited");
  s.snowflake = text("snowflake");
  s.errorCode = text("error_code");
  s.askConsent = flag("ask_consent");
  s.onBridge = flag("on_bridge");
  return s;
}

bool BridgeStatus::operator==(const BridgeStatus& o) const {
  return mode == o.mode && phase == o.phase && method == o.method && source == o.source && progress == o.progress &&
         attempt == o.attempt && attempts == o.attempts && canSend == o.canSend && blocked == o.blocked &&
         limited == o.limited && snowflake == o.snowflake && errorCode == o.errorCode && askConsent == o.askConsent &&
         onBridge == o.onBridge;
}

std::size_t BridgeStatus::hash() const {
  std::size_t h = 0;
  std::hash<std::string> hs;
  for (auto* t : {&mode, &phase, &method, &snowflake, &errorCode}) mix(h, hs(*t));
  for (auto n : {progress, attempt, attempts}) mix(h, std::hash<std::int64_t>()(n));
  for (bool b : {canSend, blocked, limited, askConsent, onBridge}) mix(h, b ? 1 : 2);
  return h;
}

bool BridgeStatus::tryingAnother() const {
  return mode == "auto" && (phase == "trying" || phase == "asking") && (blocked || limited || attempt > 1);
}

std::string bridgeSepFor(std::string_view language) {
  std::string lang = loc::canonicalLanguage(language);
  return lang == "ar" || lang == "fa" ? "\xd8\x8c " : " \xc2\xb7 ";
}

std::string bridgeSep() { return bridgeSepFor(loc::l10nLocale().language); }

std::string bridgeClock(std::int64_t ms) {
  std::int64_t s = ms / 1000;
  std::int64_t m = s / 60;
  return loc::whole(m) + ":" + loc::twoDigits(s % 60);
}

BridgeLine bridgeStatusLine(const BridgeStatus& st, const std::string& consent, bool decoyView) {
  return bridgeStatusLine(st, consent, decoyView, loc::l10n());
}

BridgeLine bridgeStatusLine(const BridgeStatus& st, const std::string& consent, bool decoyView,
                            const loc::AppLocalizations& l) {
  BridgeLine line;
  const std::string& ph = st.phase;
  if (decoyView) {
    if (ph == "offline" || ph == "no_internet" || ph == "paused" || ph == "captive") {
      line.headline = l.appOffline();
      line.tone = BridgeTone::rose;
    } else if (!st.canSend && ph != "not_tor_mode") {
      line.headline = l.bridgesConnectingDots();
      line.tone = BridgeTone::amber;
      line.busy = true;
    } else {
      line.headline = l.bridgesConnected();
      line.tone = BridgeTone::green;
    }
    return line;
  }
  auto set = [&](std::string head, std::optional<std::string> detail, std::string key, BridgeTone tone) {
    line.headline = std::move(head);
    line.detail = std::move(detail);
    line.key = std::move(key);
    line.tone = tone;
  };
  bool bridged = !st.method.empty() && st.method != "direct";
  if (ph == "not_tor_mode") {
    set(l.bridgesNotNeededRightNow(), l.bridgesYouReOnAMode(), "not-tor", BridgeTone::quiet);
  } else if (ph == "no_internet") {
    set(l.bridgesNoInternet(), l.bridgesVelmoConnectsAsSoon(), "no-internet", BridgeTone::rose);
  } else if (ph == "paused") {
    set(l.bridgesAsleepBetweenCheckIns(), std::nullopt, "", BridgeTone::quiet);
  } else if (ph == "checkin") {
    set(l.bridgesCheckingForMessages(), std::nullopt, "", BridgeTone::amber);
    line.busy = true;
  } else if (ph == "captive") {
    set(l.bridgesSignInToThisWifi(), l.bridgesThisNetworkWantsA(), "captive", BridgeTone::amber);
    line.action = BridgeAction::openWifi;
  } else if (ph == "exhausted") {
    bool yes = consent == "yes";
    set(l.bridgesNothingGotThrough(), l.bridgesRelayThisNetworkSees(), yes ? "exhausted" : "exhausted-ask",
        BridgeTone::rose);
    line.action = yes ? BridgeAction::tryAgain : BridgeAction::getBridge;
    line.offerFast = true;
  } else if (st.mode != "auto" && (st.errorCode == "pt_failed" || st.errorCode == "not_applied")) {
    set(l.bridgesYourBridgeCouldNot(), l.bridgesVedadAtaysOfflineRather(), "pt", BridgeTone::rose);
    line.action = BridgeAction::tryAgain;
  } else if (ph == "connected" && st.canSend) {
    set(l.bridgesConnected(), bridged ? l.bridgesThroughABridge() : l.bridgesStraightToTor(),
        bridged ? "bridge" : "direct", BridgeTone::green);
  } else {
    // Still on the way: a headline, the parts of the detail, and a key.
    std::string head = l.bridgesConnectingDots();
    std::vector<std::string> parts;
    std::string key;
    bool isAuto = st.mode == "auto";
    if (isAuto && st.errorCode == "auto_wait" && ph != "asking" && !st.tryingAnother()) {
      parts.push_back(l.bridgesFindingAWayIn());
      key = "wait";
    } else if (ph == "connected") {
      parts.push_back(l.bridgesAlmostThere());
      key = "almost";
    } else if (!isAuto) {
      if (bridged && st.mode != "direct") head = l.bridgesConnectingThroughYourBridge();
    } else {
      if (st.limited) head = l.bridgesYourNetworkMayBe();
      else if (st.blocked) head = l.bridgesTorSeemsBlocked();
      if (ph == "asking") {
        parts.push_back(l.bridgesAskingTheTorProject());
        key = "asking";
      } else if (st.tryingAnother()) {
        if (st.attempts < st.attempt || st.attempt < 1)
          parts.push_back(l.bridgesTryingAnotherWay());
        else
          parts.push_back(l.bridgesTryingAnotherWayOf(loc::whole(st.attempt), loc::whole(st.attempts)));
        key = "another";
      }
    }
    if (ph == "trying" && !st.snowflake.empty()) {
      bool found = st.snowflake == "broker" || st.snowflake == "connected";
      parts.push_back(found ? l.bridgesFoundAVolunteer() : l.bridgesLookingForAVolunteer());
      key += found ? "+found" : "+looking";
    }
    if (st.errorCode == "moat_unreachable" && ph == "trying") {
      parts.push_back(l.bridgesCouldNotReachTheTor());
      key += "+moat";
    }
    if (st.progress >= 1 && st.progress <= 99) {
      double f = static_cast<double>(st.progress) / 100.0;
      parts.push_back(loc::percent(f));
      line.progress = f;
    }
    line.headline = head;
    if (!parts.empty()) line.detail = joinParts(parts, bridgeSep());
    line.key = key;
    line.tone = BridgeTone::amber;
    line.busy = true;
    if (!line.progress && st.sinceMs > 0) line.sinceMs = st.sinceMs;
  }
  return line;
}

BridgeLine deskBridgeLine(BridgeLine line) {
  if (loc::desktopFlag() && line.key == "captive") line.detail = loc::l10n().bridgesThisNetworkWantsAShown();
  return line;
}

// --- The bridge part of the application state: the status ---

void BridgeState::takeBridgeStatus(const std::string& json) {
  BridgeStatus s = BridgeStatus::parse(json);
  bridgeSinceMs = s.sinceMs;
  if (s == currentBridgeStatus) return;
  BridgeStatus previous = currentBridgeStatus;
  currentBridgeStatus = s;
  ports_.notices->typingBridgesMoved();
  if (s.phase == "connected" || s.canSend) bridgeAskWanted = false;
  else if (s.askConsent && bridgeSetup.consent == "ask") bridgeAskWanted = true;
  if (s.phase == "connected" && previous.phase != "connected") rt::detach(_keepBridgeMemory(), "bridge memory");
  if (stuckWatchUntil) {
    if (rt::appClock().nowMs() > *stuckWatchUntil) stuckWatchUntil.reset();
    else retryStuckAuto();
  }
  ports_.notices->notify();
}

void BridgeState::retryStuckAuto() {
  if (ports_.sides->inDecoyView() || ports_.route->sendMode() != "private" || !ports_.route->online() || ports_.route->torAsleep() ||
      bridgeSetup.choice != BridgeChoice::auto_ || currentBridgeStatus.mode != "auto")
    return;
  const BridgeStatus& s = currentBridgeStatus;
  const std::string& e = s.errorCode;
  bool stuck = s.exhausted() ||
               (s.phase == "trying" && !s.canSend && (e == "pt_failed" || e == "not_applied" || e == "no_mode"));
  std::int64_t now = rt::appClock().nowMs();
  if (!stuck || (stuckRetryAt && now - *stuckRetryAt < 60'000)) return;
  stuckRetryAt = now;
  stuckWatchUntil.reset();
  bridgeRetry();
}

void BridgeState::backInFront() {
  stuckWatchUntil = rt::appClock().nowMs() + 30'000;
  retryStuckAuto();
}

void BridgeState::bridgeRetry() {
  if (ports_.sides->inDecoyView()) return;
  ports_.calls->bridgeRetry();
  ports_.notices->newRoute();
}

bool BridgeState::_torIn() const {
  const auto& s = currentBridgeStatus;
  return s.phase == "connected" || s.canSend || (ports_.route->routeOk() && bootstrappedOrLater(ports_.route->torStatus()));
}

bool BridgeState::bridgeAskDue() const {
  return bridgeAskWanted && !bridgeAskShown && !_torIn() && !ports_.sides->inDecoyView() && !ports_.sides->vaultOpen();
}

rt::Task<void> BridgeState::answerBridgeAsk(bool yes, bool asked) {
  if (ports_.sides->inDecoyView()) co_return;
  if (yes) {
    bridgeSetup.consent = "yes";
    bridgeSetup.choice = BridgeChoice::auto_;
    bridgeSetup.offerAuto = false;
    (void)applyBridgeNow();
    if (currentBridgeStatus.phase == "exhausted") ports_.calls->bridgeRetry();
    ports_.notices->notify();
    auto w = _writeBridgeSetup(bridgeSetup);
    co_await w;
  } else if (asked && bridgeSetup.consent == "ask") {
    bridgeSetup.consent = "no";
    auto w = _writeBridgeSetup(bridgeSetup);
    co_await w;
  }
}

BridgeLine BridgeState::bridgeLine() const {
  return bridgeStatusLine(currentBridgeStatus.withSince(bridgeSinceMs), bridgeSetup.consent, ports_.sides->inDecoyView());
}

std::string BridgeState::bridgeMethodWords(const BridgeStatus& st, BridgeChoice choice) const {
  const auto& l = loc::l10n();
  if (st.phase == "not_tor_mode") return l.bridgesNoneUntilOnion();
  if (st.method.empty()) return l.bridgesNothingYet();
  if (st.method == "direct") return l.bridgesTorNoBridge();
  std::string source = choice == BridgeChoice::builtin ? "builtin" : st.source;
  std::optional<std::string> label;
  if (source == "builtin") label = l.bridgesBuiltIn();
  else if (source == "moat") label = l.bridgesFromTheTorProjectLower();
  else if (source == "own") label = l.bridgesFromAFriendLower();
  // The method word reads left to right in every language.
  std::string method = "\xe2\x81\xa6" + st.method + "\xe2\x81\xa9";
  return label ? l.bridgesMethodFrom(method, *label) : method;
}

bool BridgeState::autoStruggling() const {
  return bridgeSetup.choice == BridgeChoice::auto_ && !ports_.sides->inDecoyView() && ports_.route->sendMode() == "private" &&
         (currentBridgeStatus.tryingAnother() || currentBridgeStatus.phase == "exhausted");
}

bool BridgeState::autoPassRuns() const {
  return currentBridgeStatus.mode == "auto" &&
         (currentBridgeStatus.phase == "trying" || currentBridgeStatus.phase == "asking");
}

bool BridgeState::captiveWait() const {
  return !ports_.sides->inDecoyView() && ports_.route->sendMode() == "private" && currentBridgeStatus.phase == "captive";
}

bool BridgeState::suggestBridgesAt(std::int64_t t) const {
  return !bridgeHintOff && ports_.route->online() && !ports_.sides->inDecoyView() && bridgeSetup.choice == BridgeChoice::direct &&
         ports_.route->torLooksBlockedAt(t);
}

bool BridgeState::suggestBridgesOffAt(std::int64_t t) const {
  return bridgeSetup.choice != BridgeChoice::auto_ && bridgeSetup.choice != BridgeChoice::direct && ports_.route->online() &&
         !ports_.sides->inDecoyView() && ports_.route->torLooksBlockedAt(t);
}

bool BridgeState::takeBridgeHints(std::int64_t t) {
  std::pair<bool, bool> now{suggestBridgesAt(t), suggestBridgesOffAt(t)};
  if (now == bridgeHints) return false;
  bridgeHints = now;
  return true;
}

std::optional<std::string> BridgeState::homeBridgeCard() const {
  if (ports_.sides->inDecoyView() || ports_.sides->vaultOpen()) return std::nullopt;
  if (autoStruggling() || captiveWait()) return std::string("auto");
  if (suggestBridgesOff()) return std::string("stuck");
  if (suggestBridges()) return std::string("hint");
  if (bridgeSetup.offerAuto && bridgeSetup.choice != BridgeChoice::auto_ && ports_.route->sendMode() == "private")
    return std::string("offer");
  return std::nullopt;
}

rt::Task<void> BridgeState::dismissBridgeHint() {
  bridgeHintOff = true;
  auto w = write("bridge_hint_off", "1");
  co_await w;
  ports_.notices->notify();
}

}  // namespace velmo::engine

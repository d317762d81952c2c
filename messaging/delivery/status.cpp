// The delivery status lines and the getters of the diagnostics pages. The
// getters hide what happened before the user entered the quiet container, and
// the time of a relay arrival that may have been sealed away for the shut vault.
#include "messaging/delivery/status.h"

#include <algorithm>
#include <set>

#include "l10n/l10n.h"
#include "l10n/numbers.h"
#include "messaging/delivery/delivery.h"

namespace velmo::messaging::delivery {

namespace {

std::int64_t statusIntOf(const nlohmann::json& o, const char* key, std::int64_t missing) {
  if (!o.is_object()) return missing;
  auto it = o.find(key);
  if (it == o.end() || !it->is_number()) return missing;
  return it->is_number_integer() ? it->get<std::int64_t>() : static_cast<std::int64_t>(it->get<double>());
}

bool statusTrueAt(const nlohmann::json& o, const char* key) {
  if (!o.is_object()) return false;
  auto it = o.find(key);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}

// The text form of a JSON value as a stored record shows it.
std::string statusTextOf(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

std::string statusSeconds(std::int64_t ms) { return loc::decimal(1, static_cast<double>(ms) / 1000.0); }

}  // namespace

std::string deliveryModeName(DeliveryMode mode) {
  const auto& t = loc::l10n();
  const int index = static_cast<int>(mode);
  if (index == 0) return t.gettingMessagesAlwaysOn();
  if (index == 1) return t.gettingMessagesCheckIns();
  if (index == 2) return t.deliveryModeThroughAHelperApp();
  return t.deliveryModeGooglePush();
}

std::string agoLine(std::int64_t time, std::int64_t now) {
  const auto& t = loc::l10n();
  if (time <= 0 || time > now) return t.deliveryModeNotYet();
  const std::int64_t minutes = (now - time) / 60'000;
  if (minutes < 1) return t.deliveryModeJustNow();
  if (minutes < 60) return t.deliveryModeMinAgo(minutes);
  const std::int64_t hours = minutes / 60;
  if (hours < 24) return t.deliveryMode1HourAgo(hours);
  const std::int64_t days = hours / 24;
  if (days == 1) return t.deliveryModeYesterday();
  return t.deliveryModeDaysAgo(days);
}

DeliveryStatus deliveryStatus(bool connected, bool starting, const std::optional<std::string>& helperName,
                              std::int64_t lastCheckAt, std::int64_t lastWakeAt, DeliveryMode mode,
                              std::int64_t now, const std::optional<std::string>& pageText) {
  const auto& t = loc::l10n();
  if (mode == DeliveryMode::helper || mode == DeliveryMode::google) {
    std::string name;
    if (mode == DeliveryMode::google) {
      name = t.deliveryModeGoogle();
    } else {
      name = helperName && !helperName->empty() ? *helperName : t.deliveryModeAHelperApp();
    }
    if (lastWakeAt > 0) return {t.deliveryModeWokenByLastWake(name, agoLine(lastWakeAt, now)), false};
    return {t.deliveryModeWokenByNoWake(name), false};
  }
  if (mode == DeliveryMode::checkins) {
    const std::string s =
        lastCheckAt < 1 ? t.deliveryModeNoCheckInYet() : t.deliveryModeLastCheckIn(agoLine(lastCheckAt, now));
    if (connected) return {t.deliveryModeConnectedNow(s), true};
    if (pageText) return {t.deliveryModeStatusCheckIn(*pageText, s), false};
    if (starting) return {t.deliveryModeConnecting2(s), false};
    if (lastCheckAt > 0) return {t.deliveryModeLastChecked(agoLine(lastCheckAt, now)), false};
    return {t.deliveryModeNoCheckInYet2(), false};
  }
  if (connected) return {t.deliveryModeConnectedAlways(), true};
  if (pageText) return {*pageText, false};
  return {starting ? t.deliveryModeConnecting() : t.deliveryModeNotConnected(), false};
}

std::optional<nlohmann::json> jsonOfStored(const std::string& text) {
  if (text.empty() || (text[0] != '{' && text[0] != '[')) return std::nullopt;
  nlohmann::json v = nlohmann::json::parse(text, nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  if (v.is_object()) return v;
  nlohmann::json wrapped = nlohmann::json::object();
  wrapped["list"] = std::move(v);
  return wrapped;
}

std::string checkInLine(const std::string& how) {
  const auto j = jsonOfStored(how);
  if (!j) return how;
  const auto& t = loc::l10n();
  const auto it = j->find("how");
  const std::string kind = it != j->end() ? statusTextOf(*it) : "null";
  std::string label;
  if (kind == "nowake") {
    label = t.appTorWouldNotWake();
  } else if (kind == "notready") {
    label = t.appTorNotReadyIn();
  } else if (kind == "ok") {
    label = t.appOk();
  } else if (kind == "ok_norelay") {
    label = t.appOkNoRelayBegan();
  } else if (kind == "norelay") {
    label = t.appNoRelayReached();
  } else if (kind == "ok_capped") {
    label = t.appOkCapped();
  } else {
    label = t.appCheckStarted();
  }
  const auto why = j->find("why");
  return t.appSBy(label, statusIntOf(*j, "secs", 0), why != j->end() ? statusTextOf(*why) : std::string("null"));
}

bool checkInOk(const std::string& how) {
  const auto j = jsonOfStored(how);
  std::string kind = how;
  if (j) {
    const auto it = j->find("how");
    kind = it != j->end() ? statusTextOf(*it) : "null";
  }
  return kind.rfind("ok", 0) == 0;
}

std::string catchupLine(const std::string& relays) {
  const auto j = jsonOfStored(relays);
  if (!j) return relays;
  const auto& t = loc::l10n();
  const auto list = j->find("list");
  if (list == j->end() || !list->is_array()) return "";
  std::string out;
  for (const auto& e : *list) {
    const auto hostIt = e.is_object() ? e.find("host") : e.end();
    const std::string host = e.is_object() && hostIt != e.end() ? statusTextOf(*hostIt) : "";
    const std::int64_t ms = statusIntOf(e, "ms", 0);
    const bool dropped = statusTrueAt(e, "dropped");
    const std::string secs = statusSeconds(ms);
    std::string line = dropped ? t.appSDropped(host, secs) : t.appS(host, secs);
    if (statusTrueAt(e, "long")) line = t.appLongWindow(line);
    if (dropped || ms > 5'000) {
      const std::string connect = statusSeconds(statusIntOf(e, "connect_ms", 0));
      const std::int64_t subs = statusIntOf(e, "subs", 0);
      const std::int64_t pages = statusIntOf(e, "pages", 0);
      const std::int64_t events = statusIntOf(e, "events", 0);
      if (subs < 2) {
        line = t.appConnectSPagesEvents(line, connect, pages, events);
      } else {
        line = t.appOf(line, dropped ? statusIntOf(e, "held", 0) : 1, subs, connect, pages, events);
      }
    }
    if (!out.empty()) out += " \u00b7 ";
    out += line;
  }
  return out;
}

bool catchupDropped(const std::string& relays) {
  const auto j = jsonOfStored(relays);
  if (!j) return relays.find("dropped") != std::string::npos;
  const auto list = j->find("list");
  if (list == j->end() || !list->is_array()) return false;
  return std::any_of(list->begin(), list->end(), [](const nlohmann::json& e) { return statusTrueAt(e, "dropped"); });
}

// ---- getters ----

void DeliveryState::enteredQuiet() {
  rec_.quietSince = rt::appClock().nowMs();
  rec_.quietJobBase = rec_.jobCount;
}

void DeliveryState::noteSealed() { rec_.lastSealedAt = rt::appClock().nowMs(); }

bool DeliveryState::beforeQuiet(std::int64_t t) const {
  return host_->quiet() && (rec_.quietSince < 1 || t < rec_.quietSince);
}

std::int64_t DeliveryState::since(std::int64_t t) const { return beforeQuiet(t) ? 0 : t; }

bool DeliveryState::maySealedAt(std::int64_t t) const {
  return !host_->vaultOpen() && rec_.lastSealedAt > 0 && rec_.lastSealedAt >= rec_.drainAt &&
         rec_.lastSealedAt + 1'000 >= t;
}

std::int64_t DeliveryState::lastListenAt() const { return since(rec_.beatAt); }
std::int64_t DeliveryState::lastJobAt() const { return since(rec_.jobAt); }
std::int64_t DeliveryState::lastCheckAt() const { return since(rec_.lastCheckAt); }
std::int64_t DeliveryState::lastWakeAt() const { return since(rec_.lastWakeAt); }
std::int64_t DeliveryState::lastCheckTriedAt() const { return since(rec_.lastCheckTriedAt); }
std::int64_t DeliveryState::lastDrainAt() const { return host_->quiet() ? 0 : rec_.drainAt; }
std::string DeliveryState::lastCheckRelays() const { return host_->quiet() ? std::string() : rec_.lastCheckRelays; }

std::string DeliveryState::lastCheckHow() const {
  if (since(rec_.lastCheckTriedAt) != 0) return rec_.lastCheckHow;
  return host_->quiet() ? std::string() : rec_.lastCheckHow;
}

std::int64_t DeliveryState::jobRuns() const {
  if (!host_->quiet()) return rec_.jobCount;
  if (rec_.quietSince < 1) return 0;
  return std::max<std::int64_t>(0, rec_.jobCount - rec_.quietJobBase);
}

std::vector<std::string> DeliveryState::gaps() const {
  if (!host_->quiet()) return rec_.gapList;
  std::vector<std::string> out;
  if (rec_.quietSince == 0) return out;
  for (const std::string& g : rec_.gapList) {
    std::int64_t start = 0;
    try {
      std::size_t used = 0;
      const std::string head = g.substr(0, g.find('-'));
      start = std::stoll(head, &used);
      if (used != head.size()) start = 0;
    } catch (...) {
      start = 0;
    }
    if (start >= rec_.quietSince) out.push_back(g);
  }
  return out;
}

std::int64_t DeliveryState::shownRelayIn(const nlohmann::json& transport) const {
  if (host_->quiet()) return 0;
  const std::int64_t secs = statusIntOf(transport, "lastEvRecv", 0);
  if (secs > 0 && maySealedAt(secs * 1'000)) return rec_.drainAt / 1'000;
  return secs;
}

DeliveryState::Traffic DeliveryState::shownTraffic(const nlohmann::json& transport,
                                                   const std::vector<std::string>& vaultListens) const {
  if (host_->quiet()) return {-1, -1, 0};
  const std::int64_t subCount = statusIntOf(transport, "sub_count", 0);
  std::int64_t recv = statusIntOf(transport, "secs_since_recv", -1);
  const std::int64_t send = statusIntOf(transport, "secs_since_send", -1);
  if (host_->vaultOpen()) return {recv, send, subCount};
  std::int64_t n = 0;
  const auto subs = transport.is_object() ? transport.find("subs") : transport.end();
  if (transport.is_object() && subs != transport.end() && subs->is_array()) {
    const std::set<std::string> listened(vaultListens.begin(), vaultListens.end());
    for (const auto& s : *subs) {
      if (s.is_string() && listened.count(s.get<std::string>())) ++n;
    }
  } else {
    n = static_cast<std::int64_t>(vaultListens.size());
  }
  const std::int64_t now = rt::appClock().nowMs();
  if (recv >= 0 && maySealedAt(now - recv * 1'000)) {
    recv = rec_.drainAt == 0 ? -1 : std::max<std::int64_t>(0, (now - rec_.drainAt) / 1'000);
  }
  return {recv, send, std::max<std::int64_t>(0, subCount - n)};
}

}  // namespace velmo::messaging::delivery

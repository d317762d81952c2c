// Check-ins: one short visit to the network while the application otherwise
// sleeps, bounded by windows measured from the moment the job or push was
// triggered (90 s for the wake, 95 s for the first listening, 105 s to begin
// watching the catch-up, 120 s for the watch and the helper round). And the
// helper rounds: one sync and one forget pass on the chain of helper
// operations, never pushed back by a second call while one is pending.
#include <algorithm>

#include "messaging/delivery/delivery.h"
#include "runtime/error_type.h"
#include "runtime/stores.h"

namespace velmo::messaging::delivery {

namespace {

std::int64_t checkNow() { return rt::appClock().nowMs(); }

// The relay's address without its scheme, up to the first "/".
std::string relayHostOf(const std::string& url) {
  std::string h = url;
  for (const char* scheme : {"wss://", "ws://"}) {
    if (h.rfind(scheme, 0) == 0) {
      h = h.substr(std::string(scheme).size());
      break;
    }
  }
  const auto slash = h.find('/');
  return slash == std::string::npos ? h : h.substr(0, slash);
}

std::int64_t relayIntOr0(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number()) return 0;
  return it->is_number_integer() ? it->get<std::int64_t>() : static_cast<std::int64_t>(it->get<double>());
}

bool relayTrueAt(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}

Task<void> storeTimes(std::int64_t checkAt, std::optional<std::int64_t> wakeAt) {
  try {
    auto pt = rt::Preferences::instance();
    rt::Preferences* prefs = co_await pt;
    auto a = prefs->setInt(kLastCheckKey, checkAt);
    co_await a;
    if (wakeAt) {
      auto b = prefs->setInt(kLastWakeKey, *wakeAt);
      co_await b;
    }
  } catch (...) {
  }
}

Task<void> storeEnd(std::string how, std::string relays, std::int64_t tried) {
  try {
    auto pt = rt::Preferences::instance();
    rt::Preferences* prefs = co_await pt;
    auto a = prefs->setString(kLastHowKey, std::move(how));
    co_await a;
    auto b = prefs->setString(kLastRelaysKey, std::move(relays));
    co_await b;
    auto c = prefs->setInt(kLastTriedKey, tried);
    co_await c;
  } catch (...) {
  }
}

}  // namespace

std::string relayCatchupData(const nlohmann::json& transport) {
  try {
    nlohmann::json list = nlohmann::json::array();
    if (transport.is_object()) {
      auto relays = transport.find("relays");
      if (relays != transport.end() && relays->is_array()) {
        for (const auto& r : *relays) {
          if (!r.is_object() || !relayTrueAt(r, "catchup_seen")) continue;
          const auto url = r.find("url");
          nlohmann::json o = nlohmann::json::object();
          o["host"] = relayHostOf(url != r.end() && url->is_string() ? url->get<std::string>() : std::string());
          o["ms"] = relayIntOr0(r, "catchup_ms");
          o["long"] = relayTrueAt(r, "catchup_long");
          o["dropped"] = relayTrueAt(r, "catchup_dropped");
          o["connect_ms"] = relayIntOr0(r, "connect_ms");
          o["pages"] = relayIntOr0(r, "catchup_pages");
          o["events"] = relayIntOr0(r, "catchup_events");
          o["subs"] = relayIntOr0(r, "catchup_subs");
          o["held"] = relayIntOr0(r, "catchup_subs_dropped");
          list.push_back(std::move(o));
        }
      }
    }
    if (list.empty()) return "";
    return list.dump();
  } catch (...) {
    return "";
  }
}

Task<std::int64_t> DeliveryState::checkIn(std::optional<std::int64_t> since, std::string why) {
  DeliveryHost& h = *host_;
  if (rec_.checkInBusy) {
    if (why == "push") rec_.knockAfterCheck = true;
    co_return 0;
  }
  rec_.checkInBusy = true;
  const std::int64_t start = checkNow();
  std::int64_t trigger = start;
  if (since && *since <= start && start - *since <= 600'000) trigger = *since;
  auto left = [trigger](std::int64_t secs) { return std::max<std::int64_t>(0, trigger + secs * 1'000 - checkNow()); };

  const std::int64_t d0 = rec_.drainAt;
  const bool wasAsleep = h.torAsleep();
  const bool window = wasAsleep && !h.inFront();
  if (window) h.checkInWindow(true, std::clamp<std::int64_t>((start - trigger) / 1'000, 0, 600));

  std::string how = "started";
  std::int64_t answer = 0;
  std::exception_ptr failure;
  try {
    bool late = false;
    bool capped = false;
    bool noRelay = false;
    bool ended = false;
    if (left(90) < 5'000) {
      how = "late";
      ended = true;
    }
    if (!ended) {
      auto waking = torWake();
      auto waited = atMost(std::move(waking), left(90));
      const std::optional<bool> woke = co_await waited;
      if (woke != std::optional<bool>(true)) {
        how = "nowake";
        ended = true;
      }
    }
    if (!ended) {
      const std::int64_t tries = std::min<std::int64_t>(left(90) / 1'000, 75);
      for (std::int64_t i = 0; i < tries; ++i) {
        auto waiting = rt::sleepMs(1'000);
        co_await waiting;
        if (h.routeMode() != "private" || h.torReady()) break;
      }
      if (!h.torReady()) {
        how = "notready";
        h.trace("checkin(" + why + "): tor never became ready");
        ended = true;
      }
    }
    if (!ended) {
      auto listening = h.listenedFirst(std::min<std::int64_t>(left(95), 30'000));
      auto listened = atMostVoid(std::move(listening), std::min<std::int64_t>(left(95), 30'000));
      co_await listened;
      if (left(105) == 0) {
        late = true;
      } else {
        const std::int64_t c0 = h.catchupState().second;
        h.needRouteUp();
        try {
          (void)h.nostrKick();
        } catch (...) {
          h.trace("checkin: kick: " + rt::errorText(std::current_exception()));
        }
        const std::int64_t kickedAt = checkNow();
        bool began = false;
        int quiet = 0;
        while (true) {
          if (left(120) == 0) {
            capped = true;
            break;
          }
          auto waiting = rt::sleepMs(std::min<std::int64_t>(1'000, left(120)));
          co_await waiting;
          const auto [catching, count] = h.catchupState();
          if (count > c0) began = true;
          if (began && catching == 0) {
            if (++quiet >= 4) break;
          } else {
            quiet = 0;
          }
          if (!began && catching == 0 && checkNow() - kickedAt >= 45'000) {
            noRelay = true;
            break;
          }
        }
      }
      rec_.lastCheckRelays = relayCatchupData(h.transportState());
      if (noRelay) {
        how = "norelay";
        ended = true;
      }
    }
    if (!ended) {
      auto pause = rt::sleepMs(2'000);
      co_await pause;
      if (!late) {
        auto asking = h.askMissingSlices();
        auto asked = atMostVoid(std::move(asking), 3'000);
        co_await asked;
      }
      for (int i = 0; i < 5 && h.outboxPending() > 0; ++i) {
        if (h.quiet() || h.outboxDecoyMark()) break;
        auto waiting = rt::sleepMs(1'000);
        co_await waiting;
      }
      if (late) {
        how = "late";
        ended = true;
      }
    }
    if (!ended) {
      if (!capped && left(120) >= 5'000) {
        auto round = helperRound();
        auto rounded = atMost(std::move(round), std::min<std::int64_t>(left(120), 40'000));
        co_await rounded;
      }
      how = capped ? "ok_capped" : "ok";
      const std::int64_t now = checkNow();
      rec_.lastCheckAt = now;
      if (why == "push") rec_.lastWakeAt = now;
      rt::detach(storeTimes(now, why == "push" ? std::optional<std::int64_t>(now) : std::nullopt), "check-in");
      h.trace("checkin(" + why + "): done in " + std::to_string((now - trigger) / 1'000) + "s");
      answer = rec_.drainAt != d0 ? 1 : 0;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  auto ending = checkInEnd(wasAsleep, window, how, trigger, why);
  co_await ending;
  if (failure) std::rethrow_exception(failure);
  co_return answer;
}

Task<void> DeliveryState::checkInEnd(bool torWasAsleep, bool windowOpened, std::string how, std::int64_t trigger,
                                     std::string why) {
  DeliveryHost& h = *host_;
  std::exception_ptr failure;
  if (torWasAsleep && !h.inFront() && h.mode() != DeliveryMode::always) {
    try {
      auto sleeping = torSleep();
      auto slept = atMostVoid(std::move(sleeping), 6'000);
      co_await slept;
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (windowOpened) h.checkInWindow(false, 0);
  rec_.checkInBusy = false;
  if (rec_.knockAfterCheck) {
    rec_.knockAfterCheck = false;
    h.knockAgain();
  }
  const std::int64_t now = checkNow();
  nlohmann::json record = nlohmann::json::object();
  record["how"] = how;
  record["secs"] = (now - trigger) / 1'000;
  record["why"] = why;
  rec_.lastCheckHow = record.dump();
  rec_.lastCheckTriedAt = now;
  rt::detach(storeEnd(rec_.lastCheckHow, rec_.lastCheckRelays, now), "check-in");
  h.notify();
  if (failure) std::rethrow_exception(failure);
}

Task<void> DeliveryState::loadDeliveryTimes() {
  auto pt = rt::Preferences::instance();
  rt::Preferences* prefs = co_await pt;
  rec_.lastCheckAt = prefs->getInt(kLastCheckKey).value_or(0);
  rec_.lastWakeAt = prefs->getInt(kLastWakeKey).value_or(0);
  rec_.lastCheckHow = prefs->getString(kLastHowKey).value_or("");
  rec_.lastCheckRelays = prefs->getString(kLastRelaysKey).value_or("");
  rec_.lastCheckTriedAt = prefs->getInt(kLastTriedKey).value_or(0);
}

// ---- helper rounds ----

void DeliveryState::helperSoon(std::int64_t delayMs) {
  if (helperTimer_.active()) return;
  helperTimer_ = rt::Timer::once(delayMs, [this] {
    if (!host_->torAsleep() && host_->torReady()) rt::detach(helperRound(), "helper round");
  });
}

namespace {
Task<HelperSyncResult> syncOn(DeliveryHost* h) {
  auto syncing = h->helperSync();
  co_return co_await syncing;
}
Task<int> forgetOn(DeliveryHost* h) {
  auto forgetting = h->helperForgetRound();
  co_return co_await forgetting;
}
}  // namespace

Task<int> DeliveryState::helperRound() {
  DeliveryHost& h = *host_;
  if (h.linkedComputer()) co_return 0;
  int n = 0;
  bool spoke = false;
  bool more = false;
  try {
    const DeliveryMode mode = h.mode();
    if ((mode == DeliveryMode::helper || mode == DeliveryMode::google) && h.routeMode() == "private") {
      DeliveryHost* hp = &h;
      auto syncing = h.helperChain().run([hp] { return syncOn(hp); });
      const HelperSyncResult got = co_await syncing;
      n = got.taken;
      spoke = got.spoke;
      more = got.more;
      auto refusedTask = h.helperRefusedLasting();
      const bool refused = co_await refusedTask;
      if (refused != refusedLasting_) {
        refusedLasting_ = refused;
        h.notify();
      }
    }
    auto leftTask = h.helperForgetsLeft();
    const bool forgets = co_await leftTask;
    if (forgets) {
      if (!spoke) {
        DeliveryHost* hp = &h;
        auto forgetting = h.helperChain().run([hp] { return forgetOn(hp); });
        const int forgot = co_await forgetting;
        n += forgot;
      }
      if (!more) {
        auto stillTask = h.helperForgetsLeft();
        const bool still = co_await stillTask;
        more = still;
      }
    }
  } catch (...) {
    h.trace("helper: round (" + rt::errorTypeName(std::current_exception()) + ")");
  }
  if (more && h.inFront()) helperSoon(60'000 + static_cast<std::int64_t>(h.random(180)) * 1'000);
  co_return n;
}

}  // namespace velmo::messaging::delivery

#include "engine/route.h"

#include <algorithm>
#include <cstdlib>

namespace velmo::engine {

namespace {
// Relay hosts of the two lists (configuration).
const char* const kOnionRelay1 = "ws://wremrelayaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.onion";
const char* const kOnionRelay2 = "ws://wremrelaybbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.onion";
const char* const kOwnRelay1 = "wss://relay1.velmo.app";
const char* const kOwnRelay2 = "wss://relay2.velmo.app";
const char* const kPublic = "wss://relay.damus.io,wss://nos.lol,wss://relay.nostr.band,wss://relay.primal.net";
}  // namespace

std::string routeOf(const std::string& name) { return name == "fast" ? "balanced" : name; }

std::string relaysFor(const std::string& name) {
#ifdef VELMO_TEST_HOOKS
  // The end-to-end tests' own relay list, on every route.
  if (const char* list = std::getenv("VELMO_TEST_RELAYS"); list && *list) return list;
#endif
  if (routeOf(name) == "balanced") return std::string(kOwnRelay1) + "," + kOwnRelay2 + "|" + kPublic;
  return std::string(kOnionRelay1) + "," + kOnionRelay2 + "," + kOwnRelay1 + "," + kPublic;
}

FastView fastViewOf(const nlohmann::json* entries, OptMs weakSince, Ms now) {
  FastView v;
  std::vector<FastServer> servers;
  if (entries && entries->is_array()) {
    for (auto& e : *entries) {
      if (!e.is_object()) continue;
      auto b = [&](const char* k) { return e.contains(k) && e[k].is_boolean() && e[k].get<bool>(); };
      if (b("backup")) {
        if (b("in_use")) v.backupInUse = true;
        continue;
      }
      if (!e.contains("store") || !e["store"].is_string() || e["store"].get<std::string>().empty()) continue;
      FastServer s;
      s.store = e["store"].get<std::string>();
      s.up = b("up");
      s.ms = (e.contains("ms") && e["ms"].is_number()) ? static_cast<long long>(e["ms"].get<double>()) : 0;
      s.quicker = b("quicker");
      auto it = std::find_if(servers.begin(), servers.end(), [&](const FastServer& x) { return x.store == s.store; });
      if (it == servers.end()) {
        servers.push_back(s);
        continue;
      }
      FastServer m;
      m.store = s.store;
      m.up = it->up || s.up;
      m.ms = (it->ms > 0 && (s.ms < 1 || s.ms > it->ms)) ? it->ms : s.ms;
      m.quicker = it->quicker || s.quicker;
      *it = m;
    }
  }
  std::sort(servers.begin(), servers.end(), [](const FastServer& a, const FastServer& b) { return a.store < b.store; });
  v.servers = std::move(servers);
  bool anyUp = std::any_of(v.servers.begin(), v.servers.end(), [](const FastServer& s) { return s.up; });
  if (anyUp) v.link = FastLink::connected;
  else if (!weakSince || now < *weakSince + 20'000) v.link = FastLink::connecting;
  else v.link = FastLink::down;
  return v;
}

SendRoute::SendRoute(RouteState& state, rt::SecureStorage& storage, RouteCore core)
    : state_(state), storage_(storage), core_(std::move(core)) {}

rt::Task<void> SendRoute::loadSendMode() {
  std::string k1 = "send_mode";
  auto stored = co_await storage_.read(std::move(k1));
  std::optional<std::string> value;
  if (stored) value = std::string(stored->view());
  std::string mode = (value == "balanced" || value == "fast") ? "balanced" : "private";
  state_.sendMode = mode;
  if (value && *value != mode) {
    std::string k = "send_mode";
    auto w = storage_.write(std::move(k), rt::SecureString(mode));
    co_await w;
  }
  std::string k2 = "route_merge_note";
  auto note = co_await storage_.read(std::move(k2));
  if (note) {
    routeMergeNote = std::string(note->view());
  } else {
    routeMergeNote = (value == "balanced" || value == "fast") ? "due" : "done";
    std::string k = "route_merge_note";
    auto w = storage_.write(std::move(k), rt::SecureString(*routeMergeNote));
    co_await w;
  }
  state_.notifyListeners();
}

std::string SendRoute::applyToCore(const std::string& mode) {
  std::string r = core_.setTransportMode ? core_.setTransportMode(mode) : "ok";
  if (r != "ok") return r;
  engineMode = mode;
  std::string n = core_.nostrInit ? core_.nostrInit(relaysFor(mode)) : "ok";
  return n;
}

std::string SendRoute::handToCore() {
  std::string r = applyToCore(state_.sendMode);
  lastRefusal = r == "ok" ? "" : r;
  return r;
}

std::string SendRoute::askEngineMode() {
  try {
    std::string a = core_.transportMode ? core_.transportMode() : "";
    if (a == "private" || a == "balanced" || a == "fast") return routeOf(a);
  } catch (...) {
    // An engine that does not answer counts as the private route.
  }
  return "private";
}

rt::Task<void> SendRoute::setSendMode(std::string name) {
  std::string mode = routeOf(name);
  if (routeMergeNote == "due") rt::detach(routeMergeCardSeen(), "route merge note");
  auto previous = chain_;
  rt::Completer<void> done;
  auto run = [](SendRoute* self, rt::Task<void> before, std::string m, rt::Completer<void> c) -> rt::Task<void> {
    try {
      co_await before;
    } catch (...) {
      // The previous mode change reports its own failure; this one runs after it either way.
    }
    try {
      auto one = self->switchSendMode(std::move(m));
      co_await one;
      c.complete();
    } catch (...) {
      c.fail(std::current_exception());
    }
  };
  chain_ = run(this, previous, mode, done);
  return done.task();
}

rt::Task<void> SendRoute::switchSendMode(std::string mode) {
  state_.switchStarted();
  if (mode != "private" && core_.typingClear) core_.typingClear();
  std::string k = "send_mode";
  auto w = storage_.write(std::move(k), rt::SecureString(mode));
  co_await w;
  if (!engineMode) engineMode = askEngineMode();
  if (*engineMode == mode) {
    if (state_.sendMode != mode) {
      state_.sendMode = mode;
      state_.notifyListeners();
    }
    if (!relistenDue) co_return;
  } else {
    state_.switchHandsNewMode();
    std::string r = applyToCore(mode);
    if (r != "ok") {
      // The core did not take the route: traffic must not leave as if it had.
      lastRefusal = r;
      engineMode.reset();
      state_.notifyListeners();
      throw RouteRefused(r);
    }
    lastRefusal.clear();
    state_.sendMode = mode;
    state_.notifyListeners();
  }
  if (core_.moveListeners) {
    try {
      auto mv = core_.moveListeners();
      co_await mv;
      relistenDue = false;
    } catch (...) {
      relistenDue = true;
    }
  }
}

bool SendRoute::routeMergeCardDue() const {
  return routeMergeNote == "due" && state_.sendMode == "balanced" && !(core_.inDecoyView && core_.inDecoyView());
}

rt::Task<void> SendRoute::routeMergeCardSeen() {
  if (routeMergeNote == "done") co_return;
  routeMergeNote = "done";
  state_.notifyListeners();
  std::string k = "route_merge_note";
  auto w = storage_.write(std::move(k), rt::SecureString("done"));
  co_await w;
}

}  // namespace velmo::engine

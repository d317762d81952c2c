#pragma once
// The send route: "private" (everything over Tor) or "balanced" (shown as
// Fast); the retired "fast" is read as "balanced". The route is kept in secure
// storage, handed to the core as the transport mode with the route's relay
// list, and switches run one after another.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/tor_status.h"
#include "runtime/stores.h"
#include "runtime/task.h"

namespace velmo::engine {

std::string routeOf(const std::string& name);
// The relay list of a route ("list|public" on the balanced one). Test builds
// take VELMO_TEST_RELAYS in its place on every route when it is set.
std::string relaysFor(const std::string& name);

enum class FastLink { connected, connecting, down };
struct FastServer {
  std::string store;
  bool up = false;
  long long ms = 0;
  bool quicker = false;
};
struct FastView {
  std::vector<FastServer> servers;
  bool backupInUse = false;
  FastLink link = FastLink::connecting;
};
FastView fastViewOf(const nlohmann::json* entries, OptMs weakSince, Ms now);

// A route switch the core refused: the route stays where the core is.
struct RouteRefused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct RouteCore {
  std::function<std::string(const std::string&)> setTransportMode;
  std::function<std::string(const std::string&)> nostrInit;
  std::function<std::string()> transportMode;
  std::function<rt::Task<void>()> moveListeners;  // resubscribe and the first-contact listener
  std::function<void()> typingClear;
  std::function<bool()> inDecoyView = [] { return false; };
};

class SendRoute {
 public:
  SendRoute(RouteState& state, rt::SecureStorage& storage, RouteCore core);

  rt::Task<void> loadSendMode();
  // Hands the loaded route to the core (boot); answers the first failing core text, or "ok".
  std::string handToCore();
  rt::Task<void> setSendMode(std::string name);
  bool routeMergeCardDue() const;
  rt::Task<void> routeMergeCardSeen();

  std::optional<std::string> engineMode;
  std::optional<std::string> routeMergeNote;
  bool relistenDue = false;
  // The core's last refusal of a route (shown by the route screens), "" when none.
  std::string lastRefusal;

 private:
  rt::Task<void> switchSendMode(std::string mode);
  std::string askEngineMode();
  std::string applyToCore(const std::string& mode);
  RouteState& state_;
  rt::SecureStorage& storage_;
  RouteCore core_;
  rt::Task<void> chain_ = rt::ready();
};

}  // namespace velmo::engine

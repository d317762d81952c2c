#pragma once
// The core's relay connections: NIP-01 over WebSocket (libwebsockets), one
// service thread for every relay. Relays of the private route are reached
// through Tor's HTTP tunnel; the others directly.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "native/wrem/net/nostr_event.h"

struct lws;
struct lws_context;
struct lws_vhost;

namespace velmo::wrem::net {

struct RelayUrl {
  std::string url;   // as given
  bool tls = false;
  std::string host;
  std::uint16_t port = 0;
  std::string path = "/";
  int group = 0;     // 0: first group, 1: after "|"
};
// "ws://a,wss://b|wss://c": the relays of a list; none when any entry is not a
// ws:// or wss:// URL of a host (with an optional port and path).
std::optional<std::vector<RelayUrl>> parseRelayList(const std::string& list);

struct RelayHealth {
  std::string url;
  bool up = false;
  bool backup = false;
  bool inUse = false;
  int fails = 0;
  int ms = 0;  // last publish answer time
};

class RelayPool {
 public:
  // Called on the service thread for each verified event of a subscription.
  using EventFn = std::function<void(const std::string& subId, const NostrEvent& e, const std::string& relay)>;
  RelayPool();
  ~RelayPool();
  RelayPool(const RelayPool&) = delete;
  RelayPool& operator=(const RelayPool&) = delete;

  void onEvent(EventFn fn);
  // Replaces the relay set (connections to relays no longer listed close).
  void setRelays(std::vector<RelayUrl> relays);
  // Route: through the HTTP tunnel on `tunnelPort` (0: no tunnel yet, so the
  // relays wait) when `viaTor`, else directly.
  void setRoute(bool viaTor, std::uint16_t tunnelPort);
  // Adds or replaces a subscription; it is sent to every relay now and at each
  // (re)connection. The filter is a NIP-01 filter object.
  void subscribe(const std::string& subId, const nlohmann::json& filter);
  void unsubscribe(const std::string& subId);
  bool hasSubscription(const std::string& subId);
  // Publishes to every connected relay; "ok" once one relay said OK true,
  // else a text that begins "error" at the limit.
  std::string publish(const NostrEvent& e, int timeoutMs);
  // Asks every relay to connect now (a reconnect after a pause).
  void kick();
  std::vector<RelayHealth> health();
  int connectedCount();
  // How many connected relays carry a subscription.
  int relaysWith(const std::string& subId);

  // Internal: the service thread's callback.
  int callback(lws* wsi, int reason, void* user, void* in, std::size_t len);

 private:
  struct Conn;
  void serviceLoop();
  void housekeeping();
  void connectOne(Conn& c);
  void handleText(Conn& c, const std::string& text);
  void wake();

  std::recursive_mutex mu_;
  std::condition_variable_any okCv_;
  lws_context* ctx_ = nullptr;
  lws_vhost* direct_ = nullptr;
  lws_vhost* tunnel_ = nullptr;
  std::uint16_t tunnelPortSet_ = 0;
  std::thread service_;
  std::thread ticker_;
  std::atomic<bool> stop_{false};
  std::vector<std::unique_ptr<Conn>> conns_;
  std::map<std::string, std::string> subs_;  // id -> REQ text
  bool viaTor_ = false;
  std::uint16_t tunnelPort_ = 0;
  // Publishes waiting for an OK: event id -> answered.
  std::map<std::string, int> pendingOk_;  // 0 waiting, 1 ok, -1 refused
  EventFn event_;
  std::uint64_t routeEpoch_ = 0;
};

}  // namespace velmo::wrem::net
